// The output meter beside the stage. It owns the native `updateMeterValues` hook while it is
// on the page and animates only while something on it moves; frames write the few styles
// that changed straight into the DOM instead of re-rendering.

import { useEffect, useRef } from "preact/hooks";
import { onRenderingResumed, renderingSuspended } from "./rendering";
import { pageActivity } from "./pageActivity";
import { drawApartFromAnalyser } from "./paintOrder";
import {
  SCALE_MARKS_DB,
  SILENT_LEVELS,
  barZone,
  clipLit,
  createMeterState,
  dbToFraction,
  formatPeakReadout,
  levelToDb,
  meterFrame,
  meterInput,
  meterNeedsFrame,
  readoutZone,
  scaleMarkText,
  syntheticMeterLevels,
  type MeterLevels,
} from "./meter";
import "./meter.css";

export const METER_TOOLTIP =
  "Output level meter: post-EQ audio level on a -60..0 dB scale. The top readout is peak level; the analyzer/EQ view uses a separate -30..+30 dB visual scale.";
export const WALKTHROUGH_PLAY_METER = "wt-play-meter";
export const WALKTHROUGH_STOP_METER = "wt-stop-meter";

const CHANNELS = [
  { key: "L", peak: "peakL", rms: "rmsL" },
  { key: "R", peak: "peakR", rms: "rmsR" },
] as const;

interface ChannelNodes {
  peak: HTMLElement;
  rms: HTMLElement;
  hold: HTMLElement;
  clip: HTMLElement;
}

/** Writes a style or attribute only when it changes, so a still meter costs no style work. */
function write(el: HTMLElement, key: string, value: string, cache: Map<HTMLElement, Map<string, string>>): void {
  let seen = cache.get(el);
  if (!seen) cache.set(el, (seen = new Map()));
  if (seen.get(key) === value) return;
  seen.set(key, value);
  if (key === "text") el.textContent = value;
  else if (key.startsWith("data-")) el.setAttribute(key, value);
  else el.style.setProperty(key, value);
}

