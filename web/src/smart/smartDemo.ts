// The walkthrough's demonstration of Smart EQ: a scripted run shown in the panel without
// listening to audio or touching a band. The script is a plain function of time; the player
// shows it, keeps the options read-only, and ends when the walkthrough says so or the instance
// being edited changes.

import { effect } from "@preact/signals";
import { pageState } from "../store/store";
import { profileById } from "./profiles";
import { MAX_PROGRESS, PROGRESS_MS, targetKey, type Message } from "./runRules";
import { cancelSmart, smartDemoActive, smartOptions, smartPanelOpen, smartRun, type RunView, type SmartOptions } from "./smartRun";

export const DEMO_START_EVENT = "wt-smart-demo-start";
export const DEMO_STOP_EVENT = "wt-smart-demo-stop";
export const DEMO_MS = 2600;
const SWITCH_AT = 350;
const LISTEN_AT = 700;
const SHAPE_AT = 2100;

const DEMO_IDLE: Message = { title: "R&B", detail: "Choose a goal, then analyze the selected instance." };
const DEMO_LISTENING: Message = { title: "Listening to selected instance", detail: "Capturing the most representative section." };
const DEMO_APPLYING: Message = { title: "Building editable curve", detail: "Using the selected target and measured spectrum." };
const DEMO_COMPLETE: Message = { title: "3 editable bands ready", detail: "Hip-Hop / Standard / Dynamic Auto" };

export interface DemoFrame {
  profileId: string;
  view: RunView;
}

/** What the demonstration shows `t` ms after it began. */
export function demoFrameAt(t: number): DemoFrame {
  const hipHop = "producer-hip-hop-pain";
  if (t < SWITCH_AT) return { profileId: "producer-rnb", view: { phase: "idle", message: DEMO_IDLE, progress: 0, proposal: null, applied: null } };
  if (t < LISTEN_AT) return { profileId: hipHop, view: { phase: "idle", message: { ...DEMO_IDLE, title: profileById(hipHop).shortLabel }, progress: 0, proposal: null, applied: null } };
  if (t < SHAPE_AT) {
    const progress = Math.min(MAX_PROGRESS, (t - LISTEN_AT) / (SHAPE_AT - LISTEN_AT));
    return { profileId: hipHop, view: { phase: "listening", message: DEMO_LISTENING, progress, proposal: null, applied: null } };
  }
  if (t < DEMO_MS) return { profileId: hipHop, view: { phase: "applying", message: DEMO_APPLYING, progress: MAX_PROGRESS, proposal: null, applied: null } };
  return { profileId: hipHop, view: { phase: "complete", message: DEMO_COMPLETE, progress: 1, proposal: null, applied: null } };
}

let stopDemo: (() => void) | null = null;

const reducedMotion = (): boolean => typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

export function startSmartDemo(now: () => number = () => performance.now()): void {
  endSmartDemo();
  cancelSmart();
  const saved: SmartOptions = smartOptions.peek();
  const startedAt = now();
  const show = (t: number) => {
    const frame = demoFrameAt(t);
    smartOptions.value = { ...saved, audience: "producer", profileId: frame.profileId, placement: "fresh", intensity: "standard", dynamicDecisions: true };
    smartRun.value = frame.view;
  };
  smartDemoActive.value = true;
  smartPanelOpen.value = true;
  show(reducedMotion() ? DEMO_MS : 0);
  const ticker = reducedMotion()
    ? undefined
    : setInterval(() => {
        const t = now() - startedAt;
        show(t);
        if (t >= DEMO_MS) clearInterval(ticker);
      }, PROGRESS_MS);
  const s = pageState.peek();
  const key = targetKey(s.activeSlot, s.currentInstanceId);
  let watching = true;
  const stopWatching = effect(() => {
    const st = pageState.value;
    if (watching && targetKey(st.activeSlot, st.currentInstanceId) !== key) queueMicrotask(endSmartDemo);
  });
  stopDemo = () => {
    watching = false;
    clearInterval(ticker);
    stopWatching();
    smartOptions.value = saved;
    smartRun.value = { phase: "idle", message: null, progress: 0, proposal: null, applied: null };
    smartDemoActive.value = false;
  };
}

export function endSmartDemo(): void {
  const stop = stopDemo;
  stopDemo = null;
  stop?.();
}

/** Listens for the walkthrough's two events on the window and the document. */
export function listenForSmartDemo(): () => void {
  const start = () => startSmartDemo();
  const stop = () => endSmartDemo();
  for (const target of [window, document]) {
    target.addEventListener(DEMO_START_EVENT, start);
    target.addEventListener(DEMO_STOP_EVENT, stop);
  }
  return () => {
    for (const target of [window, document]) {
      target.removeEventListener(DEMO_START_EVENT, start);
      target.removeEventListener(DEMO_STOP_EVENT, stop);
    }
  };
}
