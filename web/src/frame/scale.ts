// The page is laid out on one fixed design canvas and scaled into whatever window it gets, so
// every panel keeps its proportions from the smallest editor to the largest.

export const DESIGN_WIDTH = 1540;
export const DESIGN_HEIGHT = 900;
export const MIN_SCALE = 0.45;

export type Density = "compact" | "comfortable" | "full";

export interface Viewport {
  scale: number;
  offsetX: number;
  offsetY: number;
}

/** Fit the canvas into the window, centred; below the floor it overflows instead of shrinking. */
export function fitViewport(width: number, height: number): Viewport {
  const w = Number.isFinite(width) && width > 0 ? width : DESIGN_WIDTH;
  const h = Number.isFinite(height) && height > 0 ? height : DESIGN_HEIGHT;
  const scale = Math.max(MIN_SCALE, Math.min(w / DESIGN_WIDTH, h / DESIGN_HEIGHT));
  return {
    scale,
    offsetX: Math.round((w - DESIGN_WIDTH * scale) / 2),
    offsetY: Math.round((h - DESIGN_HEIGHT * scale) / 2),
  };
}

/** Tiny changes are measurement noise; applying them would only re-rasterise the canvases. */
export function viewportChanged(a: Viewport | null, b: Viewport): boolean {
  return a === null || Math.abs(a.scale - b.scale) >= 0.001 || Math.abs(a.offsetX - b.offsetX) >= 0.5 || Math.abs(a.offsetY - b.offsetY) >= 0.5;
}

/** No text may be smaller than this on the screen, in the window's own pixels. */
export const MIN_TEXT_SCREEN_PX = 8;

/**
 * The smallest font size, in layout pixels of the design canvas, that still shows
 * MIN_TEXT_SCREEN_PX on the screen at this scale; rounded up to 1/100 px so that it never falls
 * short. The frame publishes it as --min-text, and every font size of the page is at least that.
 */
export function minTextPx(scale: number): number {
  const s = Number.isFinite(scale) && scale > 0 ? scale : 1;
  return Math.ceil((MIN_TEXT_SCREEN_PX / s) * 100 - 1e-9) / 100;
}

/** Above this text floor (below a scale of 2/3) the design's small print is lifted by a third or
    more, and the panels tighten their padding for it. */
export const RAISED_FLOOR_PX = 12;

export function densityFor(scale: number): Density {
  return scale < 0.76 ? "compact" : scale < 0.88 ? "comfortable" : "full";
}
