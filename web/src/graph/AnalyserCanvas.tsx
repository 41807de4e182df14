// The live spectrum analyser: a canvas laid over the EQ stage that screens its traces onto
// the graph below. The component only wires the DOM (size, events, the store) to the frame
// loop and the drawing function.

import { useEffect, useRef } from "preact/hooks";
import { effect } from "@preact/signals";
import { pageState } from "../store/store";
import { backingSize, VIEWPORT_SCALE_EVENT } from "../frame/viewport";
import { AnalyserLoop, type AnalyserHealth } from "./analyserLoop";
import { analyserSettings, sameAnalyserSettings } from "./analyserSettings";
import { ANALYSER_TOOLTIP, createAnalyserScratch, drawAnalyser, forgetAnalyserCanvas } from "./drawAnalyser";
import { isMacPlatform, NATIVE_VISUAL_TICK_EVENT } from "../frame/platform";
import { readNativeTickGlobals } from "./nativeTick";
import { onRenderingResumed, renderingSuspended } from "./rendering";
import { pageActivity } from "./pageActivity";
import { analyserDrew } from "./paintOrder";
import { SPECTRUM_RESET_EVENT, SPECTRUM_WAKE_EVENT, invalidFrameCounts, subscribeSpectrum } from "./spectrum";


declare global {
  interface Window {
    __vorneleqAnalyzerHealth?: AnalyserHealth;
  }
}

export function AnalyserCanvas() {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const mac = isMacPlatform();

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const scratch = createAnalyserScratch();
    let ctx: CanvasRenderingContext2D | null = null;
    let layoutWidth = 0;
    let layoutHeight = 0;
    let settings = analyserSettings(pageState.peek());

    const loop = new AnalyserLoop({
      now: () => performance.now(),
      requestFrame: (cb) => requestAnimationFrame(cb),
      cancelFrame: (id) => cancelAnimationFrame(id),
      setTimer: (cb, ms) => window.setTimeout(cb, ms),
      clearTimer: (id) => window.clearTimeout(id),
      draw: (picture) => {
        ctx ??= canvas.getContext("2d");
        if (!ctx) return false;
        const scale = layoutWidth > 0 ? canvas.width / layoutWidth : 1;
        const started = performance.now();
        drawAnalyser(ctx, { width: layoutWidth, height: layoutHeight, scale, ...picture }, scratch);
        const finished = performance.now();
        pageActivity.analyserDrawMs += finished - started;
        pageActivity.analyserDraws++;
        analyserDrew(finished);
        return true;
      },
      settings: () => settings,
      suspended: renderingSuspended,
      invalidFrames: invalidFrameCounts,
      publishHealth: (health) => void (window.__vorneleqAnalyzerHealth = health),
      nativeTick: mac ? () => ({ mac, ...readNativeTickGlobals() }) : undefined,
    });

    const resize = () => {
      layoutWidth = canvas.clientWidth;
      layoutHeight = canvas.clientHeight;
      const { width, height } = backingSize(layoutWidth, layoutHeight);
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
      forgetAnalyserCanvas(scratch);
      loop.invalidate();
    };
    resize();

    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(resize) : null;
    observer?.observe(canvas);
    const onReset = () => loop.reset();
    const onWake = () => loop.wake();
    const onNativeTick = () => loop.nativeTick();
    document.addEventListener(VIEWPORT_SCALE_EVENT, resize);
    document.addEventListener(SPECTRUM_RESET_EVENT, onReset);
    document.addEventListener(SPECTRUM_WAKE_EVENT, onWake);
    document.addEventListener(NATIVE_VISUAL_TICK_EVENT, onNativeTick);
    const stopResumed = onRenderingResumed(onWake);
    const stopSettings = effect(() => {
      const next = analyserSettings(pageState.value);
      if (sameAnalyserSettings(next, settings)) return;
      settings = next;
      loop.invalidate();
    });
    const unsubscribe = subscribeSpectrum((frame) => loop.receive(frame));

    return () => {
      unsubscribe();
      stopSettings();
      stopResumed();
      document.removeEventListener(VIEWPORT_SCALE_EVENT, resize);
      document.removeEventListener(SPECTRUM_RESET_EVENT, onReset);
      document.removeEventListener(SPECTRUM_WAKE_EVENT, onWake);
      document.removeEventListener(NATIVE_VISUAL_TICK_EVENT, onNativeTick);
      observer?.disconnect();
      loop.stop();
    };
  }, [mac]);

  return (
    <canvas
      ref={canvasRef}
      class="analyser-canvas"
      data-testid="analyser-canvas"
      title={ANALYSER_TOOLTIP}
      aria-hidden="true"
      style={{
        position: "absolute",
        inset: 0,
        width: "100%",
        height: "100%",
        display: "block",
        pointerEvents: "none",
        // Screened, the traces brighten the curve beneath instead of covering it.
        mixBlendMode: mac ? "normal" : "screen",
      }}
    />
  );
}
