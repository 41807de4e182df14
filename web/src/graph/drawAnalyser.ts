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

/** The glow: a wider, faint line under the crisp one. A blurred shadow looks much the same and
    costs a software renderer a blur of the whole trace every frame. */
export function glowStrokeAlpha(opacity: number): number {
  return Math.min(0.32, 0.28 * opacity);
}

export const GLOW_EXTRA_WIDTH_PX = 3.4;

/** How far a trace's paint reaches beyond its points: half the glow line and the antialiasing. */
const TRACE_REACH_PX = (LIVE_STYLE.lineWidth + GLOW_EXTRA_WIDTH_PX) / 2 + 2;

export interface AnalyserScene {
  /** Layout size of the stage in CSS pixels. */
  width: number;
  height: number;
  /** Backing-store pixels per layout pixel. */
  scale: number;
  live: Float32Array;
  ghost: Float32Array;
  routedGhost: RoutedGhost | null;
}

/** Rows of the backing store, top inclusive, bottom exclusive. */
export interface RowSpan {
  top: number;
  bottom: number;
}

/** Buffers and fills a view reuses from frame to frame, and what the canvas holds now. */
export interface AnalyserScratch {
  live: TracePath;
  ghost: TracePath;
  fills: Map<string, CanvasGradient | CanvasPattern>;
  /** The backing rows the last drawn traces' lines reach, or null when it shows none. */
  drawnRows: RowSpan | null;
  /** Which traces, in which styles and at which size, the canvas holds: "" when it is clear,
      null when that is not known (at first, after a resize). */
  drawnKey: string | null;
  /** The rows the last call repainted (null: none), for the tests. */
  lastRepaint: RowSpan | null;
}

export function createAnalyserScratch(): AnalyserScratch {
  return { live: createTracePath(), ghost: createTracePath(), fills: new Map(), drawnRows: null, drawnKey: null, lastRepaint: null };
}

/** Marks the canvas as holding nothing known, so that the next draw repaints all of it. */
export function forgetAnalyserCanvas(scratch: AnalyserScratch): void {
  scratch.drawnRows = null;
  scratch.drawnKey = null;
}

const rgba = (hex: string, alpha: number) => {
  const [r, g, b] = parseHex(hex);
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
};

/** The fill fades towards the floor so that the trace's edge, not its body, carries the eye.
    Painted once into a one-pixel-wide strip and filled as a pattern: a gradient is worked out
    again for every pixel of every frame, a pattern is only read. */
function fillPattern(ctx: CanvasRenderingContext2D, scratch: AnalyserScratch, style: TraceStyle, height: number, scale: number): CanvasPattern | CanvasGradient {
  const key = `${style.colour}:${style.opacity}:${height}:${scale}`;
  let fill = scratch.fills.get(key);
  if (!fill) {
    if (scratch.fills.size > 16) scratch.fills.clear();
    const alpha = fillAlpha(style.opacity);
    const rows = Math.max(1, Math.round(height * scale));
    const strip = typeof document !== "undefined" ? document.createElement("canvas") : null;
    const sctx = strip?.getContext("2d") ?? null;
    const gradient = (sctx ?? ctx).createLinearGradient(0, 0, 0, sctx ? rows : height);
    gradient.addColorStop(0, rgba(style.colour, alpha));
    gradient.addColorStop(0.55, rgba(style.colour, alpha * 0.6));
    gradient.addColorStop(1, rgba(style.colour, alpha * 0.12));
    fill = gradient;
    if (strip && sctx) {
      strip.width = 1;
      strip.height = rows;
      sctx.fillStyle = gradient;
      sctx.fillRect(0, 0, 1, rows);
      const pattern = ctx.createPattern(strip, "repeat-x");
      if (pattern) {
        pattern.setTransform(new DOMMatrix([1 / scale, 0, 0, 1 / scale, 0, 0]));
        fill = pattern;
      }
    }
    scratch.fills.set(key, fill);
  }
  return fill;
}

/** `floor` is where the fill's path closes: the stage's bottom edge, or nearer when the frame
    repaints only rows above it (a web view counts a fill's whole path as drawn, clip or not). */
