// The shape of one analyser trace: the 128 bins placed on the stage, lightly smoothed, and
// joined by a monotone cubic so that the curve never swings above a peak or below a dip
// between two bins. Everything is written into buffers made once per view.

import { binToX, levelToY } from "./axes";

export interface TracePath {
  bins: number;
  x: Float64Array;
  /** y of each bin after the light smoothing. */
  y: Float64Array;
  /** y before smoothing; read by the smoothing pass. */
  raw: Float64Array;
  secant: Float64Array;
  tangent: Float64Array;
  /** Bezier controls of segment i (bin i to bin i + 1). */
  c1x: Float64Array;
  c1y: Float64Array;
  c2x: Float64Array;
  c2y: Float64Array;
}

export function createTracePath(bins = 128): TracePath {
  return {
    bins,
    x: new Float64Array(bins),
    y: new Float64Array(bins),
    raw: new Float64Array(bins),
    secant: new Float64Array(bins - 1),
    tangent: new Float64Array(bins),
    c1x: new Float64Array(bins - 1),
    c1y: new Float64Array(bins - 1),
    c2x: new Float64Array(bins - 1),
    c2y: new Float64Array(bins - 1),
  };
}

/** Steep places keep more of their own value (k 0.14) than gentle ones (k 0.26). */
export function smoothingWeight(before: number, after: number, height: number): number {
  return height > 0 && Math.abs(before - after) / height > 0.18 ? 0.14 : 0.26;
}

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

/**
 * Fills `path` for the values (0-1 each, bin i at x = i W / (n - 1), 0 at the bottom):
 * interior points pulled towards their neighbours' mean, tangents 0 where the neighbouring
 * secants change sign and their harmonic mean elsewhere, controls a third of the way along
 * each segment with their y kept between the segment's ends.
 */
export function buildTracePath(path: TracePath, values: ArrayLike<number>, width: number, height: number): TracePath {
  const n = path.bins;
  const { x, y, raw, secant, tangent } = path;
  for (let i = 0; i < n; i++) {
    x[i] = binToX(i, width, n);
    raw[i] = levelToY(values[i], height);
  }
  y[0] = raw[0];
  y[n - 1] = raw[n - 1];
  for (let i = 1; i < n - 1; i++) {
    const k = smoothingWeight(raw[i - 1], raw[i + 1], height);
    y[i] = raw[i] * (1 - k) + ((raw[i - 1] + raw[i + 1]) / 2) * k;
  }

  for (let i = 0; i < n - 1; i++) {
    const dx = x[i + 1] - x[i];
    secant[i] = dx > 0 ? (y[i + 1] - y[i]) / dx : 0;
  }
  tangent[0] = secant[0];
  tangent[n - 1] = secant[n - 2];
  for (let i = 1; i < n - 1; i++) {
    const a = secant[i - 1];
    const b = secant[i];
    tangent[i] = a * b <= 0 ? 0 : (2 * a * b) / (a + b);
  }

  for (let i = 0; i < n - 1; i++) {
    const third = (x[i + 1] - x[i]) / 3;
    const lo = Math.min(y[i], y[i + 1]);
    const hi = Math.max(y[i], y[i + 1]);
    path.c1x[i] = x[i] + third;
    path.c1y[i] = clamp(y[i] + tangent[i] * third, lo, hi);
    path.c2x[i] = x[i + 1] - third;
    path.c2y[i] = clamp(y[i + 1] - tangent[i + 1] * third, lo, hi);
  }
  return path;
}

/** The subset of CanvasRenderingContext2D a trace needs. */
export type PathSink = Pick<CanvasRenderingContext2D, "moveTo" | "lineTo" | "bezierCurveTo">;

/** Adds the trace to the current path; `closeAt` closes it along that y (the bottom edge). */
export function traceOnto(sink: PathSink, path: TracePath, closeAt?: number): void {
  const n = path.bins;
  if (closeAt !== undefined) {
    sink.moveTo(path.x[0], closeAt);
    sink.lineTo(path.x[0], path.y[0]);
  } else {
    sink.moveTo(path.x[0], path.y[0]);
  }
  for (let i = 0; i < n - 1; i++) sink.bezierCurveTo(path.c1x[i], path.c1y[i], path.c2x[i], path.c2y[i], path.x[i + 1], path.y[i + 1]);
  if (closeAt !== undefined) sink.lineTo(path.x[n - 1], closeAt);
}
