// One analyser view's frame loop. Payloads only store and wake it; it runs at most at 60
// frames per second, eases the shown traces towards the latest spectrum, and stops as soon as
// nothing would visibly move. The canvas, the clock and the store are handed in, so the
// loop's rules can be driven frame by frame without a browser.

import type { AnalyzerResponseMode } from "../store/state";
import {
  CONVERGED_BELOW,
  FRAME_INTERVAL_MS,
  SILENCE_AFTER_MS,
  clampDt,
  decayTargets,
  hasSignal,
  largestDifference,
  stepTowards,
  timeConstantTable,
} from "./analyserSmoothing";
import { nativeTickAction } from "./nativeTick";
import { SPECTRUM_BINS } from "./spectrumInput";
import type { SpectrumFrame, SpectrumSource } from "./spectrum";

/** A frame callback this much before its due time waits for the next one. */
export const EARLY_FRAME_MS = 2;
export const HEALTH_INTERVAL_MS = 250;

export type RoutedGhost = "Mid" | "Side" | "Left" | "Right";

export interface AnalyserSettings {
  mode: AnalyzerResponseMode;
  /** The selected band's routing when it is not Stereo: the ghost is then the routed pre-EQ. */
  routedGhost: RoutedGhost | null;
  /** False for a selected peer that offers no analyser: the view stays empty. */
  followsBridge: boolean;
}

export interface AnalyserPicture {
  live: Float32Array;
  ghost: Float32Array;
  routedGhost: RoutedGhost | null;
}

export interface AnalyserHealth {
  running: boolean;
  /** Clock time of the last draw, or null before the first. */
  lastDrawAt: number | null;
  /** How long the last draw took. */
  lastDrawMs: number;
  frameIntervalMs: number;
  /** Draws in the last whole second, per second. */
  drawRateHz: number;
  payloadAgeMs: number | null;
  invalidFrames: Record<SpectrumSource, number>;
  signalSeen: boolean;
  frames: number;
  lastError: string | null;
  lastErrorAt: number | null;
}

export interface AnalyserLoopDeps {
  now(): number;
  requestFrame(callback: () => void): number;
  cancelFrame(id: number): void;
  /** Draws the picture; false when the canvas has no 2D context. May throw. */
  draw(picture: AnalyserPicture): boolean;
  settings(): AnalyserSettings;
  suspended(): boolean;
  invalidFrames(): Record<SpectrumSource, number>;
  publishHealth(health: AnalyserHealth): void;
  setTimer(callback: () => void, ms: number): number;
  clearTimer(id: number): void;
  /** The native-tick scheduling inputs; omitted where the tick never applies. */
  nativeTick?(): { mac: boolean; tickAvailable: boolean; inactiveSchedulingDisabled: boolean };
}

const SOURCES: SpectrumSource[] = ["live", "pre", "remote", "routedPre"];
const newBins = () => new Float32Array(SPECTRUM_BINS);

export class AnalyserLoop {
  readonly targets: Record<SpectrumSource, Float32Array> = { live: newBins(), pre: newBins(), remote: newBins(), routedPre: newBins() };
  readonly display: Record<SpectrumSource, Float32Array> = { live: newBins(), pre: newBins(), remote: newBins(), routedPre: newBins() };
  route = 0;
  frames = 0;
  lastPayloadAt = -Infinity;
  private lastFrameAt: number | null = null;
  private lastFrameCallbackAt = -Infinity;
  private due = -Infinity;
  private pending: number | null = null;
  private silenceTimer: number | null = null;
  private running = false;
  /** Set when the canvas lost what it showed (resize, reset, settings): draw even if converged. */
  private needsDraw = true;
  private signalSeen = false;
  private lastDrawAt: number | null = null;
  private lastDrawMs = 0;
  private frameIntervalMs = 0;
  private rateWindowStart = -Infinity;
  private drawsInWindow = 0;
  private drawRateHz = 0;
  private lastError: string | null = null;
  private lastErrorAt: number | null = null;
  private lastHealthAt = -Infinity;

