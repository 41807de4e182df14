// When the design canvas takes a new fit. The first measurement applies at once (the page is
// hidden until then); later ones wait for the next animation frame, so a window being dragged
// larger re-lays out once per frame with its latest size, and measurement noise is dropped.

import { fitViewport, viewportChanged, type Viewport } from "./scale";

export interface FrameHost {
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
}

export class ViewportController {
  current: Viewport | null = null;
  private pending: number | null = null;
  private latest: Viewport | null = null;

  constructor(
    private readonly apply: (viewport: Viewport) => void,
    private readonly host: FrameHost,
  ) {}

  measure(width: number, height: number): void {
    const next = fitViewport(width, height);
    if (this.current === null) {
      this.commit(next);
      return;
    }
    this.latest = next;
    if (this.pending !== null) return;
    this.pending = this.host.requestFrame(() => {
      this.pending = null;
      const latest = this.latest;
      this.latest = null;
      if (latest) this.commit(latest);
    });
  }

  dispose(): void {
    if (this.pending !== null) this.host.cancelFrame(this.pending);
    this.pending = null;
  }

  private commit(next: Viewport): void {
    if (!viewportChanged(this.current, next)) return;
    this.current = next;
    this.apply(next);
  }
}
