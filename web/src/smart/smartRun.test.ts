import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageState } from "../store/store";
import { initialState, currentCard } from "../store/state";
import { normaliseBand, type Band } from "../store/bands";
import { editCurrentBand } from "../bridge/sync";
import { jumpToEntry, redo, undo } from "../actions/commands";
import { applyChoice } from "../editing/bandEdit";
import { cancelSmart, NOT_APPLIED, resetSmart, setSmartOptions, shownRun, shownSmartRun, smartRun, startSmart } from "./smartRun";
import { bump, frame, pink, seeded } from "./testSpectra";

type W = Record<string, unknown>;
const w = window as unknown as W;

const band = (id: number, freq: number, gain = 2): Band => normaliseBand({ id, type: "Peak", freq, gain, q: 1 });

function instance(name: string, bands: Band[]): void {
  const s = initialState({}, { hydrated: true });
  const card = { ...s.instancesA[0], name, bands };
  pageState.value = { ...s, instancesA: [card], instancesB: [card] };
}

let calls: Array<[string, unknown[]]>;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame", "cancelAnimationFrame"] });
  calls = [];
  const record = (name: string) => (...args: unknown[]) => void calls.push([name, args]);
  w.VSTBridge = { applyLocalInstanceState: record("applyLocalInstanceState"), setParameter: record("setParameter"), setBandSidechainSource: record("setBandSidechainSource") };
});
afterEach(() => {
  resetSmart();
  delete w.VSTBridge;
  pageState.value = initialState();
  vi.useRealTimers();
});

const resonance = (f: number) => pink(f) + bump(f, 2500, 0.3, 10);
const silence = () => -120;

/** Plays `ms` of analyser frames at 60 per second through the page's spectrum hook. */
function play(level: (f: number) => number, ms: number, onFrame: (n: number) => void = () => undefined, wobbleDb = 1.5): void {
  const random = seeded(17);
  for (let t = 0, n = 0; t < ms; t += 16, n++) {
    const update = w.updateSpectrumData as ((live: Float32Array, pre: Float32Array) => void) | undefined;
    const bins = frame(level, wobbleDb, random);
    update?.(bins, bins);
    onFrame(n);
    vi.advanceTimersByTime(16);
  }
}

const finishRun = () => vi.advanceTimersByTime(100);

