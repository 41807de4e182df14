// The output meter's ballistics: levels arrive as 0-1 (-60 to 0 dB), peak holds and the
// numeric readout fall back slowly enough to be read, and a clip light stays on long enough
// to be seen. Plain functions over one state record that the meter reuses every frame.

import { minTextPx } from "../frame/scale";

export const METER_FLOOR_DB = -60;
export const HOLD_FALL_DB_PER_S = 24;
export const READOUT_FALL_DB_PER_S = 12;
export const CLIP_DB = -0.2;
export const CLIP_LIGHT_MS = 900;
export const READOUT_INF_DB = -59.5;
export const MIN_DT_MS = 1;
export const MAX_DT_MS = 250;
/** Input changes smaller than this are not worth a frame. */
export const CHANGE_EPSILON = 0.002;
export const SCALE_MARKS_DB = [-6, -12, -24, -40, -60] as const;

/**
 * The meter's column beside the stage, design px: the 54 px meter and 4 px, wider below a scale
 * of about 2/3, where its marks at the text floor need the room; whole pixels (app.css).
 */
export function meterColumnWidth(scale: number): number {
  return Math.ceil(Math.max(54, minTextPx(scale) * 4.7) + 4 - 1e-9);
}

/** A scale mark as printed: "−6", with a true minus sign (U+2212) rather than a hyphen. */
export function scaleMarkText(db: number): string {
  return db < 0 ? `\u2212${-db}` : String(db);
}

export interface MeterLevels {
  peakL: number;
  peakR: number;
  rmsL: number;
  rmsR: number;
}

export interface MeterState {
  /** The latest input, 0-1. */
  levels: MeterLevels;
  /** The input the last frame showed. */
  shown: MeterLevels;
  holdDb: [number, number];
  readoutDb: number;
  /** When each channel last reached the clip level. */
  clipAt: [number, number];
}

export const SILENT_LEVELS: Readonly<MeterLevels> = { peakL: 0, peakR: 0, rmsL: 0, rmsR: 0 };
const KEYS = ["peakL", "peakR", "rmsL", "rmsR"] as const;

export function createMeterState(): MeterState {
  return {
    levels: { ...SILENT_LEVELS },
    shown: { ...SILENT_LEVELS },
    holdDb: [METER_FLOOR_DB, METER_FLOOR_DB],
    readoutDb: METER_FLOOR_DB,
    clipAt: [-Infinity, -Infinity],
  };
}

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

/** 0-1 onto -60…0 dB, linearly; anything that is not a number reads as silence. */
export function levelToDb(level: number): number {
  return Number.isFinite(level) ? METER_FLOOR_DB + clamp(level, 0, 1) * -METER_FLOOR_DB : METER_FLOOR_DB;
}

/** Height of a level on the meter, 0 at -60 dB and 1 at 0 dB. */
export function dbToFraction(db: number): number {
  return clamp((db - METER_FLOOR_DB) / -METER_FLOOR_DB, 0, 1);
}

export function clampMeterDt(dtMs: number): number {
  return Number.isFinite(dtMs) ? clamp(dtMs, MIN_DT_MS, MAX_DT_MS) : 1000 / 60;
}

// Levels travel as 32-bit floats: -0.2 dB may arrive a few millionths of a dB below itself.
const CLIP_TOLERANCE_DB = 1e-5;

/** New levels arrive: kept for the next frame; a peak at the clip level lights its channel. */
export function meterInput(state: MeterState, levels: MeterLevels, now: number): void {
  for (const key of KEYS) state.levels[key] = Number.isFinite(levels[key]) ? clamp(levels[key], 0, 1) : 0;
  if (levelToDb(state.levels.peakL) >= CLIP_DB - CLIP_TOLERANCE_DB) state.clipAt[0] = now;
  if (levelToDb(state.levels.peakR) >= CLIP_DB - CLIP_TOLERANCE_DB) state.clipAt[1] = now;
}

/** One frame: the holds and the readout fall towards the current peaks, never below them. */
export function meterFrame(state: MeterState, dtMs: number): void {
  const dt = clampMeterDt(dtMs) / 1000;
  const peaks = [levelToDb(state.levels.peakL), levelToDb(state.levels.peakR)];
  for (const c of [0, 1]) state.holdDb[c] = Math.max(peaks[c], state.holdDb[c] - HOLD_FALL_DB_PER_S * dt);
  state.readoutDb = Math.max(peaks[0], peaks[1], state.readoutDb - READOUT_FALL_DB_PER_S * dt);
  for (const key of KEYS) state.shown[key] = state.levels[key];
}

export function clipLit(state: MeterState, channel: 0 | 1, now: number): boolean {
  return now - state.clipAt[channel] < CLIP_LIGHT_MS;
}

/** Whether a frame would show anything new: a level moved, a hold or the readout is still falling, or a clip light is on. */
export function meterNeedsFrame(state: MeterState, now: number): boolean {
  for (const key of KEYS) if (Math.abs(state.levels[key] - state.shown[key]) > CHANGE_EPSILON) return true;
  const peaks = [levelToDb(state.levels.peakL), levelToDb(state.levels.peakR)];
  if (state.holdDb[0] > peaks[0] || state.holdDb[1] > peaks[1]) return true;
  if (state.readoutDb > Math.max(peaks[0], peaks[1])) return true;
  return clipLit(state, 0, now) || clipLit(state, 1, now);
}

/** One decimal, or "-inf" near the floor; a reading that rounds to zero is not negative. */
export function formatPeakReadout(db: number): string {
  if (!(db > READOUT_INF_DB)) return "-inf";
  const text = db.toFixed(1);
  return text === "-0.0" ? "0.0" : text;
}

export type BarZone = "safe" | "warm" | "hot";

/** Below -9 dB cyan, from -9 dB cyan to yellow, from -1 dB on to red with a glow. */
export function barZone(db: number): BarZone {
  return db >= -1 ? "hot" : db >= -9 ? "warm" : "safe";
}

export type ReadoutZone = "cyan" | "amber" | "red";

export function readoutZone(db: number): ReadoutZone {
  return db >= -0.5 ? "red" : db >= -9 ? "amber" : "cyan";
}

/**
 * The walkthrough's stand-in for music at time t (ms): a beat every 500 ms over a slowly
 * breathing body, the right channel a little behind the left, never near clipping.
 */
export function syntheticMeterLevels(t: number): MeterLevels {
  const sinceBeat = (phase: number) => ((((t + phase) % 500) + 500) % 500);
  const beat = (phase: number) => Math.exp(-sinceBeat(phase) / 110);
  const body = (phase: number) => Math.sin((t + phase) / 370) * 1.4 + Math.sin((t + phase) / 1130) * 2;
  // At most -16 + 8 + 3.4 = -4.6 dB.
  const peakDb = (phase: number) => -16 + 8 * beat(phase) + body(phase);
  const l = peakDb(0);
  const r = peakDb(-23) - 0.7;
  return {
    peakL: dbToFraction(l),
    peakR: dbToFraction(r),
    rmsL: dbToFraction(l - 9 + 2 * beat(0)),
    rmsR: dbToFraction(r - 9 + 2 * beat(-23)),
  };
}
