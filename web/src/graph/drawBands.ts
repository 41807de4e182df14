// Band shapes and the composite curve. Curves arrive as dB samples; they are turned into y values
// in preallocated buffers, so a frame of a moving dynamic band does not allocate for its paths.

import { gainToY } from "./axes";
import { CURVE_COLOUR, parseHex, RANGE_ENVELOPE_COLOUR, reductionColour, rgbText, type Rgb } from "./colours";
import { WALL_CURVE_STEPS, type SampledCurve } from "./curves";
import { curveYs, departureRuns, departureSpan } from "./eqGeometry";
import type { BandShape, EqScene } from "./eqScene";

type Ctx = CanvasRenderingContext2D;

const scratch = [0, 1, 2].map(() => new Float64Array(WALL_CURVE_STEPS + 1));

/** Soft fills start where a curve leaves the 0 dB line by this many px, with this many samples' run-up. */
export const SOFT_FILL_PX = 1.1;
export const SOFT_FILL_MARGIN = 10;
export const SOFT_OUTLINE_PX = 1.6;
/** Overlays and envelopes are outlined where their two curves are visibly apart. */
export const APART_PX = 1.1;
export const HATCH_SPACING = 12;

const gradients = new WeakMap<Ctx, Map<string, CanvasGradient>>();

/**
 * A vertical gradient that is faint at the 0 dB line and gains strength over the first 6 dB
 * either way, so a fill between a curve and that line reads as depth, not as a flat block.
 */
function zeroGradient(ctx: Ctx, rgb: Rgb, alpha: number, height: number): CanvasGradient {
  let cache = gradients.get(ctx);
  if (!cache) gradients.set(ctx, (cache = new Map()));
  const key = `${rgb.join(",")}|${alpha}|${height}`;
  let g = cache.get(key);
  if (!g) {
    g = ctx.createLinearGradient(0, 0, 0, height);
    g.addColorStop(0, rgbText(rgb, alpha));
    g.addColorStop(gainToY(6, height) / height, rgbText(rgb, alpha * 0.8));
    g.addColorStop(gainToY(0, height) / height, rgbText(rgb, alpha * 0.2));
    g.addColorStop(gainToY(-6, height) / height, rgbText(rgb, alpha * 0.8));
    g.addColorStop(1, rgbText(rgb, alpha));
    if (cache.size > 64) cache.clear();
    cache.set(key, g);
  }
  return g;
}

function trace(ctx: Ctx, ys: ArrayLike<number>, steps: number, width: number, from: number, to: number, moveFirst: boolean): void {
  for (let i = from; i <= to; i++) {
    const x = (i / steps) * width;
    if (i === from && moveFirst) ctx.moveTo(x, ys[i]);
    else ctx.lineTo(x, ys[i]);
  }
}

function traceBack(ctx: Ctx, ys: ArrayLike<number>, steps: number, width: number, from: number, to: number): void {
  for (let i = to; i >= from; i--) ctx.lineTo((i / steps) * width, ys[i]);
}

/** The area between a curve and the 0 dB line over samples from…to. */
function zeroArea(ctx: Ctx, ys: ArrayLike<number>, steps: number, width: number, zeroY: number, from: number, to: number): void {
  ctx.beginPath();
  ctx.moveTo((from / steps) * width, zeroY);
  trace(ctx, ys, steps, width, from, to, false);
  ctx.lineTo((to / steps) * width, zeroY);
  ctx.closePath();
}

/** The area between two curves over samples from…to. */
function betweenArea(ctx: Ctx, upper: ArrayLike<number>, lower: ArrayLike<number>, steps: number, width: number, from: number, to: number): void {
  ctx.beginPath();
  trace(ctx, upper, steps, width, from, to, true);
  traceBack(ctx, lower, steps, width, from, to);
  ctx.closePath();
}

function strokeCurve(ctx: Ctx, ys: ArrayLike<number>, steps: number, width: number, from: number, to: number): void {
  ctx.beginPath();
  trace(ctx, ys, steps, width, from, to, true);
  ctx.stroke();
}

