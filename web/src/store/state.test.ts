import { describe, expect, it } from "vitest";
import { normaliseBand, slotDefaultFreq } from "./bands";
import { bandToParams, parkedParams } from "./params";
import {
  ECHO_WINDOW_MS,
  INITIAL_ENGINE_STATS,
  applyFullState,
  applyLocalInstances,
  applyParameterUpdate,
  applyTrackInfo,
  currentCard,
  editBand,
  initialState,
  instancePayload,
  mergeEngineStats,
  parseAbState,
  removeBand,
  setGlobalControl,
  type PageState,
} from "./state";

function params(bands: Parameters<typeof normaliseBand>[0][] = [], globals: Record<string, number> = {}): Record<string, number> {
  const out: Record<string, number> = { global_bypass: 0, active_slot: 0, active_instance_id: 0, instance_count: 1, master_out: 0, gain_scale: 100, character_mode: 0, ui_fft_resolution: 2, ui_eco_mode: 0, ui_show_fps: 0, ...globals };
  for (let n = 1; n <= 12; n++) Object.assign(out, parkedParams(n));
  for (const b of bands) Object.assign(out, bandToParams(normaliseBand(b)));
  return out;
}

const T0 = 1_000_000;
const hydrated = (bands: Parameters<typeof normaliseBand>[0][] = [], globals: Record<string, number> = {}, abStateJson = ""): PageState =>
  applyFullState(initialState(), { params: params(bands, globals), bandCount: 12, abStateJson }, T0).state;

describe("applying a full state", () => {
  it("shows live bands, acknowledges their count and restarts both histories once", () => {
    const first = applyFullState(initialState(), { params: params([{ id: 4, gain: 3 }, { id: 7, type: "Low Cut" }], { master_out: -6, character_mode: 1.6, global_bypass: 1 }) }, T0);
    expect(first.acknowledge).toBe(2);
    expect(first.firstHydration).toBe(true);
    const card = currentCard(first.state)!;
    expect(card.bands.map((b) => b.id)).toEqual([4, 7]);
    expect(card).toMatchObject({ outputGain: -6, characterMode: 2, bypassed: true });
    expect(first.state.history.A.entries.map((e) => e.label)).toEqual(["Native state"]);
    expect(first.state.shadowBands.filter((b) => b.isActive).map((b) => b.id)).toEqual([4, 7]);

    const again = applyFullState(first.state, { params: params([{ id: 4, gain: 3 }, { id: 7, type: "Low Cut" }], { master_out: -6, character_mode: 1.6, global_bypass: 1 }) }, T0 + 10);
    expect(again.acknowledge).toBeNull();
    const changed = applyFullState(first.state, { params: params([{ id: 4, gain: 3.01 }, { id: 7, type: "Low Cut" }], { master_out: -6, character_mode: 2, global_bypass: 1 }) }, T0 + 20);
    expect(changed.acknowledge).toBe(2);
    expect(changed.firstHydration).toBe(false);
  });

  it.each([["a number", 42], ["null", null], ["text", "state"], ["a list", [1, 2]]])("ignores %s", (_case, data) => {
    const s = initialState();
    expect(applyFullState(s, data, T0)).toEqual({ state: s, acknowledge: null, firstHydration: false });
  });

  it("takes the slot lists from a valid A/B state and puts the live bands on the active card", () => {
    const ab = JSON.stringify({
      version: 1,
      instancesA: [{ id: "master", name: "Kick", bands: [{ id: 1, gain: 9 }] }, { name: "", color: "x".repeat(65) }],
      instancesB: [{ id: "b_master", name: "Alt" }],
    });
    const s = hydrated([{ id: 3, gain: -2 }], { active_instance_id: 1, instance_count: 2 }, ab);
    expect(s.instancesA.map((c) => [c.id, c.name, c.color])).toEqual([["master", "Kick", "#00C8E8"], ["instance_2", "Instance 2", "#00C8E8"]]);
    expect(s.instancesA[0].bands.map((b) => b.gain)).toEqual([9]);
    expect(s.instancesA[1].bands.map((b) => b.id)).toEqual([3]);
    expect(s.currentInstanceId).toBe("instance_2");
    expect(s.instancesB.map((c) => c.name)).toEqual(["Alt"]);
  });

  it.each([
    ["wrong version", JSON.stringify({ version: 2, instancesA: [], instancesB: [] })],
    ["missing list", JSON.stringify({ version: 1, instancesA: [] })],
    ["not JSON", "{"],
    ["too long", JSON.stringify({ version: 1, instancesA: [], instancesB: [], pad: "x".repeat(2 * 1024 * 1024) })],
    ["an array", "[]"],
  ])("ignores an A/B state with %s", (_case, text) => {
    expect(parseAbState(text)).toBeNull();
  });

  it("keeps a fresh edit made before the first hydration against a stale snapshot", () => {
    let s = initialState();
    s = { ...s, instancesA: [{ ...s.instancesA[0], bands: [normaliseBand({ id: 2, gain: 1 })] }] };
    const edit = editBand(s, 2, { gain: 5 }, T0);
    expect(edit.writes).toEqual([{ kind: "param", id: "band2_gain", value: 5 }]);
    const stale = applyFullState(edit.state, { params: params([{ id: 2, gain: 1 }]) }, T0 + 800);
    expect(currentCard(stale.state)!.bands[0].gain).toBe(5);
    const late = applyFullState(edit.state, { params: params([{ id: 2, gain: 1 }]) }, T0 + ECHO_WINDOW_MS + 1);
    expect(currentCard(late.state)!.bands[0].gain).toBe(1);
  });
});

