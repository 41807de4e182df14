// The current viewport scale, for canvases that size their backing store to the pixels the
// user really sees (layout size x devicePixelRatio x scale).

export const VIEWPORT_SCALE_EVENT = "vorneleq-viewport-scale-change";

let currentScale = 1;

export function viewportScale(): number {
  return currentScale;
}

/** Called by the frame when it applies a new scale; tells every canvas to resize. */
export function publishViewportScale(scale: number): void {
  currentScale = scale;
  document.dispatchEvent(new CustomEvent(VIEWPORT_SCALE_EVENT, { detail: { scale } }));
}

/** Backing-store size of a canvas laid out at w x h: never below 1 x 1. */
export function backingSize(layoutWidth: number, layoutHeight: number, dpr = window.devicePixelRatio || 1, scale = currentScale): { width: number; height: number } {
  const k = (Number.isFinite(dpr) && dpr > 0 ? dpr : 1) * (Number.isFinite(scale) && scale > 0 ? scale : 1);
  return {
    width: Math.max(1, Math.round(layoutWidth * k)),
    height: Math.max(1, Math.round(layoutHeight * k)),
  };
}
