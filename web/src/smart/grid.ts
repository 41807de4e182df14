// The analysis grid and the few curve operations every stage of Smart EQ shares: 64 points
// spaced evenly in log frequency from 20 Hz to 20 kHz, a bell measured in octaves, triangular
// smoothing across points, and the "shape only" normalisation that removes the overall level.

export const GRID_POINTS = 64;
const LAST = GRID_POINTS - 1;

/** Frequency of grid point k: 20 x 1000^(k/63). */
export const gridFreq = (k: number): number => 20 * Math.pow(1000, k / LAST);

export const GRID_FREQS: readonly number[] = Array.from({ length: GRID_POINTS }, (_, k) => gridFreq(k));

/** One 8-bit transport step of an analyser bin, in dB. */
export const STEP_DB = 90 / 255;

/** A bin value (0-1, 0 is -90 dB) in dB. */
export const binToDb = (value: number): number => value * 90 - 90;

/** x clamped to a-b; anything that is not a finite number reads as a. */
export function clamp(x: number, a: number, b: number): number {
  if (!Number.isFinite(x)) return a;
  return x < a ? a : x > b ? b : x;
}

/** A bell in octaves: 1 at the centre, width w (octaves, about the -3 dB span). */
export function bell(f: number, centre: number, width: number): number {
  const sigma = Math.max(0.12, width / 2.355);
  const octaves = Math.log2(Math.max(20, f) / Math.max(20, centre));
  return Math.exp(-0.5 * (octaves / sigma) ** 2);
}

/** Percentile p (0-1) of a list: sorted, position p x (count - 1), linear between neighbours. */
export function percentile(values: ArrayLike<number>, p: number): number {
  const sorted = Array.from(values).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const position = clamp(p, 0, 1) * (sorted.length - 1);
  const below = Math.floor(position);
  const above = Math.min(sorted.length - 1, below + 1);
  return sorted[below] + (sorted[above] - sorted[below]) * (position - below);
}

export const median = (values: ArrayLike<number>): number => percentile(values, 0.5);

/**
 * `passes` passes of a triangular smoothing of radius r: weights r + 1 - |offset|, and the
 * points past either end read as the end point.
 */
export function smooth(x: ArrayLike<number>, radius: number, passes: number): number[] {
  let current = Array.from(x);
  const n = current.length;
  for (let pass = 0; pass < passes; pass++) {
    const next = new Array<number>(n);
    for (let k = 0; k < n; k++) {
      let sum = 0;
      let weights = 0;
      for (let o = -radius; o <= radius; o++) {
        const w = radius + 1 - Math.abs(o);
        const j = o + k < 0 ? 0 : o + k >= n ? n - 1 : o + k;
        sum += w * current[j];
        weights += w;
      }
      next[k] = sum / weights;
    }
    current = next;
  }
  return current;
}

/** The grid points from 80 Hz to 12 kHz: where a level reference is meaningful. */
export const REFERENCE_POINTS: readonly number[] = GRID_FREQS.flatMap((f, k) => (f >= 80 && f <= 12000 ? [k] : []));

/** The shape of a curve: minus its median over 80 Hz-12 kHz, then lightly smoothed. */
export function shapeOf(x: ArrayLike<number>): number[] {
  const level = median(REFERENCE_POINTS.map((k) => x[k]));
  return smooth(Array.from(x, (v) => v - level), 1, 1);
}

/** Octaves between two frequencies. */
export const octavesBetween = (a: number, b: number): number => Math.abs(Math.log2(b / a));