describe("the selected band across hydrations and switches", () => {
  it.each([
    ["keeps band 3 when it exists", [{ id: 2 }, { id: 3 }], 3],
    ["falls to the lowest band when 3 is missing", [{ id: 9 }, { id: 5 }], 5],
    ["keeps the default with no bands at all", [], 3],
  ])("first hydration %s", (_name, bands, expected) => {
    expect(hydrated(bands).selectedBandId).toBe(expected);
  });

  it("a deselected band stays deselected through refreshes, but a slot switch selects the first band", () => {
    const s = { ...hydrated([{ id: 4 }, { id: 6 }]), selectedBandId: 0 };
    const refreshed = applyFullState(s, { params: params([{ id: 4 }, { id: 6 }]), bandCount: 12, abStateJson: "" }, T0 + 5000).state;
    expect(refreshed.selectedBandId).toBe(0);
    const b = applyParameterUpdate({ ...refreshed, instancesB: refreshed.instancesA }, "active_slot", 1, T0 + 6000);
    expect(b.activeSlot).toBe("B");
    expect(b.selectedBandId).toBe(4);
  });
});

describe("single parameter updates", () => {
  it("ignores repeats and follows globals into the active card", () => {
    let s = hydrated([{ id: 1, gain: 2 }]);
    s = applyParameterUpdate(s, "master_out", 4, T0);
    expect([s.outputGain, currentCard(s)!.outputGain]).toEqual([4, 4]);
    expect(applyParameterUpdate(s, "master_out", 4, T0)).toBe(s);
    s = applyParameterUpdate(s, "ui_fft_resolution", 0, T0);
    s = applyParameterUpdate(s, "band1_routing", 7, T0);
    expect(s.settings.fftResolution).toBe("2048");
    expect(currentCard(s)!.bands[0].routing).toBe("Stereo");
    expect(applyParameterUpdate(s, "band13_gain", 3, T0).instancesA).toBe(s.instancesA);
  });

  it("adds a band that comes alive and removes one that parks", () => {
    let s = hydrated([{ id: 1, gain: 2 }]);
    s = applyParameterUpdate(s, "band6_bypass", 0, T0);
    expect(currentCard(s)!.bands.map((b) => b.id)).toEqual([1, 6]);
    s = applyParameterUpdate(s, "band6_bypass", 1, T0);
    expect(currentCard(s)!.bands.map((b) => b.id)).toEqual([1]);
  });

  it("inside a band's echo window updates only the shadow; after it, reports apply again", () => {
    const start = hydrated([{ id: 2, freq: 500 }]);
    const edited = editBand(start, 2, { freq: 800 }, T0).state;
    const echo = applyParameterUpdate(edited, "band2_freq", 650, T0 + 100);
    expect(currentCard(echo)!.bands[0].freq).toBe(800);
    expect(echo.shadowBands[1].freq).toBe(650);
    const after = applyParameterUpdate(echo, "band2_freq", 700, T0 + ECHO_WINDOW_MS + 1);
    expect(currentCard(after)!.bands[0].freq).toBe(700);
  });
});