describe("a Smart EQ run", () => {
  it("listens for 4.5 s with progress, then replaces the bands as one step of history", () => {
    instance("Audio 1", [band(4, 500), band(9, 8000)]);
    setSmartOptions({ audience: "engineer", profileId: "engineer-resonance-control" });
    startSmart();
    expect(smartRun.value.phase).toBe("listening");
    expect(smartRun.value.message?.title).toBe("Listening to selected instance");
    play(resonance, 2250);
    expect(smartRun.value.progress).toBeCloseTo(0.5, 1);
    play(resonance, 2300);
    finishRun();
    expect(smartRun.value.phase).toBe("complete");
    expect(smartRun.value.message?.title).toMatch(/^\d+ bands? applied$/);
    const bands = currentCard(pageState.value)!.bands;
    // The old bands are gone; the new ones start at slot 1 and one of them cuts near 2.5 kHz.
    expect(bands.map((b) => b.id)).toEqual(bands.map((_, i) => i + 1));
    expect(bands.some((b) => b.gain + (b.dynamic.enabled ? b.dynamic.range : 0) < 0 && Math.abs(Math.log2(b.freq / 2500)) <= 1 / 3)).toBe(true);
    const h = pageState.value.history.A;
    expect(h.entries[h.index].label).toBe("Smart EQ: Resonance Control");
    expect(pageState.value.selectedBandId).toBe(1);
    const applied = calls.filter(([name]) => name === "applyLocalInstanceState");
    expect(applied).toHaveLength(1);
    const params = (applied[0][1][2] as { parameters: Record<string, number> }).parameters;
    expect(params.band1_freq).toBe(bands[0].freq);
    // Slots the proposal does not use are parked (bypassed).
    expect(params[`band${bands.length + 1}_bypass`]).toBe(1);
  });

  it.each([
    ["silence", silence],
    // Every bin about 0.044: below the 0.055 a frame's loudest bin needs.
    ["a hiss at -86 dB", () => -86],
  ])("%s for the whole capture: not enough active audio", (_, level) => {
    instance("Audio 1", [band(4, 500)]);
    const before = pageState.value;
    startSmart();
    play(level, 4600, undefined, 0);
    finishRun();
    expect(smartRun.value.phase).toBe("error");
    expect(smartRun.value.message).toEqual({ title: "Not enough active audio", detail: "Start playback on this track, then run Smart again." });
    expect(currentCard(pageState.value)!.bands).toEqual(currentCard(before)!.bands);
    expect(calls).toEqual([]);
  });

  it("aborts when a band is edited while it listens, and leaves the edit as the user made it", () => {
    instance("Audio 1", [band(4, 500)]);
    setSmartOptions({ audience: "engineer", profileId: "engineer-resonance-control" });
    startSmart();
    play(resonance, 4600, (n) => {
      if (n === 100) editCurrentBand(4, { gain: 5 });
    });
    finishRun();
    expect(smartRun.value.message).toEqual({ title: "The EQ changed while Smart was listening", detail: "Nothing was applied. Keep the curve still during analysis, then run Smart again." });
    expect(currentCard(pageState.value)!.bands.map((b) => [b.id, b.gain])).toEqual([[4, 5]]);
    expect(calls.filter(([name]) => name === "applyLocalInstanceState")).toEqual([]);
  });

  it("aborts when the instance it listens to is no longer the current one", () => {
    instance("Audio 1", [band(4, 500)]);
    startSmart();
    play(resonance, 4600, (n) => {
      if (n === 50) pageState.value = { ...pageState.value, activeSlot: "B" };
    });
    finishRun();
    expect(smartRun.value.message?.title).toBe("The Vornel target changed");
  });

  it("adds into free slots and keeps the bands that were there", () => {
    instance("Audio 1", [band(1, 60), band(2, 120), band(5, 9000)]);
    setSmartOptions({ audience: "engineer", profileId: "engineer-resonance-control", placement: "blend" });
    startSmart();
    play(resonance, 4600);
    finishRun();
    expect(smartRun.value.phase).toBe("complete");
    const bands = currentCard(pageState.value)!.bands;
    expect(bands.filter((b) => [1, 2, 5].includes(b.id))).toEqual([band(1, 60), band(2, 120), band(5, 9000)]);
    expect(bands.find((b) => b.id === 3)).toBeDefined();
    expect(pageState.value.selectedBandId).toBe(3);
    const h = pageState.value.history.A;
    expect(h.entries[h.index].label).toMatch(/^Preset: \d+ bands?$/);
  });

  it("says no band slots were available when Add finds all twelve in use", () => {
    const full = Array.from({ length: 12 }, (_, i) => band(i + 1, 40 * (i + 1)));
    instance("Audio 1", full);
    setSmartOptions({ audience: "engineer", profileId: "engineer-resonance-control", placement: "blend" });
    startSmart();
    play(resonance, 4600);
    finishRun();
    expect(smartRun.value.message).toEqual({ title: "No band slots were available", detail: "Choose Replace or remove existing bands before using Add." });
    expect(currentCard(pageState.value)!.bands).toEqual(full);
    expect(calls).toEqual([]);
  });

  it("refuses Stem Space on an unlabelled instance before listening", () => {
    instance("Audio 1", []);
    setSmartOptions({ profileId: "producer-stem-separation" });
    startSmart();
    expect(smartRun.value.phase).toBe("error");
    expect(smartRun.value.message?.title).toBe("Stem Space needs a labeled source");
    expect(w.updateSpectrumData).toBeUndefined();
  });

  it("applies nothing after a cancel, and lets go of the spectrum", () => {
    instance("Audio 1", [band(4, 500)]);
    startSmart();
    play(resonance, 2000);
    cancelSmart();
    expect(smartRun.value.phase).toBe("idle");
    expect(w.updateSpectrumData).toBeUndefined();
    vi.advanceTimersByTime(5000);
    expect(smartRun.value.phase).toBe("idle");
    expect(calls).toEqual([]);
  });

  it("ends without applying when the page goes to visual sleep", () => {
    instance("Audio 1", [band(4, 500)]);
    startSmart();
    play(resonance, 1000);
    w.__vornelEqVisualRenderingSuspended = true;
    try {
      vi.advanceTimersByTime(100);
      expect(smartRun.value.phase).toBe("idle");
      vi.advanceTimersByTime(5000);
      expect(smartRun.value.phase).toBe("idle");
      expect(calls).toEqual([]);
    } finally {
      delete w.__vornelEqVisualRenderingSuspended;
    }
  });

  it("resets a finished result to idle when an option changes, and picks a role's first goal", () => {
    instance("Audio 1", []);
    setSmartOptions({ profileId: "producer-stem-separation" });
    startSmart();
    expect(smartRun.value.phase).toBe("error");
    setSmartOptions({ audience: "artist" });
    expect(smartRun.value.phase).toBe("idle");
  });
});

