// The wheel over a handle: it widens or narrows the band, or, with Alt on a dynamic band, moves
// its dynamic range.

import { isCutType, type Band, type BandChange } from "../store/bands";

export const WHEEL_NOTCH = 120;
export const Q_STEP = 0.18;
export const Q_STEP_FINE = 0.054;
export const Q_MIN = 0.025;
export const Q_MAX = 40;
export const RANGE_STEP_DB = 0.75;
export const RANGE_STEP_FINE_DB = 0.25;
export const RANGE_LIMIT_DB = 24;

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

/** One wheel event as notches, at most one either way (trackpads send many small deltas). */
export function wheelStep(deltaY: number): number {
  if (!Number.isFinite(deltaY) || deltaY === 0) return 0;
  return clamp(-deltaY / WHEEL_NOTCH, -1, 1);
}

export interface WheelModifiers {
  alt: boolean;
  shift: boolean;
}

/** What the wheel does to a band; null when nothing changes. */
export function wheelChange(band: Pick<Band, "type" | "q" | "dynamic">, deltaY: number, mods: WheelModifiers): BandChange | null {
  const step = wheelStep(deltaY);
  if (step === 0) return null;
  if (mods.alt && band.dynamic.enabled && !isCutType(band.type)) {
    const range = clamp(band.dynamic.range + step * (mods.shift ? RANGE_STEP_FINE_DB : RANGE_STEP_DB), -RANGE_LIMIT_DB, RANGE_LIMIT_DB);
    return range === band.dynamic.range ? null : { dynamic: { enabled: true, range } };
  }
  // A cut's q is fixed by its slope; the store would only put it back.
  if (isCutType(band.type)) return null;
  const q = clamp(band.q * Math.exp(step * (mods.shift ? Q_STEP_FINE : Q_STEP)), Q_MIN, Q_MAX);
  return q === band.q ? null : { q };
}

/** The parameter a wheel change moves, for its gesture. */
export function wheelParameter(bandId: number, change: BandChange): string {
  return change.dynamic?.range !== undefined ? `band${bandId}_dynamic_range` : `band${bandId}_q`;
}