  constructor(private readonly deps: AnalyserLoopDeps) {}

  get isRunning(): boolean {
    return this.running;
  }

  /** A payload: store it and wake the loop; nothing is drawn here. */
  receive(frame: SpectrumFrame): void {
    if (!this.deps.settings().followsBridge) return;
    this.targets.live.set(frame.live);
    if (frame.pre) this.targets.pre.set(frame.pre);
    if (frame.remote) this.targets.remote.set(frame.remote);
    if (frame.routedPre) this.targets.routedPre.set(frame.routedPre);
    this.route = frame.route;
    if (!frame.cached) this.lastPayloadAt = this.deps.now();
    if (!this.signalSeen && hasSignal(this.targets.live)) this.signalSeen = true;
    this.wake();
  }

  /** Something changed that is not in the traces (size, settings): draw once more. */
  invalidate(): void {
    this.needsDraw = true;
    this.wake();
  }

  /** The spectrum cache was reset: forget everything and show nothing. */
  reset(): void {
    for (const source of SOURCES) {
      this.targets[source].fill(0);
      this.display[source].fill(0);
    }
    this.frames = 0;
    this.lastPayloadAt = -Infinity;
    this.signalSeen = false;
    this.lastDrawAt = null;
    this.drawsInWindow = 0;
    this.drawRateHz = 0;
    this.publishHealth(true);
    this.invalidate();
  }

  wake(): void {
    this.cancelSilenceCheck();
    if (this.deps.suspended()) return;
    this.running = true;
    if (this.pending === null) this.pending = this.deps.requestFrame(this.onFrame);
  }

  stop(): void {
    if (this.pending !== null) this.deps.cancelFrame(this.pending);
    this.pending = null;
    this.running = false;
    this.cancelSilenceCheck();
  }

  private cancelSilenceCheck(): void {
    if (this.silenceTimer !== null) this.deps.clearTimer(this.silenceTimer);
    this.silenceTimer = null;
  }

  /**
   * A steady spectrum settles before the payloads stop; without another look the trace would
   * then stay frozen at its last level instead of sinking once they have stopped.
   */
  private checkSilenceLater(now: number, ghost: SpectrumSource): void {
    this.cancelSilenceCheck();
    if (!hasSignal(this.targets.live, 0) && !hasSignal(this.targets[ghost], 0)) return;
    const wait = Math.max(0, this.lastPayloadAt + SILENCE_AFTER_MS - now) + 1;
    this.silenceTimer = this.deps.setTimer(() => {
      this.silenceTimer = null;
      this.wake();
    }, wait);
  }

  /** The editor's realtime tick; only acts where animation frames can stall (macOS). */
  nativeTick(): void {
    const platform = this.deps.nativeTick?.();
    if (!platform || this.deps.suspended()) return;
    const action = nativeTickAction({ ...platform, framePending: this.pending !== null, lastFrameCallbackAt: this.lastFrameCallbackAt, now: this.deps.now() });
    if (action === "request-frame") {
      this.wake();
    } else if (action === "draw-now") {
      this.deps.cancelFrame(this.pending!);
      this.pending = null;
      this.runFrame(true);
    }
  }

  private readonly onFrame = (): void => {
    this.pending = null;
    this.runFrame(false);
  };