describe("what the panel says after Smart applied", () => {
  /** Band 4 and 9, a first edit (band 4 to +5 dB) as one step, then a Smart EQ apply on top. */
  function appliedOnTop(): void {
    instance("Audio 1", [band(4, 500), band(9, 8000)]);
    applyChoice(4, { gain: 5 });
    setSmartOptions({ audience: "engineer", profileId: "engineer-resonance-control" });
    startSmart();
    play(resonance, 4600);
    finishRun();
    expect(smartRun.value.phase).toBe("complete");
    expect(shownSmartRun.value).toBe(smartRun.value);
    expect(shownSmartRun.value.message?.title).toMatch(/^\d+ bands? applied$/);
  }
  const smartBands = () => currentCard(pageState.value)!.bands;

  it("an undo takes the claim away and offers a new run; a redo onto Smart's step brings it back, as it is true again", () => {
    appliedOnTop();
    const written = smartBands();
    expect(undo()).toBe(true);
    expect(smartBands().map((b) => b.id)).toEqual([4, 9]);
    expect(shownSmartRun.value).toBe(NOT_APPLIED);
    expect(shownSmartRun.value.phase).toBe("idle");
    expect(shownSmartRun.value.proposal).toBeNull();
    expect(shownSmartRun.value.message).toEqual({ title: "Smart bands no longer applied", detail: "The bands were undone or changed since. Analyze & Apply to run Smart again." });
    // The run itself is over: nothing is running, so the panel's action starts a new one.
    expect(smartRun.value.phase).toBe("complete");
    expect(redo()).toBe(true);
    expect(smartBands()).toEqual(written);
    expect(shownSmartRun.value.message?.title).toMatch(/^\d+ bands? applied$/);
  });

  it("a history jump to an earlier step takes it away", () => {
    appliedOnTop();
    jumpToEntry(0);
    expect(shownSmartRun.value).toBe(NOT_APPLIED);
    // Redo to the step before Smart's leaves other bands too.
    redo();
    expect(smartBands().find((b) => b.id === 4)?.gain).toBe(5);
    expect(shownSmartRun.value).toBe(NOT_APPLIED);
  });

  it("any later edit of the bands takes it away; a solo does not", () => {
    appliedOnTop();
    editCurrentBand(1, { solo: true });
    expect(shownSmartRun.value.message?.title).toMatch(/applied$/);
    expect(shownSmartRun.value.phase).toBe("complete");
    editCurrentBand(1, { gain: smartBands()[0].gain - 1 });
    expect(shownSmartRun.value).toBe(NOT_APPLIED);
  });

  it("a value's trip through the processor's 32-bit parameters is no edit", () => {
    appliedOnTop();
    const s = pageState.value;
    const rounded = smartBands().map((b) => ({ ...b, freq: Math.fround(b.freq), gain: Math.fround(b.gain), q: Math.fround(b.q) }));
    const card = { ...s.instancesA[0], bands: rounded };
    expect(shownRun(smartRun.value, { ...s, instancesA: [card] })).toBe(smartRun.value);
  });

  it("on another card the panel is that card's, idle", () => {
    appliedOnTop();
    const s = pageState.value;
    expect(shownRun(smartRun.value, { ...s, activeSlot: "B" }).phase).toBe("idle");
    expect(shownRun(smartRun.value, { ...s, activeSlot: "B" }).message).toBeNull();
    expect(shownRun(smartRun.value, s)).toBe(smartRun.value);
  });
});