describe("band edits", () => {
  const base = hydrated([{ id: 1, solo: true }, { id: 2, gain: 4, q: 2 }, { id: 3, solo: true }]);

  it("solos one band at a time", () => {
    const { state, writes } = editBand(base, 2, { solo: true }, T0);
    expect(writes).toEqual([
      { kind: "param", id: "band1_solo", value: 0 },
      { kind: "param", id: "band3_solo", value: 0 },
      { kind: "param", id: "band2_solo", value: 1 },
    ]);
    expect(currentCard(state)!.bands.map((b) => b.solo)).toEqual([false, true, false]);
  });

  it("sends what a switch to a cut forces", () => {
    const { writes } = editBand(base, 2, { type: "Hi Cut" }, T0);
    expect(writes).toEqual([
      { kind: "param", id: "band2_type", value: 4 },
      { kind: "param", id: "band2_gain", value: 0 },
      { kind: "param", id: "band2_q", value: 0.707 },
    ]);
  });

  it("parks a removed band with every field", () => {
    const { state, writes } = removeBand(base, 3, T0);
    expect(currentCard(state)!.bands.map((b) => b.id)).toEqual([1, 2]);
    expect(writes).toContainEqual({ kind: "param", id: "band3_freq", value: slotDefaultFreq(3) });
    expect(writes).toContainEqual({ kind: "param", id: "band3_bypass", value: 1 });
    expect(writes).toContainEqual({ kind: "sidechain", bandId: 3, source: "" });
    expect(writes).toHaveLength(15);
  });

  it("builds a whole instance as one parameter map", () => {
    const card = { ...currentCard(base)!, outputGain: -2, bypassed: true, characterMode: 1, gainScale: 150 };
    const { payload, state } = instancePayload(base, card, T0);
    expect(Object.keys(payload.parameters)).toHaveLength(12 * 14 + 4);
    expect(payload.parameters).toMatchObject({ master_out: -2, global_bypass: 1, character_mode: 1, gain_scale: 150, band2_gain: 4, band5_bypass: 1 });
    expect(Object.keys(payload.sidechainSources)).toHaveLength(12);
    expect(Object.keys(state.echoUntil).map(Number)).toEqual([1, 2, 3]);
    // Applied without a report back: the instance's globals are what the native side now holds.
    expect(state.lastReceived).toMatchObject({ master_out: -2, global_bypass: 1, character_mode: 1, gain_scale: 150 });
  });
});

describe("global controls", () => {
  it("sends nothing before hydration or for a value the native side just reported", () => {
    expect(setGlobalControl(initialState(), "outputGain", 3).send).toBeNull();
    const s = applyParameterUpdate(hydrated(), "master_out", 5, T0);
    const echo = setGlobalControl(s, "outputGain", 5.00005);
    expect(echo.send).toBeNull();
    expect(echo.state.lastReceived.master_out).toBeUndefined();
    expect(setGlobalControl(echo.state, "outputGain", 5).send).toEqual({ id: "master_out", value: 5 });
  });

  it("sends a return to the last reported value when the page's own writes came in between unechoed", () => {
    // The native side keeps quiet about values written inside the page's gesture: a knob dragged
    // from the hydrated 0 dB to +5.76 and double-clicked back must still send the 0.
    let s = hydrated([], { master_out: 0 });
    for (const v of [2.5, 5.76]) {
      const r = setGlobalControl(s, "outputGain", v);
      expect(r.send).toEqual({ id: "master_out", value: v });
      s = r.state;
    }
    const reset = setGlobalControl(s, "outputGain", 0);
    expect(reset.send).toEqual({ id: "master_out", value: 0 });
    expect(reset.state.outputGain).toBe(0);
    // And a host that moves it back to the hydrated value is shown, not taken for an echo.
    const back = applyParameterUpdate(s, "master_out", 0, T0);
    expect(back.outputGain).toBe(0);
    expect(currentCard(back)?.outputGain).toBe(0);
  });

  it("takes no report of an earlier own write that arrives after a newer one, but does take the host's", () => {
    // Three arrow-key presses, each its own gesture: the native side reported the second value
    // after the second gesture ended, and the report arrived after the third value had left.
    let s = hydrated([], { master_out: 0 });
    for (const [v, at] of [[0.48, T0], [0.96, T0 + 60], [1.44, T0 + 120]]) s = setGlobalControl(s, "outputGain", v, at).state;
    expect(applyParameterUpdate(s, "master_out", 0.96, T0 + 150).outputGain).toBe(1.44);
    // The native side's own grid: 1.44 reported as 1.4400001 is the latest write, taken.
    expect(applyParameterUpdate(s, "master_out", 1.4400001, T0 + 150).outputGain).toBeCloseTo(1.44, 6);
    // Host automation to a value the page never sent is shown at once.
    expect(applyParameterUpdate(s, "master_out", -3, T0 + 150).outputGain).toBe(-3);
    // After the echo window an old value is the host's again.
    expect(applyParameterUpdate(s, "master_out", 0.96, T0 + 60 + ECHO_WINDOW_MS).outputGain).toBe(0.96);
  });

  it.each([
    ["globalBypass", true, "global_bypass", 1],
    ["characterMode", 7, "character_mode", 2],
    ["activeSlot", "B", "active_slot", 1],
    ["fftResolution", "4096", "ui_fft_resolution", 1],
    ["ecoMode", true, "ui_eco_mode", 1],
    ["gainScale", 250, "gain_scale", 200],
  ] as const)("%s %j is sent as %s = %d", (control, value, id, sent) => {
    expect(setGlobalControl(hydrated(), control, value).send).toEqual({ id, value: sent });
  });
});

