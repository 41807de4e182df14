import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageState } from "../store/store";
import { initialState } from "../store/state";
import { DEMO_START_EVENT, DEMO_STOP_EVENT, demoFrameAt, endSmartDemo, listenForSmartDemo } from "./smartDemo";
import { resetSmart, setSmartOptions, smartDemoActive, smartOptions, smartPanelOpen, smartRun, startSmart } from "./smartRun";

describe("the demonstration's script", () => {
  it.each([
    [0, "producer-rnb", "idle", "Choose a goal, then analyze the selected instance.", 0],
    [500, "producer-hip-hop-pain", "idle", "Choose a goal, then analyze the selected instance.", 0],
    [1400, "producer-hip-hop-pain", "listening", "Capturing the most representative section.", 0.5],
    [2300, "producer-hip-hop-pain", "applying", "Using the selected target and measured spectrum.", 0.985],
    [2600, "producer-hip-hop-pain", "complete", "Hip-Hop / Standard / Dynamic Auto", 1],
  ] as const)("at %i ms shows %s %s", (t, profileId, phase, detail, progress) => {
    const frame = demoFrameAt(t);
    expect(frame.profileId).toBe(profileId);
    expect(frame.view.phase).toBe(phase);
    expect(frame.view.message?.detail).toBe(detail);
    expect(frame.view.progress).toBeCloseTo(progress, 6);
  });

  it("lets the progress rise without ever falling", () => {
    const progress = Array.from({ length: 27 }, (_, i) => demoFrameAt(i * 100).view.progress);
    for (let i = 1; i < progress.length; i++) expect(progress[i]).toBeGreaterThanOrEqual(progress[i - 1]);
  });
});

describe("playing the demonstration", () => {
  let stopListening: () => void;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "performance", "queueMicrotask"] });
    pageState.value = initialState({}, { hydrated: true });
    stopListening = listenForSmartDemo();
  });
  afterEach(() => {
    endSmartDemo();
    stopListening();
    resetSmart();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("opens the panel, holds the options, runs to its result and gives the options back on stop", () => {
    setSmartOptions({ audience: "engineer", placement: "blend" });
    const before = smartOptions.value;
    const bands = pageState.value;
    document.dispatchEvent(new Event(DEMO_START_EVENT));
    expect(smartPanelOpen.value).toBe(true);
    expect(smartDemoActive.value).toBe(true);
    setSmartOptions({ audience: "artist" });
    startSmart();
    expect(smartOptions.value.audience).toBe("producer");
    vi.advanceTimersByTime(1400);
    expect(smartRun.value.phase).toBe("listening");
    vi.advanceTimersByTime(1300);
    expect(smartRun.value.message?.title).toBe("3 editable bands ready");
    expect(pageState.value).toBe(bands);
    window.dispatchEvent(new Event(DEMO_STOP_EVENT));
    expect(smartDemoActive.value).toBe(false);
    expect(smartOptions.value).toEqual(before);
    expect(smartRun.value.phase).toBe("idle");
  });

  it("shows the result at once when motion is reduced", () => {
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: query.includes("reduce") }));
    document.dispatchEvent(new Event(DEMO_START_EVENT));
    expect(smartRun.value.phase).toBe("complete");
  });

  it("ends when the instance being edited changes", async () => {
    document.dispatchEvent(new Event(DEMO_START_EVENT));
    pageState.value = { ...pageState.value, activeSlot: "B" };
    await vi.runAllTicks();
    await Promise.resolve();
    expect(smartDemoActive.value).toBe(false);
  });
});
