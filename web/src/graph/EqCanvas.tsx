// The EQ canvas: the response curve, band shapes and handles over the stage. It draws on demand
// (store changes, telemetry, viewport changes, wake events) and keeps a frame loop only while
// something on it moves, so an idle editor costs nothing.

import { effect } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";
import { addTelemetryListener } from "../bridge/sync";
import { isMacPlatform, NATIVE_VISUAL_TICK_EVENT } from "../frame/platform";
import { SPECTRUM_WAKE_EVENT } from "./spectrum";
import { backingSize, viewportScale, VIEWPORT_SCALE_EVENT } from "../frame/viewport";
import { engineStats, engineStatsView, pageState } from "../store/store";
import { BandCurveCache, CompositeCurve } from "./curves";
import { drawEq } from "./drawEq";
import { eqCanvasStats } from "./eqDiagnostics";
import { eqStoreView, eqStoreViewChanged, type EqStoreView } from "./eqInputs";
import { eqInteraction, onEqDrawNow } from "./eqInteraction";
import { buildEqScene, handleTargets, type EqDrag } from "./eqScene";
import { EQ_FRAME_MS, EqFrameScheduler, type FrameResult } from "./eqScheduler";
import { HandleAnimator } from "./handleMotion";
import { onRenderingResumed, renderingSuspended } from "./rendering";
import { processingRate } from "./response";
import { applyTelemetryMessage, DynamicTelemetry, dynamicTelemetryPanel, Throttle } from "./telemetry";
import { pageActivity } from "./pageActivity";

export const EQ_CANVAS_WAKE_EVENT = "vorneleq-eq-canvas-wake";

type W = Window & Record<string, unknown>;

export function framePace(drag: EqDrag | null): number {
  return drag?.kind === "handle" ? EQ_FRAME_MS.handleDrag : drag?.kind === "range" ? EQ_FRAME_MS.rangeDrag : EQ_FRAME_MS.idle;
}

/** Everything one mounted canvas keeps between frames. */
class EqCanvasController {
  readonly telemetry = new DynamicTelemetry();
  private readonly composite = new CompositeCurve();
  private readonly bandCurves = new BandCurveCache();
  private readonly animator = new HandleAnimator();
  readonly scheduler: EqFrameScheduler;
  private readonly panelCopy = new Throttle(() => {
    dynamicTelemetryPanel.value = { offsets: this.telemetry.offsets.slice(), over: this.telemetry.over.slice(), threshold: this.telemetry.threshold.slice() };
  });
  private context: CanvasRenderingContext2D | null | undefined;
  private layout = { width: 0, height: 0 };
  view: EqStoreView = eqStoreView(pageState.peek());

  constructor(private readonly canvas: HTMLCanvasElement) {
    const mac = isMacPlatform();
    const w = window as unknown as W;
    this.scheduler = new EqFrameScheduler(
      {
        now: () => performance.now(),
        requestFrame: (cb) => requestAnimationFrame(cb),
        cancelFrame: (h) => cancelAnimationFrame(h),
        suspended: renderingSuspended,
        nativeTicks: () => mac && w.__vornelEqNativeVisualTickAvailable === true,
        throttledDrawsDisabled: () => w.__vornelEqMacInactiveSchedulingDisabled === true,
      },
      () => this.draw(),
    );
  }

  /** Layout size changed (or the viewport scale did): the backing store follows. */
  resize(width: number, height: number): void {
    this.layout = { width, height };
    const backing = backingSize(width, height);
    if (this.canvas.width !== backing.width) this.canvas.width = backing.width;
    if (this.canvas.height !== backing.height) this.canvas.height = backing.height;
    this.scheduler.wake();
  }

  remeasure(): void {
    this.resize(this.canvas.clientWidth, this.canvas.clientHeight);
  }

  onTelemetry(kind: unknown, args: unknown[]): void {
    if (renderingSuspended() || this.view.telemetryUnavailable) return;
    // The thresholds only reach the panel copy: the canvas does not draw them.
    if (kind === "telemetry" && this.telemetry.applyThreshold(args[3])) this.panelCopy.request();
    if (!applyTelemetryMessage(this.telemetry, kind, args)) return;
    this.telemetryChanged();
  }

  /** Follows the store; answers nothing, wakes the canvas when what it shows changed. */
  follow(next: EqStoreView): void {
    const previous = this.view;
    this.view = next;
    let telemetryCleared = false;
    if (next.instanceId !== previous.instanceId || next.telemetryUnavailable) telemetryCleared = this.telemetry.clear();
    if (telemetryCleared) this.telemetryChanged();
    if (eqStoreViewChanged(previous, next)) this.scheduler.wake();
  }