export function OutputMeter() {
  const rootRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const find = (id: string) => root.querySelector<HTMLElement>(`[data-meter="${id}"]`)!;
    const channels: ChannelNodes[] = CHANNELS.map((c) => ({ peak: find(`peak-${c.key}`), rms: find(`rms-${c.key}`), hold: find(`hold-${c.key}`), clip: find(`clip-${c.key}`) }));
    const readout = find("readout");
    const cache = new Map<HTMLElement, Map<string, string>>();
    const state = createMeterState();
    let pending = 0;
    let lastFrameAt: number | null = null;
    let syntheticSince: number | null = null;

    const render = (now: number) => {
      CHANNELS.forEach((c, i) => {
        const nodes = channels[i];
        const peakDb = levelToDb(state.shown[c.peak]);
        write(nodes.peak, "transform", `scaleY(${dbToFraction(peakDb).toFixed(4)})`, cache);
        write(nodes.peak, "data-zone", barZone(peakDb), cache);
        write(nodes.rms, "transform", `scaleY(${dbToFraction(levelToDb(state.shown[c.rms])).toFixed(4)})`, cache);
        const hold = dbToFraction(state.holdDb[i]);
        write(nodes.hold, "bottom", `${(hold * 100).toFixed(2)}%`, cache);
        write(nodes.hold, "data-visible", String(hold > 0), cache);
        write(nodes.clip, "data-lit", String(clipLit(state, i as 0 | 1, now)), cache);
      });
      write(readout, "text", formatPeakReadout(state.readoutDb), cache);
      write(readout, "data-zone", readoutZone(state.readoutDb), cache);
    };

    const frame = () => {
      pending = 0;
      if (renderingSuspended()) {
        lastFrameAt = null;
        return;
      }
      const now = performance.now();

      if (syntheticSince !== null) meterInput(state, syntheticMeterLevels(now - syntheticSince), now);
      meterFrame(state, lastFrameAt === null ? 1000 / 60 : now - lastFrameAt);
      lastFrameAt = now;
      render(now);
      pageActivity.meterFrames++;
      if (syntheticSince !== null || meterNeedsFrame(state, now)) pending = requestAnimationFrame(frame);
      else lastFrameAt = null;
    };

    const wake = () => {
      if (pending === 0 && !renderingSuspended()) pending = requestAnimationFrame(frame);
    };

    const take = (levels: MeterLevels) => {
      const now = performance.now();
      meterInput(state, levels, now);
      if (!meterNeedsFrame(state, now) || renderingSuspended()) return;
      // Drawn as the levels arrive, not on the next animation frame, and apart from the
      // analyser's frame, so that the web view repaints the meter on its own. Frames carry on
      // only for what moves without new levels (falling holds, a clip light going out).
      drawApartFromAnalyser(() => {
        if (renderingSuspended()) return;
        if (pending !== 0) cancelAnimationFrame(pending);
        frame();
      }, now);
    };

    const updateMeterValues = (peakL?: unknown, peakR?: unknown, rmsL?: unknown, rmsR?: unknown) => {
      // Real levels end the walkthrough's demonstration.
      syntheticSince = null;
      pageActivity.meterPayloads++;
      const last = state.levels;
      // A missing value keeps the last one (single-purpose meter events may carry only some).
      const read = (v: unknown, old: number) => (v === undefined ? old : Number(v) || 0);
      take({ peakL: read(peakL, last.peakL), peakR: read(peakR, last.peakR), rmsL: read(rmsL, last.rmsL), rmsR: read(rmsR, last.rmsR) });
    };
    const w = window as unknown as Record<string, unknown>;
    w.updateMeterValues = updateMeterValues;

    const play = () => {
      syntheticSince = performance.now();
      wake();
    };
    const stopSynthetic = () => {
      if (syntheticSince === null) return;
      syntheticSince = null;
      take(SILENT_LEVELS);
    };
    for (const target of [window, document]) {
      target.addEventListener(WALKTHROUGH_PLAY_METER, play);
      target.addEventListener(WALKTHROUGH_STOP_METER, stopSynthetic);
    }
    const stopResumed = onRenderingResumed(wake);
    render(performance.now());

    return () => {
      if (w.updateMeterValues === updateMeterValues) w.updateMeterValues = undefined;
      for (const target of [window, document]) {
        target.removeEventListener(WALKTHROUGH_PLAY_METER, play);
        target.removeEventListener(WALKTHROUGH_STOP_METER, stopSynthetic);
      }
      stopResumed();
      if (pending !== 0) cancelAnimationFrame(pending);
    };
  }, []);

  return (
    <div class="output-meter" ref={rootRef} data-testid="output-meter" title={METER_TOOLTIP}>
      <div class="meter-title">OUT</div>
      <div class="meter-readout">
        <span class="meter-readout-label">Peak</span>
        <span class="meter-readout-value" data-meter="readout" data-testid="meter-readout" data-zone="cyan">
          -inf
        </span>
      </div>
      <div class="meter-clips">
        {CHANNELS.map((c) => (
          <span class="meter-clip" data-meter={`clip-${c.key}`} data-testid={`meter-clip-${c.key === "L" ? "left" : "right"}`} data-lit="false" />
        ))}
      </div>
      <div class="meter-body">
        <div class="meter-bars">
          {CHANNELS.map((c) => (
            <div class="meter-channel" data-testid={`meter-channel-${c.key === "L" ? "left" : "right"}`}>
              <div class="meter-rms" data-meter={`rms-${c.key}`} />
              <div class="meter-peak" data-meter={`peak-${c.key}`} data-zone="safe" />
              <div class="meter-hold" data-meter={`hold-${c.key}`} data-visible="false" />
            </div>
          ))}
          {SCALE_MARKS_DB.map((db) => (
            <div class="meter-tick" style={{ bottom: `${dbToFraction(db) * 100}%` }} />
          ))}
        </div>
        <div class="meter-scale" aria-hidden="true">
          {SCALE_MARKS_DB.map((db) => (
            <span class="meter-scale-mark" data-db={db} style={{ bottom: `${dbToFraction(db) * 100}%` }}>
              {scaleMarkText(db)}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}
