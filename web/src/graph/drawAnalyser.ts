// The analyser layer as a function of what it shows: at most two traces, the ghost (pre-EQ,
// or the routed pre-EQ of the selected band's channel) under the live post-EQ trace, each a
// faint fill down to the bottom edge and a crisp line.

import { buildTracePath, createTracePath, traceOnto, type TracePath } from "./analyserPath";
import { hasSignal } from "./analyserSmoothing";
import type { RoutedGhost } from "./analyserLoop";
import { CURVE_COLOUR, PRE_GHOST_COLOUR, ROUTED_GHOST_COLOURS, parseHex } from "./colours";

export const ANALYSER_TOOLTIP =
  "Live spectrum analyzer: post-EQ (cyan) and pre-EQ ghost (slate). Visual dB scale: -30 (bottom) to +30 (top). This is not the -60..0 dB output meter.";

export interface TraceStyle {
  colour: string;
  opacity: number;
  lineWidth: number;
  glow: boolean;
}

export const LIVE_STYLE: TraceStyle = { colour: CURVE_COLOUR, opacity: 0.46 * 1.02, lineWidth: 1.85, glow: true };
export const PRE_GHOST_STYLE: TraceStyle = { colour: PRE_GHOST_COLOUR, opacity: 0.46 * 0.22, lineWidth: 0.92, glow: false };

const ROUTED_GHOST_STYLES = Object.fromEntries(
  Object.entries(ROUTED_GHOST_COLOURS).map(([route, colour]) => [route, { colour, opacity: 0.46 * 0.42, lineWidth: 1.22, glow: false }]),
) as Record<RoutedGhost, TraceStyle>;

export function ghostStyle(routed: RoutedGhost | null): TraceStyle {
  return routed ? ROUTED_GHOST_STYLES[routed] : PRE_GHOST_STYLE;
}

/** A trace of opacity o: fill alpha 0.35 o, line alpha min(1, 2.35 o). */
export function fillAlpha(opacity: number): number {
  return 0.35 * opacity;
}

export function strokeAlpha(opacity: number): number {
  return Math.min(1, 2.35 * opacity);
}

/** The glow that stands in for a shadow where blurred shadows are costly (macOS). */
export function glowStrokeAlpha(opacity: number): number {
  return Math.min(0.32, 0.28 * opacity);
}

export const GLOW_BLUR_PX = 7;
export const GLOW_EXTRA_WIDTH_PX = 3.4;

export interface AnalyserScene {
  /** Layout size of the stage in CSS pixels. */
  width: number;
  height: number;
  /** Backing-store pixels per layout pixel. */
  scale: number;
  live: Float32Array;
  ghost: Float32Array;
  routedGhost: RoutedGhost | null;
  mac: boolean;
}

/** Buffers and gradients a view reuses from frame to frame. */
export interface AnalyserScratch {
  live: TracePath;
  ghost: TracePath;
  gradients: Map<string, CanvasGradient>;
}

export function createAnalyserScratch(): AnalyserScratch {
  return { live: createTracePath(), ghost: createTracePath(), gradients: new Map() };
}

const rgba = (hex: string, alpha: number) => {
  const [r, g, b] = parseHex(hex);
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
};

/** The fill fades towards the floor so that the trace's edge, not its body, carries the eye. */
function fillGradient(ctx: CanvasRenderingContext2D, scratch: AnalyserScratch, style: TraceStyle, height: number): CanvasGradient {
  const key = `${style.colour}:${style.opacity}:${height}`;
  let gradient = scratch.gradients.get(key);
  if (!gradient) {
    if (scratch.gradients.size > 16) scratch.gradients.clear();
    const alpha = fillAlpha(style.opacity);
    gradient = ctx.createLinearGradient(0, 0, 0, height);
    gradient.addColorStop(0, rgba(style.colour, alpha));
    gradient.addColorStop(0.55, rgba(style.colour, alpha * 0.6));
    gradient.addColorStop(1, rgba(style.colour, alpha * 0.12));
    scratch.gradients.set(key, gradient);
  }
  return gradient;
}

function drawTrace(ctx: CanvasRenderingContext2D, scene: AnalyserScene, scratch: AnalyserScratch, path: TracePath, values: Float32Array, style: TraceStyle): void {
  const { width, height } = scene;
  buildTracePath(path, values, width, height);

  ctx.beginPath();
  traceOnto(ctx, path, height);
  ctx.closePath();
  ctx.fillStyle = fillGradient(ctx, scratch, style, height);
  ctx.fill();

  ctx.beginPath();
  traceOnto(ctx, path);
  ctx.lineJoin = "round";
  ctx.lineCap = "round";
  if (style.glow && scene.mac) {
    ctx.strokeStyle = rgba(style.colour, glowStrokeAlpha(style.opacity));
    ctx.lineWidth = style.lineWidth + GLOW_EXTRA_WIDTH_PX;
    ctx.stroke();
  }
  if (style.glow && !scene.mac) {
    // Shadows are measured in backing pixels, untouched by the transform.
    ctx.shadowBlur = GLOW_BLUR_PX * scene.scale;
    ctx.shadowColor = rgba(style.colour, 0.55);
  }
  ctx.strokeStyle = rgba(style.colour, strokeAlpha(style.opacity));
  ctx.lineWidth = style.lineWidth;
  ctx.stroke();
  ctx.shadowBlur = 0;
  ctx.shadowColor = "transparent";
}

/**
 * Clears the canvas and draws the ghost, then the live trace; a trace with no bin above
 * 0.002 is left out. Answers how many traces were drawn.
 */
export function drawAnalyser(ctx: CanvasRenderingContext2D, scene: AnalyserScene, scratch: AnalyserScratch): number {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  if (scene.width <= 0 || scene.height <= 0) return 0;
  ctx.setTransform(scene.scale, 0, 0, scene.scale, 0, 0);
  let traces = 0;
  if (hasSignal(scene.ghost)) {
    drawTrace(ctx, scene, scratch, scratch.ghost, scene.ghost, ghostStyle(scene.routedGhost));
    traces++;
  }
  if (hasSignal(scene.live)) {
    drawTrace(ctx, scene, scratch, scratch.live, scene.live, LIVE_STYLE);
    traces++;
  }
  return traces;
}