describe("local instance lists and track info", () => {
  it("names cards by the rules and takes the track name for a placeholder master", () => {
    const s = applyTrackInfo(initialState(), "  Bass Bus ", "");
    const next = applyLocalInstances(s, JSON.stringify({ instances: [{ id: "master", name: "Local Instance" }, { id: "x" }, { name: "Keys", bands: [{ id: 2, type: 3, routing: 3, slope: 4, gain: 1 }] }], activeInstanceIdx: 2 }));
    expect(next.instancesA.map((c) => [c.id, c.name, c.color])).toEqual([
      ["master", "Bass Bus", "#00f0ff"],
      ["x", "Channel 2", "#00f0ff"],
      ["instance_3", "Keys", "#00f0ff"],
    ]);
    expect(next.instancesA[2].bands[0]).toMatchObject({ type: "High Shelf", routing: "Left", slope: "Wall" });
    expect(next.currentInstanceId).toBe("instance_3");
    expect(applyLocalInstances(next, JSON.stringify({ instances: [{ id: "master", name: "Local Instance" }, { id: "x" }, { name: "Keys", bands: [{ id: 2, type: 3, routing: 3, slope: 4, gain: 1 }] }], activeInstanceIdx: 2 }))).toBe(next);
    expect(applyLocalInstances(next, "{oops")).toBe(next);
  });

  it("keeps the page's own gain scale on its card, takes the others', and puts the plug-in's polarity on every card", () => {
    let s = hydrated([], { gain_scale: 150, global_phase_invert: 1 });
    expect(currentCard(s)).toMatchObject({ gainScale: 150, phaseInvert: true });
    s = applyLocalInstances(s, { instances: [{ id: "master", gainScale: 100 }, { id: "inst-2", gainScale: 40 }], activeInstanceIdx: 0 });
    expect(s.instancesA.map((c) => [c.gainScale, c.phaseInvert])).toEqual([
      [150, true],
      [40, true],
    ]);
  });

  it("renames the first card everywhere, history included, and ignores repeats and blanks", () => {
    const s = applyTrackInfo(initialState(), "Vox", "#123456");
    expect([s.instancesA[0].name, s.instancesB[0].color, s.history.A.entries[0].instances[0].name]).toEqual(["Vox", "#123456", "Vox"]);
    expect(applyTrackInfo(s, " Vox ", "#123456")).toBe(s);
    expect(applyTrackInfo(s, "", "  ")).toBe(s);
    expect(applyTrackInfo(s, "", "#abcdef").instancesA[0].name).toBe("Vox");
  });

  it("gives the track name to the placeholder master card wherever it sits in a native list", () => {
    const s = applyTrackInfo(initialState(), "Vocals", "");
    const next = applyLocalInstances(s, { instances: [{ id: "inst-3", name: "Room" }, { id: "master", name: "VornelEQ" }, { id: "inst-2", name: "" }], activeInstanceIdx: 0 });
    expect(next.instancesA.map((c) => c.name)).toEqual(["Room", "Vocals", "Channel 3"]);
  });

  it.each([
    ["the master card moved behind another", ["room", "master", "choir"], ["Room", "Vox", "Choir"]],
    ["the master card first", ["master", "room"], ["Vox", "Room"]],
    ["no master card", ["room", "choir"], ["Vox", "Choir"]],
  ])("renames only the track's own card: %s", (_case, ids, names) => {
    const base = initialState();
    const card = (id: string) => ({ ...base.instancesA[0], id, name: id === "master" ? "Lead" : id[0].toUpperCase() + id.slice(1) });
    const s = applyTrackInfo({ ...base, instancesA: ids.map(card), instancesB: ids.map(card) }, "Vox", "");
    expect(s.instancesA.map((c) => c.name)).toEqual(names);
    expect(s.instancesB.map((c) => c.name)).toEqual(names);
  });
});

describe("engine stats", () => {
  it("merges keys, reads flags and numbers, and re-renders only for shown values", () => {
    const a = mergeEngineStats(INITIAL_ENGINE_STATS, { spectrumHz: 30, tier: "2", custom: { x: 1 }, editorFocused: 1 });
    expect(a.stats).toMatchObject({ spectrumHz: 30, tier: 2, custom: { x: 1 }, editorFocused: true, registrySize: 1 });
    expect(a.rerender).toBe(false);
    const b = mergeEngineStats(a.stats, { sampleRate: 48000, fftSize: null });
    expect(b.rerender).toBe(true);
    expect(b.stats.fftSize).toBeUndefined();
    expect(mergeEngineStats(b.stats, { sampleRate: 48000 }).rerender).toBe(false);
    expect(mergeEngineStats(b.stats, { editorFocused: 0 }).rerender).toBe(true);
  });
});
