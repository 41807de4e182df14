// The graph's two axes. Every layer, every hit test and every later panel places things on
// the stage through these functions, so handles, curves and the analyser can never disagree.

export const FREQ_MIN = 20;
export const FREQ_MAX = 20000;
const DECADES = Math.log10(FREQ_MAX / FREQ_MIN); // 3

export const GAIN_TOP = 30;
export const GAIN_BOTTOM = -30;
const GAIN_SPAN = GAIN_TOP - GAIN_BOTTOM;

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

/** x of a frequency on a stage of width w (logarithmic, 20 Hz at 0, 20 kHz at w). */
export function freqToX(freq: number, width: number): number {
  const f = clamp(Number.isFinite(freq) ? freq : FREQ_MIN, FREQ_MIN, FREQ_MAX);
  return (Math.log10(f / FREQ_MIN) / DECADES) * width;
}

/** Frequency at x; exactly 20 at the left edge and 20000 at the right. */
export function xToFreq(x: number, width: number): number {
  const ratio = width > 0 ? x / width : 0;
  // A pointer position that is not a number (a lost event) must not poison a band's frequency.
  const t = Number.isNaN(ratio) ? 0 : clamp(ratio, 0, 1);
  if (t === 0) return FREQ_MIN;
  if (t === 1) return FREQ_MAX;
  return FREQ_MIN * Math.pow(FREQ_MAX / FREQ_MIN, t);
}

/** Space kept above +30 dB and below -30 dB so handles at the limits stay whole. */
export function gainMargin(height: number): number {
  return Math.min(20, Math.max(10, 0.04 * height));
}

export function gainToY(db: number, height: number): number {
  const m = gainMargin(height);
  const g = clamp(Number.isFinite(db) ? db : 0, GAIN_BOTTOM, GAIN_TOP);
  return m + (1 - (g - GAIN_BOTTOM) / GAIN_SPAN) * (height - 2 * m);
}

/** Gain at y; not clamped, so callers can tell a pointer beyond the margins. */
export function yToGain(y: number, height: number): number {
  const m = gainMargin(height);
  const usable = height - 2 * m;
  if (usable <= 0) return 0;
  return GAIN_BOTTOM + (1 - (y - m) / usable) * GAIN_SPAN;
}

/** Analyser bin i of n (0…1 each) is spread evenly across the width, 0 at the bottom. */
export function binToX(index: number, width: number, bins = 128): number {
  return bins > 1 ? (index * width) / (bins - 1) : 0;
}

export function levelToY(value: number, height: number): number {
  return height - value * height;
}
