// What Smart EQ keeps while it listens. Each analyser frame is read onto the 64-point grid,
// judged active or not, reduced to its shape (one median and one light smoothing) and folded
// into running statistics; the frames themselves go into a ring so that the heavier
// statistics can run once when listening ends.

import { GRID_FREQS, GRID_POINTS, STEP_DB, binToDb, clamp, shapeOf } from "./grid";

export const MAX_FRAMES = 160;
/** Bins below this are treated as silence when counting active points. */
export const ACTIVE_BIN = 0.035;
/** A frame whose loudest bin stays below this is not audio worth measuring. */
export const LOUDEST_BIN_MIN = 0.055;
export const MIN_ACTIVE_POINTS = 10;
/** Spectral tilt taken out of the absolute levels, dB per octave around 1 kHz. */
export const TILT_DB_PER_OCTAVE = 4.5;

export interface Capture {
  accepted: number;
  rejected: number;
  /** Per point running mean and sum of squared deviations of the shape (Welford). */
  mean: Float64Array;
  m2: Float64Array;
  independent: number;
  activeFractionSum: number;
  /** Shapes and tilt-corrected absolute levels of the newest frames, oldest overwritten first. */
  frames: Float64Array[];
  absolute: Float64Array[];
  /** Where the next frame goes once the ring is full. */
  ringNext: number;
  previous: Float64Array | null;
  fluxSum: Float64Array;
  fluxObservations: number;
}

export function createCapture(): Capture {
  return {
    accepted: 0,
    rejected: 0,
    mean: new Float64Array(GRID_POINTS),
    m2: new Float64Array(GRID_POINTS),
    independent: 0,
    activeFractionSum: 0,
    frames: [],
    absolute: [],
    ringNext: 0,
    previous: null,
    fluxSum: new Float64Array(GRID_POINTS),
    fluxObservations: 0,
  };
}

export interface GridFrame {
  /** dB at each grid point. */
  db: Float64Array;
  /** Tilt-corrected level, clamped to -120...18 dB. */
  absolute: Float64Array;
  loudest: number;
  activePoints: number;
}

/** The bins read linearly at point k's position k x (n - 1) / 63, each clamped to 0-1. */
export function readGrid(bins: ArrayLike<number>): GridFrame {
  const n = bins.length;
  const db = new Float64Array(GRID_POINTS);
  const absolute = new Float64Array(GRID_POINTS);
  let loudest = 0;
  let activePoints = 0;
  for (let k = 0; k < GRID_POINTS; k++) {
    const position = (k * (n - 1)) / (GRID_POINTS - 1);
    const j = Math.min(n - 2, Math.floor(position));
    const t = position - j;
    const v = clamp(bins[j] + (bins[j + 1] - bins[j]) * t, 0, 1);
    if (v > loudest) loudest = v;
    if (v > ACTIVE_BIN) activePoints++;
    db[k] = binToDb(v);
    absolute[k] = clamp(db[k] - TILT_DB_PER_OCTAVE * Math.log2(GRID_FREQS[k] / 1000), -120, 18);
  }
  return { db, absolute, loudest, activePoints };
}

/** Mean absolute change between two shapes at which a frame counts as new material. */
export const INDEPENDENT_CHANGE_DB = Math.max(0.12, STEP_DB * 0.5);

/** Folds one analyser frame into the capture; answers whether it was accepted. */
export function accumulate(c: Capture, bins: ArrayLike<number>): boolean {
  if (bins.length < 2) {
    c.rejected++;
    return false;
  }
  const grid = readGrid(bins);
  if (grid.loudest < LOUDEST_BIN_MIN || grid.activePoints < MIN_ACTIVE_POINTS) {
    c.rejected++;
    return false;
  }
  const shape = Float64Array.from(shapeOf(grid.db));

  let independent = true;
  if (c.previous) {
    let change = 0;
    for (let k = 0; k < GRID_POINTS; k++) {
      const d = shape[k] - c.previous[k];
      if (d > 0) c.fluxSum[k] += d;
      change += Math.abs(d);
    }
    c.fluxObservations++;
    independent = change / GRID_POINTS >= INDEPENDENT_CHANGE_DB;
  }
  if (independent) c.independent++;
  c.previous = shape;
  c.activeFractionSum += grid.activePoints / GRID_POINTS;

  if (c.frames.length < MAX_FRAMES) {
    c.frames.push(shape);
    c.absolute.push(grid.absolute);
  } else {
    c.frames[c.ringNext] = shape;
    c.absolute[c.ringNext] = grid.absolute;
    c.ringNext = (c.ringNext + 1) % MAX_FRAMES;
  }

  c.accepted++;
  for (let k = 0; k < GRID_POINTS; k++) {
    const delta = shape[k] - c.mean[k];
    c.mean[k] += delta / c.accepted;
    c.m2[k] += delta * (shape[k] - c.mean[k]);
  }
  return true;
}
