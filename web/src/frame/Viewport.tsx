// The frame around the whole page: lays it out on the fixed design canvas and scales that canvas
// into the window. Styles are written straight onto the canvas element so that a resize never
// re-renders the panels inside it.

import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { DESIGN_HEIGHT, DESIGN_WIDTH, densityFor, minTextPx, RAISED_FLOOR_PX, type Viewport as Fit } from "./scale";
import { publishViewportScale } from "./viewport";
import { ViewportController } from "./viewportController";

export function applyFit(canvas: HTMLElement, fit: Fit): void {
  canvas.style.transform = `translate(${fit.offsetX}px, ${fit.offsetY}px) scale(${fit.scale})`;
  canvas.dataset.density = densityFor(fit.scale);
  // Every font size of the page is max(its design size, this), so no text shows below 8 px.
  const floor = minTextPx(fit.scale);
  canvas.style.setProperty("--min-text", `${floor}px`);
  // Where the floor lifts the design's small print (12 px and below) noticeably, the panels
  // tighten their padding to make room for it (see the "raised" rules in the style sheets).
  canvas.dataset.textFloor = floor > RAISED_FLOOR_PX ? "raised" : "design";
  canvas.dataset.scale = String(fit.scale);
  canvas.dataset.measured = "";
}

export function Viewport({ children }: { children: ComponentChildren }) {
  const root = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const container = root.current;
    const target = canvas.current;
    if (!container || !target) return;
    const controller = new ViewportController(
      (fit) => {
        applyFit(target, fit);
        publishViewportScale(fit.scale);
      },
      { requestFrame: (cb) => requestAnimationFrame(cb), cancelFrame: (h) => cancelAnimationFrame(h) },
    );
    const measure = () => controller.measure(container.clientWidth, container.clientHeight);
    const observer = new ResizeObserver(measure);
    observer.observe(container);
    window.addEventListener("resize", measure);
    measure();
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", measure);
      controller.dispose();
    };
  }, []);

  return (
    <div class="viewport" ref={root}>
      <div class="design-canvas" data-testid="design-canvas" ref={canvas} style={{ width: `${DESIGN_WIDTH}px`, height: `${DESIGN_HEIGHT}px` }}>
        {children}
      </div>
    </div>
  );
}
