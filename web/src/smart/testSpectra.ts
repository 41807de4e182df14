// Synthetic analyser frames for the Smart EQ tests: 128 log-spaced bins (20 Hz-20 kHz, as the
// native side sends them), each 0-1 for -90...0 dB, drawn from a level curve plus a seeded
// per-bin wobble so that frames differ the way real music's do.

import { createCapture, accumulate, type Capture } from "./capture";

export const BINS = 128;
export const binFreq = (i: number): number => 20 * Math.pow(1000, i / (BINS - 1));

/** A small deterministic generator (mulberry32), so every run sees the same frames. */
export function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Falling 3 dB per octave around -30 dB at 1 kHz: the slope of pink noise. */
export const pink = (f: number): number => -30 - 3 * Math.log2(f / 1000);

/** A bump of `db` at `centre` Hz, `width` octaves between its half-height points. */
export const bump = (f: number, centre: number, width: number, db: number): number => db * Math.pow(2, -((Math.log2(f / centre) / (width / 2)) ** 2));

export function frame(levelDb: (f: number) => number, wobbleDb: number, random: () => number): Float32Array {
  const bins = new Float32Array(BINS);
  for (let i = 0; i < BINS; i++) {
    const db = levelDb(binFreq(i)) + wobbleDb * (2 * random() - 1);
    bins[i] = Math.min(1, Math.max(0, (db + 90) / 90));
  }
  return bins;
}

/** A capture fed `count` frames of the level curve with the given wobble. */
export function captureOf(levelDb: (f: number) => number, count = 150, wobbleDb = 1.5, seed = 7): Capture {
  const random = seeded(seed);
  const capture = createCapture();
  for (let n = 0; n < count; n++) accumulate(capture, frame(levelDb, wobbleDb, random));
  return capture;
}
