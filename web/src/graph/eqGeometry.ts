// Where things go on the EQ stage: the pure measurements behind the drawing, kept apart from the
// canvas calls so they can be checked against hand-worked numbers.

import { FREQ_MAX, FREQ_MIN, gainToY } from "./axes";
import type { SampledCurve } from "./curves";
import { MIN_TEXT_SCREEN_PX, minTextPx } from "../frame/scale";

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

/** Height of the opaque frequency strip at the bottom of the stage. */
export const AXIS_STRIP_HEIGHT = 24;

export const GRID_FREQUENCIES = [20, 30, 40, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 16000, 20000] as const;
export const GRID_GAINS = [-30, -24, -18, -12, -6, 0, 6, 12, 18, 24, 30] as const;

export const GAIN_LABELS: ReadonlyArray<[number, string]> = [
  [-30, "-30"],
  [-18, "-18"],
  [-6, "-6"],
  [0, "0 dB"],
  [6, "+6"],
  [18, "+18"],
  [30, "+30"],
];

export const AXIS_LABELS: ReadonlyArray<[number, string]> = [
  [20, "20"],
  [50, "50"],
  [100, "100"],
  [200, "200"],
  [500, "500"],
  [1000, "1k"],
  [2000, "2k"],
  [5000, "5k"],
  [10000, "10k"],
  [20000, "20k"],
];

/** Gain labels stay readable: never above 10 px from the top nor into the axis strip's zone. */
export function gainLabelY(db: number, height: number): number {
  return clamp(gainToY(db, height), 10, height - 32);
}

/** A bell's -3 dB edges, the region its solo lets through. */
export function soloEdges(freq: number, q: number): { low: number; high: number } {
  const qq = Math.max(0.01, Number.isFinite(q) ? q : 0.707);
  const root = Math.sqrt(1 + 1 / (4 * qq * qq));
  const half = 1 / (2 * qq);
  return {
    low: clamp(freq * (root - half), FREQ_MIN, FREQ_MAX),
    high: clamp(freq * (root + half), FREQ_MIN, FREQ_MAX),
  };
}

/** "440 Hz", "1 kHz", "2.35 kHz": whole hertz below 1 kHz, else kHz with up to two decimals. */
export function formatSoloFrequency(hz: number): string {
  // Rounding to whole hertz must not produce "1000 Hz" just below 1 kHz.
  if (Math.round(hz) < 1000) return `${Math.round(hz)} Hz`;
  return `${(hz / 1000).toFixed(2).replace(/\.?0+$/, "")} kHz`;
}

/** A curve's y per sample on a stage of the given height (dB clamped to the graph's range). */
export function curveYs(curve: SampledCurve, height: number, out: Float64Array): Float64Array {
  for (let i = 0; i <= curve.steps; i++) out[i] = gainToY(curve.db[i], height);
  return out;
}

/**
 * The sample range in which a curve visibly leaves the 0 dB line (by at least `threshold` px),
 * widened by `margin` samples so a fill fades in rather than starting on a hard edge; null when
 * it never does. The reference may also be a second curve (per sample).
 */
export function departureSpan(ys: ArrayLike<number>, count: number, zeroY: number | ArrayLike<number>, threshold: number, margin: number): [number, number] | null {
  let first = -1;
  let last = -1;
  for (let i = 0; i < count; i++) {
    const ref = typeof zeroY === "number" ? zeroY : zeroY[i];
    if (Math.abs(ys[i] - ref) >= threshold) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return null;
  return [Math.max(0, first - margin), Math.min(count - 1, last + margin)];
}

/** Runs of samples (inclusive ranges) that depart at least `threshold` px from the 0 dB line. */
export function departureRuns(ys: ArrayLike<number>, count: number, zeroY: number, threshold: number): Array<[number, number]> {
  const runs: Array<[number, number]> = [];
  let start = -1;
  for (let i = 0; i < count; i++) {
    const away = Math.abs(ys[i] - zeroY) >= threshold;
    if (away && start < 0) start = i;
    if (!away && start >= 0) {
      runs.push([start, i - 1]);
      start = -1;
    }
  }
  if (start >= 0) runs.push([start, count - 1]);
  return runs;
}

export const OVERLAP_DISTANCE = 22;

/** Smallest size, in the window's own pixels, at which the graph's labels stay readable. */
export const MIN_LABEL_SCREEN_PX = MIN_TEXT_SCREEN_PX;

/** The smallest font, in layout px, that the graph may draw at this scale (0: no floor known). */
export function textFloor(viewportScale: number | undefined): number {
  return viewportScale === undefined ? 0 : minTextPx(viewportScale);
}

/** A handle's number is set in this size, or in the text floor when that is larger. */
export const HANDLE_NUMBER_PX = 9.5;

/**
 * How much the handle discs grow so that their numbers, raised to the text floor, still sit
 * inside them ("12" in bold needs about 0.78 of the number's size as radius). 1 from a scale of
 * 0.625 up, so the default window and larger ones keep the design's discs.
 */
export function handleZoom(viewportScale: number | undefined): number {
  return Math.max(1, textFloor(viewportScale) / 12.8);
}

/**
 * How much the graph's 10 px labels grow so that a small editor window (the page scaled to
 * 0.5 of its design size, say) does not shrink them below legibility. 1 at larger sizes.
 */
export function labelZoom(viewportScale: number): number {
  return Number.isFinite(viewportScale) && viewportScale > 0 ? Math.max(1, MIN_LABEL_SCREEN_PX / (10 * viewportScale)) : 1;
}

/** How many handles (itself included) sit within the overlap distance of handle `index`. */
export function overlapCount(points: ReadonlyArray<{ x: number; y: number }>, index: number, distance = OVERLAP_DISTANCE): number {
  const p = points[index];
  let n = 0;
  for (const q of points) if (Math.hypot(q.x - p.x, q.y - p.y) <= distance) n++;
  return n;
}

/** A tag sits right of its handle, or left when it would run past the stage's right edge. */
export function tagLeft(handleX: number, radius: number, tagWidth: number, stageWidth: number, gap = 6): number {
  const right = handleX + radius + gap;
  return right + tagWidth <= stageWidth ? right : handleX - radius - gap - tagWidth;
}

/** How far a dynamic band is into its range: 0 idle, 1 at full range, up to 1.2 beyond it. */
export function reductionRatio(offset: number, range: number): number {
  if (!Number.isFinite(offset) || !Number.isFinite(range) || range === 0) return 0;
  return Math.min(1.2, Math.abs(offset) / Math.abs(range));
}

/** Snaps a layout coordinate to the middle of a device pixel, so 1 px lines stay crisp. */
export function crisp(v: number, pixelRatio: number): number {
  return (Math.floor(v * pixelRatio) + 0.5) / pixelRatio;
}
