// A rotary knob's arithmetic: how far a drag, a wheel notch or a key moves it, where its
// default lies and at what angle its indicator stands. Logarithmic knobs move by ratios, so a
// frequency knob takes as long to cross 20-200 Hz as 2-20 kHz.

export interface KnobScale {
  min: number;
  max: number;
  log?: boolean;
  /** Scales drags and wheel notches; 1 unless the knob says otherwise. */
  sensitivity?: number;
  /** What a double-click or Alt-click restores: 0 unless given, always within the range. */
  defaultValue?: number;
}

export const DEFAULT_COMMIT_INTERVAL_MS = 16;
export const SWEEP_DEGREES = 280;

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

export function clampKnob(scale: KnobScale, value: number): number {
  return clamp(Number.isFinite(value) ? value : scale.min, scale.min, scale.max);
}

export function knobDefault(scale: KnobScale): number {
  return clampKnob(scale, scale.defaultValue ?? 0);
}

const sensitivity = (scale: KnobScale) => scale.sensitivity ?? 1;

/** A value moved by a vertical drag of `pixelsUp` layout pixels (negative moves it down). */
export function dragStep(scale: KnobScale, value: number, pixelsUp: number, fine: boolean): number {
  const factor = (fine ? 0.08 : 0.72) * sensitivity(scale);
  if (scale.log) return clampKnob(scale, value * Math.pow(10, (pixelsUp / 500) * factor));
  return clampKnob(scale, value + (pixelsUp / 600) * (scale.max - scale.min) * factor);
}

/** A value moved by wheel notches (+1 is one notch up). */
export function wheelKnobStep(scale: KnobScale, value: number, notches: number, fine: boolean): number {
  const factor = (fine ? 0.004 : 0.05) * sensitivity(scale);
  if (scale.log) return clampKnob(scale, value * Math.pow(10, notches * factor));
  return clampKnob(scale, value + notches * (scale.max - scale.min) * factor);
}

/**
 * The value after a key press, or null for keys the knob does not take. Arrows move 1 % of the
 * range (0.1 % with Shift), Page keys 10 %; logarithmic knobs move 1/24 octave (1/96, 1/4).
 */
export function keyStep(scale: KnobScale, value: number, key: string, fine: boolean): number | null {
  if (key === "Home") return scale.min;
  if (key === "End") return scale.max;
  const up = key === "ArrowUp" || key === "ArrowRight" || key === "PageUp";
  const down = key === "ArrowDown" || key === "ArrowLeft" || key === "PageDown";
  if (!up && !down) return null;
  const page = key === "PageUp" || key === "PageDown";
  const sign = up ? 1 : -1;
  if (scale.log) {
    const octaves = page ? 1 / 4 : fine ? 1 / 96 : 1 / 24;
    return clampKnob(scale, value * Math.pow(2, sign * octaves));
  }
  const share = page ? 0.1 : fine ? 0.001 : 0.01;
  return clampKnob(scale, value + sign * share * (scale.max - scale.min));
}

/** Where a value lies between the ends, 0…1, measured as the knob moves (by ratio when log). */
export function knobPosition(scale: KnobScale, value: number): number {
  const v = clampKnob(scale, value);
  if (scale.log) return Math.log(v / scale.min) / Math.log(scale.max / scale.min);
  return scale.max > scale.min ? (v - scale.min) / (scale.max - scale.min) : 0;
}

/** The indicator's angle in degrees from straight up: -140 at the minimum, +140 at the maximum. */
export function knobAngle(scale: KnobScale, value: number): number {
  return -SWEEP_DEGREES / 2 + knobPosition(scale, value) * SWEEP_DEGREES;
}

/**
 * A drag hands its value to the store at most once per interval; the shown value follows every
 * move regardless.
 */
export function commitDue(lastCommitAt: number | null, now: number, intervalMs = DEFAULT_COMMIT_INTERVAL_MS): boolean {
  return lastCommitAt === null || now - lastCommitAt >= intervalMs;
}
