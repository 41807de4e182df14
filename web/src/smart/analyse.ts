// The statistics of a finished capture, computed once: per point where the spectrum's shape
// sits (mean, median, 20th/80th percentiles), how much it moves (deviation, MAD, positive
// flux), how often it stands above its own neighbourhood (persistence), and how far all of
// it can be trusted (overall and per point confidence).

import type { Capture } from "./capture";
import { GRID_POINTS, STEP_DB, clamp, median, percentile, shapeOf, smooth } from "./grid";

export interface Summary {
  mean: number[];
  deviation: number[];
  median: number[];
  lower: number[];
  upper: number[];
  mad: number[];
  absoluteMedian: number[];
  persistence: number[];
  flux: number[];
  pointConfidence: number[];
  confidence: number;
  frames: number;
  independentFrames: number;
  activeCoverage: number;
}

const perPoint = (f: (k: number) => number): number[] => Array.from({ length: GRID_POINTS }, (_, k) => f(k));

function column(frames: readonly Float64Array[], k: number): number[] {
  return frames.map((frame) => frame[k]);
}

/** The capture's statistics; any series it has no frames for falls back to the deviation. */
export function summarise(c: Capture): Summary {
  const frames = c.accepted;
  const stored = c.frames;
  const mean = shapeOf(c.mean);
  const deviation = perPoint((k) => (frames > 1 ? Math.sqrt(c.m2[k] / (frames - 1)) : 0));

  const haveFrames = stored.length > 0;
  const rawMedian = haveFrames ? perPoint((k) => median(column(stored, k))) : null;
  const centre = rawMedian ? shapeOf(rawMedian) : mean;
  const lower = haveFrames ? perPoint((k) => percentile(column(stored, k), 0.2)) : perPoint((k) => centre[k] - 0.65 * deviation[k]);
  const upper = haveFrames ? perPoint((k) => percentile(column(stored, k), 0.8)) : perPoint((k) => centre[k] + 0.65 * deviation[k]);
  // Spread around each point's own median: the frames are shapes already.
  const mad = rawMedian ? perPoint((k) => median(stored.map((frame) => Math.abs(frame[k] - rawMedian[k])))) : perPoint((k) => 0.6745 * deviation[k]);
  const absoluteMedian = haveFrames ? perPoint((k) => median(column(c.absolute, k))) : perPoint(() => NaN);

  let persistence: number[];
  if (haveFrames) {
    const counts = new Array<number>(GRID_POINTS).fill(0);
    for (const frame of stored) {
      const local = smooth(frame, 5, 2);
      for (let k = 0; k < GRID_POINTS; k++) if (frame[k] - local[k] >= Math.max(2 * STEP_DB, 0.75 * mad[k])) counts[k]++;
    }
    persistence = counts.map((n) => n / stored.length);
  } else {
    persistence = perPoint((k) => clamp(1 - deviation[k] / 7.5, 0.15, 1));
  }

  const flux = c.fluxObservations > 0 ? perPoint((k) => c.fluxSum[k] / c.fluxObservations) : perPoint((k) => 0.22 * deviation[k]);

  const activeCoverage = frames > 0 ? c.activeFractionSum / frames : 0;
  const A = clamp(frames / 72, 0, 1);
  const B = clamp(c.independent / 24, 0, 1);
  const C = clamp((activeCoverage - 0.16) / 0.54, 0, 1);
  const D = clamp(1 - median(mad) / 9, 0.35, 1);
  const seen = c.accepted + c.rejected;
  const E = seen > 0 ? c.rejected / seen : 0;
  const confidence = clamp(A * (0.45 + 0.25 * B + 0.15 * C + 0.15 * D) * (1 - 0.55 * E), 0, 1);

  const pointConfidence = haveFrames
    ? perPoint((k) => clamp(confidence * clamp(1 - mad[k] / 7, 0.25, 1) + clamp(0.45 * persistence[k] + Math.max(deviation[k], upper[k] - lower[k]) / 16, 0, 0.35), 0, 1))
    : perPoint((k) => clamp(confidence * (1 - mad[k] / 9), 0.2, 1));

  return {
    mean,
    deviation,
    median: centre,
    lower,
    upper,
    mad,
    absoluteMedian,
    persistence,
    flux,
    pointConfidence,
    confidence,
    frames,
    independentFrames: c.independent,
    activeCoverage,
  };
}