function drawTrace(ctx: CanvasRenderingContext2D, scratch: AnalyserScratch, path: TracePath, style: TraceStyle, height: number, floor: number, scale: number): void {
  ctx.beginPath();
  traceOnto(ctx, path, floor);
  ctx.closePath();
  ctx.fillStyle = fillPattern(ctx, scratch, style, height, scale);
  ctx.fill();

  ctx.beginPath();
  traceOnto(ctx, path);
  ctx.lineJoin = "round";
  ctx.lineCap = "round";
  if (style.glow) {
    ctx.strokeStyle = rgba(style.colour, glowStrokeAlpha(style.opacity));
    ctx.lineWidth = style.lineWidth + GLOW_EXTRA_WIDTH_PX;
    ctx.stroke();
  }
  ctx.strokeStyle = rgba(style.colour, strokeAlpha(style.opacity));
  ctx.lineWidth = style.lineWidth;
  ctx.stroke();
}

/** The rows a built trace's paint reaches (its fill below them is the same from frame to frame). */
function rowsOf(path: TracePath, scale: number, rows: number): RowSpan {
  let top = Infinity;
  let bottom = -Infinity;
  for (let i = 0; i < path.bins; i++) {
    const y = path.y[i];
    if (y < top) top = y;
    if (y > bottom) bottom = y;
  }
  return {
    top: Math.max(0, Math.floor((top - TRACE_REACH_PX) * scale)),
    bottom: Math.min(rows, Math.ceil((bottom + TRACE_REACH_PX) * scale)),
  };
}

const union = (a: RowSpan | null, b: RowSpan | null): RowSpan | null =>
  a === null ? b : b === null ? a : { top: Math.min(a.top, b.top), bottom: Math.max(a.bottom, b.bottom) };

/**
 * Draws the ghost, then the live trace; a trace with no bin above 0.002 is left out. Only the
 * rows where the lines were or are now are cleared and drawn again: above them the canvas is
 * empty and below them the fills cover it alike in both frames (their gradient is fixed to the
 * stage, not to the trace), so a web view repaints a band of the stage instead of all of it.
 * Any change of which traces show, of their styles or of the size repaints the whole canvas.
 * Answers how many traces were drawn.
 */
export function drawAnalyser(ctx: CanvasRenderingContext2D, scene: AnalyserScene, scratch: AnalyserScratch): number {
  const rows = ctx.canvas.height;
  const showGhost = scene.width > 0 && scene.height > 0 && hasSignal(scene.ghost);
  const showLive = scene.width > 0 && scene.height > 0 && hasSignal(scene.live);
  const ghost = ghostStyle(scene.routedGhost);
  const key = showGhost || showLive ? `${showGhost ? ghost.colour : "-"}|${showLive ? "live" : "-"}|${ctx.canvas.width}x${rows}|${scene.width}x${scene.height}` : "";

  let drawn: RowSpan | null = null;
  if (showGhost) drawn = rowsOf(buildTracePath(scratch.ghost, scene.ghost, scene.width, scene.height), scene.scale, rows);
  if (showLive) drawn = union(drawn, rowsOf(buildTracePath(scratch.live, scene.live, scene.width, scene.height), scene.scale, rows));

  let repaint: RowSpan | null;
  if (key !== scratch.drawnKey) repaint = { top: 0, bottom: rows };
  else if (key === "") repaint = null; // empty before and now
  else repaint = union(scratch.drawnRows, drawn);
  scratch.drawnKey = key;
  scratch.drawnRows = drawn;
  scratch.lastRepaint = repaint;
  if (repaint === null || repaint.bottom <= repaint.top) return 0;

  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.save();
  const clipped = repaint.top > 0 || repaint.bottom < rows;
  if (clipped) {
    ctx.beginPath();
    ctx.rect(0, repaint.top, ctx.canvas.width, repaint.bottom - repaint.top);
    ctx.clip();
  }
  ctx.clearRect(0, repaint.top, ctx.canvas.width, repaint.bottom - repaint.top);
  let traces = 0;
  if (showGhost || showLive) {
    ctx.setTransform(scene.scale, 0, 0, scene.scale, 0, 0);
    const floor = Math.min(scene.height, (repaint.bottom + 1) / scene.scale);
    if (showGhost) {
      drawTrace(ctx, scratch, scratch.ghost, ghost, scene.height, floor, scene.scale);
      traces++;
    }
    if (showLive) {
      drawTrace(ctx, scratch, scratch.live, LIVE_STYLE, scene.height, floor, scene.scale);
      traces++;
    }
  }
  ctx.restore();
  return traces;
}