  dispose(): void {
    this.scheduler.stop();
    this.panelCopy.cancel();
  }

  private telemetryChanged(): void {
    this.panelCopy.request();
    this.scheduler.wake();
    document.dispatchEvent(new Event(SPECTRUM_WAKE_EVENT));
  }

  private draw(): FrameResult | null {
    if (this.context === undefined) this.context = this.canvas.getContext("2d");
    const ctx = this.context;
    const { width, height } = this.layout;
    if (!ctx || width <= 0 || height <= 0) return null;
    const startedAt = performance.now();
    const view = this.view;
    const { hoveredId, drag, handlesHidden } = eqInteraction.peek();
    const pace = framePace(drag);
    const moving = this.animator.step(handleTargets(view.bands, view.globalBypass, view.selectedId, hoveredId, drag), pace);
    const pixelRatio = this.canvas.width / width;
    const scene = buildEqScene(
      {
        width,
        height,
        pixelRatio,
        viewportScale: viewportScale(),
        bands: view.bands,
        globalBypass: view.globalBypass,
        gainScale: view.gainScale,
        sampleRate: processingRate(engineStats.processingSampleRate),
        emphasized: view.emphasized,
        selectedId: view.selectedId,
        hoveredId,
        drag,
        telemetry: this.telemetry,
        bandSoloMode: view.bandSoloMode,
        handlesHidden,
        time: startedAt,
      },
      { composite: this.composite, bandCurves: this.bandCurves, compositeTimes: eqCanvasStats.composite },
      this.animator,
    );
    ctx.setTransform(pixelRatio, 0, 0, this.canvas.height / height, 0, 0);
    drawEq(ctx, scene);
    const done = performance.now();
    eqCanvasStats.draw.push(done - startedAt);
    pageActivity.eqDraws++;
    pageActivity.eqDrawMs += done - startedAt;
    eqCanvasStats.lastDrawAt = done;
    return { again: drag !== null || moving, interval: pace };
  }
}

export function EqCanvas() {
  const ref = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    const controller = new EqCanvasController(canvas);
    const wake = () => controller.scheduler.wake();
    const tick = () => controller.scheduler.nativeTick();
    const rescale = () => controller.remeasure();

    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1].contentRect;
      controller.resize(box.width, box.height);
    });
    observer.observe(canvas);
    controller.remeasure();

    let lastInteraction: unknown = null;
    let lastRate = Number.NaN;
    const stopStore = effect(() => {
      const view = eqStoreView(pageState.value);
      const interaction = eqInteraction.value;
      const rate = processingRate(engineStatsView.value.processingSampleRate);
      controller.follow(view);
      if (interaction !== lastInteraction || rate !== lastRate) {
        lastInteraction = interaction;
        lastRate = rate;
        wake();
      }
    });
    const stopTelemetry = addTelemetryListener((kind, ...args) => controller.onTelemetry(kind, args));
    const stopResume = onRenderingResumed(wake);
    const stopImmediate = onEqDrawNow(() => controller.scheduler.drawNow());
    // A move to a screen of another pixel density changes devicePixelRatio without a resize.
    let density: MediaQueryList | null = null;
    const watchDensity = () => {
      density?.removeEventListener("change", onDensity);
      density = window.matchMedia?.(`(resolution: ${window.devicePixelRatio || 1}dppx)`) ?? null;
      density?.addEventListener("change", onDensity);
    };
    const onDensity = () => {
      rescale();
      watchDensity();
    };
    watchDensity();
    document.addEventListener(EQ_CANVAS_WAKE_EVENT, wake);
    document.addEventListener(NATIVE_VISUAL_TICK_EVENT, tick);
    document.addEventListener(VIEWPORT_SCALE_EVENT, rescale);
    return () => {
      observer.disconnect();
      stopStore();
      stopTelemetry();
      stopResume();
      stopImmediate();
      density?.removeEventListener("change", onDensity);
      document.removeEventListener(EQ_CANVAS_WAKE_EVENT, wake);
      document.removeEventListener(NATIVE_VISUAL_TICK_EVENT, tick);
      document.removeEventListener(VIEWPORT_SCALE_EVENT, rescale);
      controller.dispose();
    };
  }, []);

  return <canvas ref={ref} class="eq-canvas" data-testid="eq-canvas" />;
}
