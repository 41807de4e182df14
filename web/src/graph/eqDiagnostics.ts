// Frame timings of the EQ canvas, for the diagnostics panel and the frame benchmark. Recording
// is two clock reads and a store into a fixed ring per frame.

export class TimingRing {
  private readonly samples: Float64Array;
  private next = 0;
  /** Samples recorded since the start (or the last reset). */
  count = 0;

  constructor(size = 512) {
    this.samples = new Float64Array(size);
  }

  push(ms: number): void {
    this.samples[this.next] = ms;
    this.next = (this.next + 1) % this.samples.length;
    this.count++;
  }

  /** The kept samples, oldest first. */
  values(): number[] {
    const n = Math.min(this.count, this.samples.length);
    const start = this.count > this.samples.length ? this.next : 0;
    return Array.from({ length: n }, (_, i) => this.samples[(start + i) % this.samples.length]);
  }

  reset(): void {
    this.next = 0;
    this.count = 0;
  }
}

export interface EqCanvasStats {
  /** Time inside one draw of the EQ canvas (scene and painting), ms. */
  draw: TimingRing;
  /** Time of one composite-curve recomputation, ms. */
  composite: TimingRing;
  lastDrawAt: number;
}

export const eqCanvasStats: EqCanvasStats = { draw: new TimingRing(), composite: new TimingRing(), lastDrawAt: 0 };

if (typeof window !== "undefined") (window as unknown as Record<string, unknown>).__vornelEqEqCanvasStats = eqCanvasStats;
