// The band value fields' arithmetic: what a typed text means, how a wheel notch moves a value,
// and how a value reads on the field and in its editor. No DOM here, so every rule is checkable.

export type FieldKind = "freq" | "gain" | "q" | "percent";

export interface FieldRange {
  min: number;
  max: number;
}

export const FIELD_RANGES: Record<FieldKind, FieldRange> = {
  freq: { min: 20, max: 20000 },
  gain: { min: -30, max: 30 },
  q: { min: 0.025, max: 40 },
  percent: { min: 0, max: 200 },
};

/** Smaller differences are rounding noise, not an edit. */
export const COMMIT_EPSILON = 0.000001;

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

export function clampField(kind: FieldKind, value: number): number {
  const r = FIELD_RANGES[kind];
  return clamp(value, r.min, r.max);
}

// A plain decimal, optionally with an exponent; anything looser (hex, "Infinity", "1..2") is junk.
const NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)(e[+-]?\d+)?$/;

/**
 * The value a typed text stands for, clamped into the field's range, or null when it is not a
 * number. Frequencies take "k", "hz" or "khz" ("k" means thousands), percentages a "%"; the
 * other fields ignore unit words. Spaces anywhere are ignored, and a decimal comma reads as a
 * point.
 */
export function parseFieldText(kind: FieldKind, text: string): number | null {
  let t = text.toLowerCase().replace(/\s+/g, "").replace(",", ".");
  let factor = 1;
  if (kind === "freq") {
    if (t.endsWith("khz")) {
      factor = 1000;
      t = t.slice(0, -3);
    } else if (t.endsWith("hz")) {
      t = t.slice(0, -2);
    } else if (t.endsWith("k")) {
      factor = 1000;
      t = t.slice(0, -1);
    }
  } else if (kind === "percent") {
    if (t.endsWith("%")) t = t.slice(0, -1);
  } else {
    t = t.replace(/khz|hz|db|q/g, "");
  }
  if (!NUMBER.test(t)) return null;
  const value = Number(t) * factor;
  if (!Number.isFinite(value)) return null;
  return clampField(kind, value);
}

/** Whether a parsed value is an edit of the current one. */
export function differs(current: number, next: number): boolean {
  return Math.abs(next - current) > COMMIT_EPSILON;
}

export interface WheelModifiers {
  shift: boolean;
  alt: boolean;
}

/** One wheel event is one notch, up (away from the user) being +1. */
export function wheelNotch(deltaY: number): number {
  return deltaY < 0 ? 1 : deltaY > 0 ? -1 : 0;
}

/**
 * A value moved by `notches` wheel notches: frequency by 1/48 octave (1/96 with Shift, 1/12
 * with Alt), gain by 0.1 dB (0.05, 1), q by 1/24 octave (1/48, 1/8), a percentage by 1 % (0.1,
 * 10). Alt wins over Shift.
 */
export function wheelStep(kind: FieldKind, value: number, notches: number, mods: WheelModifiers): number {
  if (kind === "gain" || kind === "percent") {
    const step = kind === "percent" ? (mods.alt ? 10 : mods.shift ? 0.1 : 1) : mods.alt ? 1 : mods.shift ? 0.05 : 0.1;
    // Rounding to millionths keeps repeated tenths from drifting into 0.30000000000000004.
    return clampField(kind, Math.round((value + notches * step) * 1e6) / 1e6);
  }
  const octaves = kind === "freq" ? (mods.alt ? 1 / 12 : mods.shift ? 1 / 96 : 1 / 48) : mods.alt ? 1 / 8 : mods.shift ? 1 / 48 : 1 / 24;
  return clampField(kind, value * Math.pow(2, notches * octaves));
}

const rounded = (v: number, digits: number) => Number(v.toFixed(digits));

/** "2.5k" style: whole thousands lose their decimals, others keep up to two. */
const trimZeros = (text: string) => (text.includes(".") ? text.replace(/\.?0+$/, "") : text);

/** A percentage to the parameter's 0.1 grid, as the text shows it: "100", "150.5". */
const percentText = (value: number) => trimZeros(value.toFixed(1));

/**
 * How a field reads: "12.5 kHz", "2.35 kHz", "440 Hz", "56.3 Hz"; "+3.0 dB"; "12.0 Q", "0.71 Q";
 * "100%", "150.5%".
 * The unit follows what the rounded number shows, so 999.6 Hz reads "1.00 kHz", not "1000 Hz".
 */
export function displayText(kind: FieldKind, value: number): string {
  if (kind === "freq") {
    if (rounded(value, 1) < 100) return `${value.toFixed(1)} Hz`;
    if (Math.round(value) < 1000) return `${Math.round(value)} Hz`;
    const khz = value / 1000;
    return rounded(khz, 2) < 10 ? `${khz.toFixed(2)} kHz` : `${khz.toFixed(1)} kHz`;
  }
  if (kind === "gain") {
    const r = rounded(value, 1);
    return `${r > 0 ? "+" : r < 0 ? "-" : ""}${Math.abs(r).toFixed(1)} dB`;
  }
  if (kind === "percent") return `${percentText(value)}%`;
  return rounded(value, 2) >= 10 ? `${value.toFixed(1)} Q` : `${value.toFixed(2)} Q`;
}

/** The text a field's editor opens with: "2.5k", "440", "-3.0", "0.707", "100". */
export function editText(kind: FieldKind, value: number): string {
  if (kind === "freq") {
    if (Math.round(value) >= 1000) return `${trimZeros((value / 1000).toFixed(2))}k`;
    return String(Math.round(value));
  }
  if (kind === "gain") {
    const r = rounded(value, 1);
    return (r === 0 ? 0 : r).toFixed(1);
  }
  if (kind === "percent") return percentText(value);
  return trimZeros(value.toFixed(3));
}
