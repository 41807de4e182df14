// When the EQ canvas draws. It draws on demand only: a wake asks for one animation frame, and the
// loop keeps going only while something on it still moves (a drag, a bypass fade, a handle
// easing). Frames are paced below the display rate because the curve rarely needs more.

export const EQ_FRAME_MS = { idle: 24, handleDrag: 16, rangeDrag: 32 } as const;
/** A frame this much before its due time is not worth drawing yet. */
export const EARLY_TOLERANCE_MS = 2;
/** Animation frames further apart than this mean the web view is throttling them. */
export const THROTTLED_FRAME_MS = 20;

export interface FrameResult {
  /** Keep the loop running (something still moves). */
  again: boolean;
  /** Pace until the next frame, ms. */
  interval: number;
}

export interface SchedulerHost {
  now(): number;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
  /** Rendering suspended or the document hidden. */
  suspended(): boolean;
  /** macOS with the native realtime tick available. */
  nativeTicks(): boolean;
  /** The native side asked not to force draws while the web view throttles. */
  throttledDrawsDisabled(): boolean;
}

export class EqFrameScheduler {
  private pending: number | null = null;
  private due = 0;
  private lastCallbackAt = -Infinity;
  /** Frames drawn, for diagnostics. */
  frames = 0;

  constructor(
    private readonly host: SchedulerHost,
    private readonly draw: () => FrameResult | null,
  ) {}

  get framePending(): boolean {
    return this.pending !== null;
  }

  wake(): void {
    if (this.pending !== null || this.host.suspended()) return;
    this.request();
  }

  /**
   * The native tick keeps the canvas alive where the web view throttles animation frames: it
   * asks for a frame, or when one has been waiting too long, draws at once.
   */
  nativeTick(): void {
    if (!this.host.nativeTicks() || this.host.suspended()) return;
    if (this.pending === null) {
      this.request();
      return;
    }
    if (this.host.now() - this.lastCallbackAt >= THROTTLED_FRAME_MS && !this.host.throttledDrawsDisabled()) {
      this.cancel();
      this.run();
    }
  }

  /** A drag wants the canvas to follow the pointer without waiting for the pace. */
  drawNow(): void {
    if (this.host.suspended()) return;
    if (this.host.nativeTicks()) {
      this.wake();
      return;
    }
    this.cancel();
    this.run();
  }

  stop(): void {
    this.cancel();
  }

  private request(): void {
    this.pending = this.host.requestFrame(() => this.onFrame());
  }

  private cancel(): void {
    if (this.pending !== null) this.host.cancelFrame(this.pending);
    this.pending = null;
  }

  private onFrame(): void {
    this.pending = null;
    const now = this.host.now();
    this.lastCallbackAt = now;
    if (this.host.suspended()) return;
    if (now < this.due - EARLY_TOLERANCE_MS) {
      this.request();
      return;
    }
    this.run();
  }

  private run(): void {
    const result = this.draw();
    this.frames++;
    if (!result) return;
    this.due = this.host.now() + result.interval;
    if (result.again && this.pending === null) this.request();
  }
}
