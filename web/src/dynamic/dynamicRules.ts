// The dynamic face's rules as plain functions: what opening it does to a band, its knob scales
// and colours, the times Smart mode suggests, and how the shown Smart threshold follows the
// detector without twitching.

import { FREQ_MAX, FREQ_MIN } from "../graph/axes";
import type { Band, BandChange } from "../store/bands";
import type { KnobScale } from "../controls/knob";

/** What a band that never had dynamic settings starts with when the face opens. */
export const FACE_DEFAULTS = { threshold: -20, range: -6, attack: 5, release: 100 } as const;

/** The record every band carries before anyone set its dynamics (the store's normalised defaults). */
const UNTOUCHED = { threshold: -24, range: 0, attack: 5, release: 100 } as const;

export const DYNAMIC_KNOB_SIZE = 60;
export const DYNAMIC_KNOBS: Record<"threshold" | "range" | "attack" | "release", KnobScale> = {
  threshold: { min: -60, max: 0, sensitivity: 0.68, defaultValue: FACE_DEFAULTS.threshold },
  range: { min: -24, max: 24, sensitivity: 0.68 },
  attack: { min: 1, max: 100, log: true, sensitivity: 0.68, defaultValue: 5 },
  release: { min: 10, max: 1000, log: true, sensitivity: 0.68, defaultValue: 100 },
};

export const LIFT_COLOUR = "#C084FC";
export const CUT_COLOUR = "#38BDF8";
export const SMART_COLOUR = "#7BEAFF";

export const MANUAL_TIP = "Manual uses the visible threshold, attack, and release controls.";
export const SMART_TIP = "Smart sets threshold and timing from the detector.";

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

function hasOwnValues(band: Band): boolean {
  const d = band.dynamic;
  return d.enabled || d.threshold !== UNTOUCHED.threshold || d.range !== UNTOUCHED.range || d.attack !== UNTOUCHED.attack || d.release !== UNTOUCHED.release;
}

/**
 * Opening the face: a band already dynamic is left alone; one with settings of its own is
 * switched on with them; a band that never had any starts in Manual with the face's defaults.
 * Null when nothing needs to change.
 */
export function openFaceChange(band: Band): BandChange | null {
  if (band.dynamic.enabled) return null;
  if (hasOwnValues(band)) return { dynamic: { enabled: true, isSpectralActive: false } };
  return { dynamic: { enabled: true, auto: false, isSpectralActive: false, ...FACE_DEFAULTS } };
}

/** The colours of the range knob and of the other three. */
export function knobColours(auto: boolean, range: number): { range: string; others: string } {
  const byRange = range > 0 ? LIFT_COLOUR : CUT_COLOUR;
  return { range: byRange, others: auto ? SMART_COLOUR : byRange };
}

/** 0 at 20 Hz, 1 at 20 kHz, on the graph's logarithmic axis. */
export function axisPosition(freq: number): number {
  const f = clamp(Number.isFinite(freq) ? freq : FREQ_MIN, FREQ_MIN, FREQ_MAX);
  return Math.log10(f / FREQ_MIN) / Math.log10(FREQ_MAX / FREQ_MIN);
}

/**
 * Attack and release (ms) Smart mode suggests: faster up high, a little slower for narrow
 * bands' attack, lifts slower than cuts, and deep ranges released more gently.
 */
export function suggestedTimes(freq: number, q: number, range: number): { attack: number; release: number } {
  const p = axisPosition(freq);
  const s = clamp((q - 0.5) / 8, 0, 1);
  const d = clamp(Math.abs(range) / 18, 0, 1);
  const lift = range > 0;
  const attack = (18 - 16.6 * p) * (1 - 0.35 * s) * (lift ? 1.35 : 1) * (1 - 0.18 * d);
  const release = (230 - 172 * p) * (lift ? 1.25 : 1) * (1 + 0.3 * d);
  return { attack: clamp(attack, 1, 60), release: clamp(release, 24, 520) };
}

/** Smaller moves of the detector's threshold are not shown. */
export const SMART_THRESHOLD_STEP_DB = 0.05;

/**
 * The threshold the Smart knob shows: the reported one, clamped to the knob, once it has moved
 * more than the step from what is shown; without a report, the band's own threshold.
 */
export function smartThreshold(shown: number | null, reported: number, fallback: number): number {
  if (!Number.isFinite(reported)) return shown ?? clamp(fallback, -60, 0);
  const next = clamp(reported, -60, 0);
  return shown === null || Math.abs(next - shown) > SMART_THRESHOLD_STEP_DB ? next : shown;
}

/** The knob's value text: "-20.0 dB", "+3.0 dB", "12.5 ms", "150 ms". */
export function dbText(v: number): string {
  const r = Math.round(v * 10) / 10;
  return `${r > 0 ? "+" : r < 0 ? "-" : ""}${Math.abs(r).toFixed(1)} dB`;
}

export function msText(v: number): string {
  return v < 100 ? `${(Math.round(v * 10) / 10).toFixed(1)} ms` : `${Math.round(v)} ms`;
}
