// Sampled curves for the graph: the composite of the Stereo bands, reused until something it
// depends on changes, and single-band curves kept by content for shading and overlays.

import { isCutType, type Band } from "../store/bands";
import { FREQ_MAX, FREQ_MIN, GAIN_BOTTOM, GAIN_TOP, xToFreq } from "./axes";
import { clampTotal, designBand, designDb, type ModelContext } from "./response";

export const CURVE_STEPS = 320;
export const WALL_CURVE_STEPS = 720;
/** Dynamic offsets smaller than this leave the composite static. */
export const DYNAMIC_MOTION_DB = 0.12;
export const BAND_CACHE_LIMIT = 128;

const isLive = (b: Band) => !b.bypass && b.isActive !== false;

/** A brick wall needs the finer sampling or its edge shows as a slant. */
export function curveSteps(bands: readonly Band[]): number {
  return bands.some((b) => isLive(b) && isCutType(b.type) && b.slope === "Wall") ? WALL_CURVE_STEPS : CURVE_STEPS;
}

/** Bands that enter the composite: Stereo only, none while the instance is bypassed. */
export function compositeBands(bands: readonly Band[], globalBypass: boolean): Band[] {
  return globalBypass ? [] : bands.filter((b) => b.routing === "Stereo" && isLive(b));
}

/** Whether a Stereo bell or shelf is visibly moving, so the composite must follow each frame. */
export function hasDynamicMotion(bands: readonly Band[], offsets: ReadonlyMap<number, number>): boolean {
  return bands.some((b) => b.routing === "Stereo" && isLive(b) && b.dynamic.enabled && !isCutType(b.type) && Math.abs(offsets.get(b.id) ?? 0) >= DYNAMIC_MOTION_DB);
}

/** Fills out[i] with the response at x_i = i / steps x width, i = 0 … steps. */
export function sampleBands(out: Float64Array, steps: number, bands: readonly Band[], ctx: ModelContext, offsets?: ReadonlyMap<number, number>): Float64Array {
  const designs = bands.map((b) => designBand(b, ctx, offsets?.get(b.id) ?? 0));
  for (let i = 0; i <= steps; i++) {
    const f = xToFreq(i / steps, 1);
    let sum = 0;
    for (const d of designs) sum += designDb(d, f, ctx.sampleRate);
    out[i] = clampTotal(sum);
  }
  return out;
}

export interface CompositeInput {
  bands: readonly Band[];
  globalBypass: boolean;
  width: number;
  height: number;
  ctx: ModelContext;
  /** Live dynamic offsets by band id. */
  offsets: ReadonlyMap<number, number>;
  /** A handle or range is being dragged. */
  dragging: boolean;
}

export interface SampledCurve {
  steps: number;
  /** dB at x_i = i / steps x width. */
  db: Float64Array;
}

/**
 * The composite curve. While nothing moves it is computed once per change of its inputs and
 * handed out again; during a drag or dynamic motion it is recomputed each call into the same
 * buffer, so a frame never allocates for it.
 */
export class CompositeCurve {
  private buffer = new Float64Array(WALL_CURVE_STEPS + 1);
  private key = "";
  private curve: SampledCurve = { steps: CURVE_STEPS, db: this.buffer.subarray(0, CURVE_STEPS + 1) };
  /** Counts recomputations, for the diagnostics and the tests. */
  computed = 0;

  get(input: CompositeInput): SampledCurve {
    const bands = compositeBands(input.bands, input.globalBypass);
    const steps = curveSteps(input.bands);
    const moving = input.dragging || hasDynamicMotion(bands, input.offsets);
    const key = moving ? "" : staticKey(bands, steps, input);
    if (key !== "" && key === this.key) return this.curve;
    const db = this.buffer.subarray(0, steps + 1);
    sampleBands(db, steps, bands, input.ctx, moving ? input.offsets : undefined);
    this.curve = { steps, db };
    this.key = key;
    this.computed++;
    return this.curve;
  }

  invalidate(): void {
    this.key = "";
  }
}

function staticKey(bands: readonly Band[], steps: number, input: CompositeInput): string {
  let key = `${steps}|${input.width}|${input.height}|${input.globalBypass}|${input.ctx.gainScale}|${input.ctx.sampleRate}`;
  for (const b of bands) key += `|${b.id},${b.type},${b.slope},${b.routing},${b.freq},${b.gain},${b.q},${b.bypass}`;
  return key;
}

/** The cache key of one band's curve: content, size, resolution, scale and axis limits. */
export function bandCurveKey(band: Band, offset: number, width: number, height: number, steps: number, ctx: ModelContext): string {
  return [
    band.id,
    band.type,
    band.slope,
    band.routing,
    // A bypassed or inactive band's curve is flat; without this its flat curve would be
    // handed out again once the band is switched back on.
    isLive(band) ? "on" : "off",
    band.freq.toFixed(3),
    band.gain.toFixed(3),
    band.q.toFixed(4),
    offset.toFixed(3),
    width.toFixed(1),
    height.toFixed(1),
    steps,
    ctx.gainScale.toFixed(2),
    ctx.sampleRate,
    FREQ_MIN,
    FREQ_MAX,
    GAIN_BOTTOM,
    GAIN_TOP,
  ].join("|");
}

/**
 * Single-band curves by content. Only the static curve (offset 0) and the curve at the band's
 * full range are worth keeping; any other offset is a passing moment of dynamic motion.
 */
export class BandCurveCache {
  private entries = new Map<string, SampledCurve>();

  get size(): number {
    return this.entries.size;
  }

  get(band: Band, offset: number, width: number, height: number, steps: number, ctx: ModelContext): SampledCurve {
    const cacheable = offset === 0 || offset === band.dynamic.range;
    const key = cacheable ? bandCurveKey(band, offset, width, height, steps, ctx) : "";
    if (cacheable) {
      const hit = this.entries.get(key);
      if (hit) return hit;
    }
    const curve: SampledCurve = { steps, db: sampleBands(new Float64Array(steps + 1), steps, [band], ctx, new Map([[band.id, offset]])) };
    if (cacheable) {
      this.entries.set(key, curve);
      if (this.entries.size > BAND_CACHE_LIMIT) this.entries.clear();
    }
    return curve;
  }

  clear(): void {
    this.entries.clear();
  }
}
