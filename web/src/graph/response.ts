// The page's own model of the equaliser's magnitude response: Audio EQ Cookbook biquads for
// bells and shelves, Butterworth cascades for the cuts, an ideal brick wall for "Wall". It is
// what the graph draws; the native side has its own (see getNativeResponseCurve).

import { isCutType, type Band } from "../store/bands";
import { FREQ_MAX, FREQ_MIN } from "./axes";

export const FLOOR_DB = -240;
export const CEILING_DB = 84;
const TINY = 1e-24;

/** Sections per cut slope; "Wall" is drawn ideal and has none. */
export const CUT_SECTIONS: Record<string, number> = { "12 dB/oct": 1, "24 dB/oct": 2, "48 dB/oct": 4, "96 dB/oct": 8 };

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

/** The engine's processing rate when it reports a plausible one, else the usual 2 x 48 kHz. */
export function processingRate(stat: unknown): number {
  return typeof stat === "number" && Number.isFinite(stat) && stat > 40000 ? stat : 96000;
}

/** Quality of section k of an n-section Butterworth cascade. */
export function butterworthQ(k: number, n: number): number {
  return 1 / (2 * Math.cos((Math.PI * (2 * k + 1)) / (4 * n)));
}

export function angularFrequency(freq: number, sampleRate: number): number {
  return (2 * Math.PI * clamp(freq, FREQ_MIN, FREQ_MAX)) / sampleRate;
}

/** 10 log10 |H(e^jw)|^2 of one biquad, floored as the graph needs it. */
export function biquadDb(c: ArrayLike<number>, offset: number, w: number): number {
  const cw = Math.cos(w);
  const c2w = Math.cos(2 * w);
  const sw = Math.sin(w);
  const s2w = Math.sin(2 * w);
  const b0 = c[offset], b1 = c[offset + 1], b2 = c[offset + 2];
  const a0 = c[offset + 3], a1 = c[offset + 4], a2 = c[offset + 5];
  const nr = b0 + b1 * cw + b2 * c2w;
  const ni = -(b1 * sw + b2 * s2w);
  const dr = a0 + a1 * cw + a2 * c2w;
  const di = -(a1 * sw + a2 * s2w);
  const den = dr * dr + di * di;
  if (den <= TINY) return FLOOR_DB;
  return 10 * Math.log10(Math.max(TINY, (nr * nr + ni * ni) / den));
}

export interface ModelContext {
  /** Rate the bands run at (see processingRate). */
  sampleRate: number;
  /** The instance's gain scale in percent (100 = as set). */
  gainScale: number;
}

/**
 * A band reduced to what its response depends on: a list of biquads (six coefficients each),
 * or an ideal wall, or nothing. Built once per band and evaluated at many frequencies.
 */
export interface BandDesign {
  kind: "flat" | "biquads" | "wall-low" | "wall-high";
  /** Corner of a wall, Hz. */
  corner: number;
  sections: Float64Array;
}

const FLAT: BandDesign = { kind: "flat", corner: 0, sections: new Float64Array(0) };

/** The gain a bell or shelf is drawn with: scaled, limited, then moved by the dynamic offset. */
export function effectiveGain(gain: number, gainScale: number, dynamicOffsetDb = 0): number {
  // As the engine does: a gain or scale that is not a number leaves the band flat rather than
  // turning the whole curve into NaN.
  const product = (gain * gainScale) / 100;
  const scaled = Number.isFinite(product) ? clamp(product, -60, 60) : 0;
  const offset = Number.isFinite(dynamicOffsetDb) ? dynamicOffsetDb : 0;
  return clamp(scaled + offset, -CEILING_DB, CEILING_DB);
}

function modelQ(q: number): number {
  return !Number.isFinite(q) || q === 0 ? 0.707 : clamp(q, 0.025, 40);
}

export function designBand(band: Band, ctx: ModelContext, dynamicOffsetDb = 0): BandDesign {
  if (band.bypass || band.isActive === false) return FLAT;
  const f0 = clamp(Number.isFinite(band.freq) ? band.freq : 1000, FREQ_MIN, FREQ_MAX);
  const w0 = angularFrequency(f0, ctx.sampleRate);
  const cw = Math.cos(w0);
  const sw = Math.sin(w0);

  if (isCutType(band.type)) {
    const high = band.type === "Low Cut";
    const n = CUT_SECTIONS[band.slope];
    if (n === undefined) return { kind: high ? "wall-low" : "wall-high", corner: f0, sections: FLAT.sections };
    const sections = new Float64Array(6 * n);
    for (let k = 0; k < n; k++) {
      const alpha = sw / (2 * Math.max(0.1, butterworthQ(k, n)));
      const o = 6 * k;
      if (high) {
        sections[o] = (1 + cw) / 2;
        sections[o + 1] = -(1 + cw);
        sections[o + 2] = (1 + cw) / 2;
      } else {
        sections[o] = (1 - cw) / 2;
        sections[o + 1] = 1 - cw;
        sections[o + 2] = (1 - cw) / 2;
      }
      sections[o + 3] = 1 + alpha;
      sections[o + 4] = -2 * cw;
      sections[o + 5] = 1 - alpha;
    }
    return { kind: "biquads", corner: f0, sections };
  }

  const g = effectiveGain(band.gain, ctx.gainScale, dynamicOffsetDb);
  const A = Math.pow(10, g / 40);
  const q = modelQ(band.q);
  const s = new Float64Array(6);
  if (band.type === "Peak") {
    const alpha = sw / (2 * q);
    s.set([1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A]);
  } else {
    const beta = (sw * Math.sqrt(A)) / Math.max(0.1, q);
    const p = A + 1;
    const m = A - 1;
    if (band.type === "Low Shelf") {
      s.set([A * (p - m * cw + beta), 2 * A * (m - p * cw), A * (p - m * cw - beta), p + m * cw + beta, -2 * (m + p * cw), p + m * cw - beta]);
    } else {
      s.set([A * (p + m * cw + beta), -2 * A * (m + p * cw), A * (p + m * cw - beta), p - m * cw + beta, 2 * (m - p * cw), p - m * cw - beta]);
    }
  }
  return { kind: "biquads", corner: f0, sections: s };
}

/** One designed band at a frequency, before the total's clamp. */
export function designDb(design: BandDesign, freq: number, sampleRate: number): number {
  switch (design.kind) {
    case "flat":
      return 0;
    case "wall-low":
      return freq < design.corner ? FLOOR_DB : 0;
    case "wall-high":
      return freq > design.corner ? FLOOR_DB : 0;
    default: {
      const w = angularFrequency(freq, sampleRate);
      let sum = 0;
      for (let o = 0; o < design.sections.length; o += 6) sum += biquadDb(design.sections, o, w);
      return Math.max(FLOOR_DB, sum);
    }
  }
}

export const clampTotal = (db: number): number => clamp(db, FLOOR_DB, CEILING_DB);

/** A single band's response at one frequency, as the graph draws it. */
export function bandResponseDb(band: Band, freq: number, ctx: ModelContext, dynamicOffsetDb = 0): number {
  return clampTotal(designDb(designBand(band, ctx, dynamicOffsetDb), freq, ctx.sampleRate));
}

/** The sum of several bands at one frequency; offsets by band id. */
export function responseDb(bands: readonly Band[], freq: number, ctx: ModelContext, offsets?: ReadonlyMap<number, number>): number {
  let sum = 0;
  for (const band of bands) sum += designDb(designBand(band, ctx, offsets?.get(band.id) ?? 0), freq, ctx.sampleRate);
  return clampTotal(sum);
}