function drawShape(ctx: Ctx, shape: BandShape, scene: EqScene): void {
  const { width, height, time } = scene;
  const steps = shape.curve.steps;
  const count = steps + 1;
  const zeroY = gainToY(0, height);
  const rgb = parseHex(shape.colour);
  const ys = curveYs(shape.curve, height, scratch[0]);
  ctx.lineJoin = "round";
  ctx.lineCap = "round";

  if (shape.kind === "fill") {
    zeroArea(ctx, ys, steps, width, zeroY, 0, steps);
    ctx.fillStyle = zeroGradient(ctx, rgb, 0.34, height);
    ctx.fill();
    // Where the band is flat its stroke would only recolour the 0 dB line.
    ctx.strokeStyle = rgbText(rgb, 0.9);
    ctx.lineWidth = 1.6;
    for (const [from, to] of departureRuns(ys, count, zeroY, SOFT_OUTLINE_PX)) if (to > from) strokeCurve(ctx, ys, steps, width, Math.max(0, from - 1), Math.min(steps, to + 1));
  } else if (shape.kind === "soft") {
    const span = departureSpan(ys, count, zeroY, SOFT_FILL_PX, SOFT_FILL_MARGIN);
    if (span) {
      zeroArea(ctx, ys, steps, width, zeroY, span[0], span[1]);
      ctx.fillStyle = zeroGradient(ctx, rgb, 0.3, height);
      ctx.fill();
    }
    ctx.strokeStyle = rgbText(rgb, 0.85);
    ctx.lineWidth = 1.5;
    for (const [from, to] of departureRuns(ys, count, zeroY, SOFT_OUTLINE_PX)) if (to > from) strokeCurve(ctx, ys, steps, width, Math.max(0, from - 1), Math.min(steps, to + 1));
  }

  if (shape.overlay) {
    const staticYs = curveYs(shape.overlay.staticCurve, height, scratch[1]);
    const span = departureSpan(ys, count, staticYs, APART_PX, 2);
    if (span) {
      const colour = parseHex(shape.overlay.colour);
      betweenArea(ctx, ys, staticYs, steps, width, span[0], span[1]);
      ctx.fillStyle = rgbText(colour, 0.3);
      ctx.fill();
      ctx.setLineDash([5, 4]);
      ctx.lineDashOffset = -(time / 40) % 9;
      ctx.strokeStyle = rgbText(colour, 0.95);
      ctx.lineWidth = 1.6;
      strokeCurve(ctx, ys, steps, width, span[0], span[1]);
      ctx.setLineDash([]);
      ctx.lineDashOffset = 0;
    }
  }

  if (shape.envelope) {
    const staticYs = curveYs(shape.envelope.staticCurve, height, scratch[1]);
    const rangeYs = curveYs(shape.envelope.rangeCurve, height, scratch[2]);
    const span = departureSpan(rangeYs, count, staticYs, APART_PX, 2);
    if (span) drawEnvelope(ctx, staticYs, rangeYs, steps, width, height, span);
  }

  if (shape.ring) drawReductionRing(ctx, shape.ring, time);
}

/** The reach of a dynamic band's range: hatched, with a dashed edge at full range. */
function drawEnvelope(ctx: Ctx, staticYs: Float64Array, rangeYs: Float64Array, steps: number, width: number, height: number, span: [number, number]): void {
  const rgb = parseHex(RANGE_ENVELOPE_COLOUR);
  const x0 = (span[0] / steps) * width;
  const x1 = (span[1] / steps) * width;
  ctx.save();
  betweenArea(ctx, rangeYs, staticYs, steps, width, span[0], span[1]);
  ctx.fillStyle = rgbText(rgb, 0.07);
  ctx.fill();
  ctx.clip();
  ctx.beginPath();
  // 45° lines 12 px apart, anchored to the stage so they do not crawl when the band moves.
  const start = Math.floor((x0 - height) / HATCH_SPACING) * HATCH_SPACING;
  for (let x = start; x <= x1; x += HATCH_SPACING) {
    ctx.moveTo(x, height);
    ctx.lineTo(x + height, 0);
  }
  ctx.setLineDash([3, 3]);
  ctx.strokeStyle = rgbText(rgb, 0.42);
  ctx.lineWidth = 1;
  ctx.stroke();
  ctx.restore();
  ctx.setLineDash([6, 4]);
  ctx.strokeStyle = rgbText(rgb, 0.9);
  ctx.lineWidth = 1.3;
  strokeCurve(ctx, rangeYs, steps, width, span[0], span[1]);
  ctx.setLineDash([]);
}

/** How far into its range a dynamic band is, read clockwise from the top like a meter. */
function drawReductionRing(ctx: Ctx, ring: NonNullable<BandShape["ring"]>, time: number): void {
  const { x, y, radius, ratio } = ring;
  // Wide enough to show as a coloured rim around the handle disc drawn over its centre.
  ctx.lineWidth = 4;
  ctx.lineCap = "round";
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, Math.PI * 2);
  ctx.strokeStyle = "rgba(255, 255, 255, 0.14)";
  ctx.stroke();
  if (ratio > 0) {
    const start = -Math.PI / 2;
    ctx.beginPath();
    ctx.arc(x, y, radius, start, start + Math.min(1, ratio) * Math.PI * 2);
    ctx.strokeStyle = rgbText(reductionColour(ratio));
    ctx.stroke();
  }
  if (ratio > 1) {
    const beat = 0.5 + 0.5 * Math.sin(time / 140);
    ctx.beginPath();
    ctx.arc(x, y, radius + 4 + 2.5 * beat, 0, Math.PI * 2);
    ctx.lineWidth = 2;
    ctx.strokeStyle = `rgba(239, 68, 68, ${(0.25 + 0.45 * beat).toFixed(3)})`;
    ctx.stroke();
  }
  ctx.lineCap = "butt";
}

export function drawBandShapes(ctx: Ctx, scene: EqScene): void {
  for (const shape of scene.shapes) drawShape(ctx, shape, scene);
}

const CURVE_RGB = parseHex(CURVE_COLOUR);

export function drawComposite(ctx: Ctx, scene: EqScene, curve: SampledCurve = scene.composite): void {
  const { width, height } = scene;
  const steps = curve.steps;
  const ys = curveYs(curve, height, scratch[0]);
  if (scene.compositeFill) {
    zeroArea(ctx, ys, steps, width, gainToY(0, height), 0, steps);
    ctx.fillStyle = zeroGradient(ctx, CURVE_RGB, 0.26, height);
    ctx.fill();
  }
  ctx.lineJoin = "round";
  ctx.lineCap = "round";
  ctx.lineWidth = scene.emphasized ? 4.7 : 3.65;
  ctx.strokeStyle = rgbText(CURVE_RGB, scene.emphasized ? 0.95 : 0.85);
  strokeCurve(ctx, ys, steps, width, 0, steps);
}