  private runFrame(forced: boolean): void {
    const now = this.deps.now();
    if (!forced) this.lastFrameCallbackAt = now;
    if (this.deps.suspended()) {
      this.running = false;
      return;
    }
    if (!forced && now < this.due - EARLY_FRAME_MS) {
      this.pending = this.deps.requestFrame(this.onFrame);
      return;
    }
    this.due = now + FRAME_INTERVAL_MS;
    const dt = clampDt(this.lastFrameAt === null ? FRAME_INTERVAL_MS : now - this.lastFrameAt);
    this.frameIntervalMs = this.lastFrameAt === null ? 0 : now - this.lastFrameAt;
    this.lastFrameAt = now;

    try {
      if (this.advance(now, dt)) {
        this.pending = this.deps.requestFrame(this.onFrame);
      } else {
        // The next run starts smoothly from one frame interval, not from the idle gap.
        this.running = false;
        this.lastFrameAt = null;
      }
    } catch (error) {
      // Stop rather than throw every frame; the next payload or wake tries again.
      this.running = false;
      this.lastFrameAt = null;
      this.lastError = error instanceof Error ? error.message : String(error);
      this.lastErrorAt = now;
      this.needsDraw = true;
      this.publishHealth(true);
      return;
    }
    // Stopping is rare and worth showing at once; running frames are rate-limited.
    this.publishHealth(!this.running);
  }

  /** One frame's work; answers whether the loop goes on. */
  private advance(now: number, dt: number): boolean {
    const settings = this.deps.settings();
    if (!settings.followsBridge) {
      for (const source of SOURCES) this.targets[source].fill(0);
    } else if (now - this.lastPayloadAt > SILENCE_AFTER_MS) {
      for (const source of SOURCES) decayTargets(this.targets[source], dt);
    }

    const ghostSource: SpectrumSource = settings.routedGhost ? "routedPre" : "pre";
    const difference = Math.max(largestDifference(this.display.live, this.targets.live), largestDifference(this.display[ghostSource], this.targets[ghostSource]));
    if (!this.needsDraw && difference < CONVERGED_BELOW) {
      if (settings.followsBridge) this.checkSilenceLater(now, ghostSource);
      return false;
    }

    if (settings.followsBridge) {
      stepTowards(this.display.live, this.targets.live, timeConstantTable(settings.mode, "live"), dt);
      const ghostTable = timeConstantTable(settings.mode, "ghost");
      // Both ghosts follow, so that switching the selected band's routing shows a settled trace.
      stepTowards(this.display.pre, this.targets.pre, ghostTable, dt);
      stepTowards(this.display.routedPre, this.targets.routedPre, ghostTable, dt);
    } else {
      for (const source of SOURCES) this.display[source].fill(0);
    }

    const started = this.deps.now();
    const drawn = this.deps.draw({ live: this.display.live, ghost: this.display[ghostSource], routedGhost: settings.routedGhost });
    if (!drawn) return false;
    const finished = this.deps.now();
    this.needsDraw = false;
    this.frames++;
    this.lastDrawAt = finished;
    this.lastDrawMs = finished - started;
    if (finished - this.rateWindowStart >= 1000) {
      this.drawRateHz = Number.isFinite(this.rateWindowStart) ? (this.drawsInWindow * 1000) / (finished - this.rateWindowStart) : 0;
      this.rateWindowStart = finished;
      this.drawsInWindow = 0;
    }
    this.drawsInWindow++;
    return true;
  }

  health(): AnalyserHealth {
    const now = this.deps.now();
    return {
      running: this.running,
      lastDrawAt: this.lastDrawAt,
      lastDrawMs: this.lastDrawMs,
      frameIntervalMs: this.frameIntervalMs,
      drawRateHz: this.drawRateHz,
      payloadAgeMs: Number.isFinite(this.lastPayloadAt) ? now - this.lastPayloadAt : null,
      invalidFrames: this.deps.invalidFrames(),
      signalSeen: this.signalSeen,
      frames: this.frames,
      lastError: this.lastError,
      lastErrorAt: this.lastErrorAt,
    };
  }

  private publishHealth(now: boolean): void {
    const t = this.deps.now();
    if (!now && t - this.lastHealthAt < HEALTH_INTERVAL_MS) return;
    this.lastHealthAt = t;
    this.deps.publishHealth(this.health());
  }
}
