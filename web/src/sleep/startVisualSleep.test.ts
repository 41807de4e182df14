import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startVisualSleep, visualSleepSnapshot, setWakeOverlayOpen } from "./startVisualSleep";
import { LAST_VISUAL_EDITOR_KEY } from "./activeEditor";
import { VISUAL_SLEEP_EVENT } from "./events";
import { installHooks, isVisualOwner } from "../bridge/sync";
import { pageIdentity, pageState } from "../store/store";
import { initialState } from "../store/state";
import { RENDERING_RESUMED_EVENT } from "../graph/rendering";

type W = Record<string, unknown>;
const w = window as unknown as W;
const ME = "rt_me";

let stops: (() => void)[] = [];
let bridge: { setEditorVisualSuspended: ReturnType<typeof vi.fn>; requestFullState: ReturnType<typeof vi.fn> };
let domEvents: string[];
const record = (type: string) => () => domEvents.push(type);

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  pageIdentity.editorRuntimeId = ME;
  bridge = { setEditorVisualSuspended: vi.fn(), requestFullState: vi.fn() };
  w.VSTBridge = bridge;
  domEvents = [];
  for (const type of [VISUAL_SLEEP_EVENT, RENDERING_RESUMED_EVENT]) {
    const listener = record(type);
    document.addEventListener(type, listener);
    stops.push(() => document.removeEventListener(type, listener));
  }
});

afterEach(() => {
  for (const stop of stops.reverse()) stop();
  stops = [];
  delete w.VSTBridge;
  delete w.__vornelEqVisualRenderingSuspended;
  window.localStorage.clear();
  pageState.value = initialState();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const start = () => stops.push(startVisualSleep());
const hooks = () => stops.push(installHooks().uninstall);
const timerCause = () => (visualSleepSnapshot()?.sleepTimer as { cause?: string } | null)?.cause ?? null;

function pointer(type: string, target: EventTarget, init: PointerEventInit = {}): void {
  target.dispatchEvent(new PointerEvent(type, { bubbles: type !== "pointerleave", clientX: 10, clientY: 10, ...init }));
}

describe("the native side's queued visual reports", () => {
  it.each([
    ["the sleep rules start before the hooks install", [start, hooks]],
    ["the hooks install first", [hooks, start]],
  ])("reach the rules whole when %s", (_, order) => {
    w.__vornelEqPendingVisualSleepDeadline = { vstInstanceId: "inst_me", editorRuntimeId: ME };
    for (const step of order) step();
    expect(w.__vornelEqPendingVisualSleepDeadline).toBeNull();
    expect(bridge.setEditorVisualSuspended).toHaveBeenCalledWith(true, true);
    expect(w.__vornelEqVisualRenderingSuspended).toBe(true);
    expect(domEvents).toEqual([VISUAL_SLEEP_EVENT]);
    expect(isVisualOwner()).toBe(false);
  });

  it("leave the page awake when the queued deadline is another editor's", () => {
    w.__vornelEqPendingVisualSleepDeadline = { vstInstanceId: "inst_other", editorRuntimeId: "rt_other" };
    start();
    hooks();
    expect(bridge.setEditorVisualSuspended).not.toHaveBeenCalled();
    expect(w.__vornelEqVisualRenderingSuspended).toBe(false);
    expect(isVisualOwner()).toBe(true);
  });
});

describe("other pages through the storage key, where there is no broadcast channel", () => {
  it("sleeps after another editor's record and wakes, telling the others, when the walkthrough's pointer enters", () => {
    vi.stubGlobal("BroadcastChannel", undefined);
    pageState.value = { ...initialState(), hydrated: true };
    start();
    hooks();
    const other = JSON.stringify({ type: "active-editor", editorId: "rt_other", at: Date.now() });
    window.dispatchEvent(new StorageEvent("storage", { key: LAST_VISUAL_EDITOR_KEY, newValue: other }));
    expect(timerCause()).toBe("peer-owner");
    vi.advanceTimersByTime(6000);
    expect(bridge.setEditorVisualSuspended).toHaveBeenLastCalledWith(true, true);
    expect(domEvents).toEqual([VISUAL_SLEEP_EVENT]);

    document.dispatchEvent(new Event("wt-editor-pointer-enter"));
    expect(bridge.setEditorVisualSuspended).toHaveBeenLastCalledWith(false, false);
    expect(domEvents).toEqual([VISUAL_SLEEP_EVENT, RENDERING_RESUMED_EVENT]);
    expect(bridge.requestFullState).toHaveBeenCalled();
    expect(JSON.parse(window.localStorage.getItem(LAST_VISUAL_EDITOR_KEY) ?? "null")).toMatchObject({ type: "active-editor", editorId: ME });
  });
});

describe("state requests", () => {
  it("wait for the first state: before it, the start-up requests are already fetching one", () => {
    start();
    document.dispatchEvent(new Event("wt-editor-pointer-enter"));
    expect(bridge.requestFullState).not.toHaveBeenCalled();
    expect(visualSleepSnapshot()?.activeEditor).toBe(true);
  });
});

describe("pointer events of the page", () => {
  it("a drag that leaves the window arms only on release, and its moves outside are no entry", () => {
    start();
    const root = document.documentElement;
    pointer("pointerdown", document.body);
    pointer("pointerleave", root, { buttons: 1 });
    pointer("pointermove", document.body, { buttons: 1, clientX: -40 });
    expect(visualSleepSnapshot()?.pointerInside).toBe(false);
    expect(timerCause()).toBeNull();
    pointer("pointerup", window, { clientX: -40 });
    expect(timerCause()).toBe("pointer-leave-after-drag");
  });

  it("a move over the sleeping page wakes it, even where the pointer never left", () => {
    start();
    pointer("pointermove", document.body);
    hooks();
    (w.updateVisualSleepDeadline as (id: string) => void)(ME);
    expect(visualSleepSnapshot()?.sleeping).toBe(true);
    pointer("pointermove", document.body);
    expect(visualSleepSnapshot()?.sleeping).toBe(false);
  });
});

describe("wake overlays", () => {
  it("opened before the rules start still keep the page awake", () => {
    setWakeOverlayOpen("welcome", true);
    stops.push(() => setWakeOverlayOpen("welcome", false));
    start();
    hooks();
    (w.updateVisualSleepDeadline as (id: string) => void)(ME);
    expect(visualSleepSnapshot()).toMatchObject({ sleeping: false, overlayOpen: true, renderingSuspended: true });
    expect(w.__vornelEqVisualRenderingSuspended).toBe(true);
    expect(bridge.setEditorVisualSuspended).not.toHaveBeenCalledWith(true, true);
  });
});
