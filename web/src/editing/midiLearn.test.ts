import { describe, expect, it } from "vitest";
import {
  BAND_ROWS,
  GLOBAL_TARGETS,
  TEXT,
  initialMidiLearnState,
  mappedControllers,
  midiLearnStep,
  targetFor,
  type BridgeCall,
  type HasMethod,
  type MidiLearnEvent,
  type MidiLearnState,
} from "./midiLearn";

describe("learnable controls", () => {
  it.each([
    ["band1_freq", "Band 1 Frequency", "Freq", "midi-learn-band1-freq"],
    ["band3_gain", "Band 3 Gain", "Gain", "midi-learn-band3-gain"],
    ["band12_q", "Band 12 Q", "Q", "midi-learn-band12-q"],
    ["master_out", "Master Output", "Master Out", "midi-learn-master-out"],
    ["global_bypass", "Global Bypass", "Bypass", "midi-learn-global-bypass"],
  ])("%s is named %s, labelled %s, test id %s", (parameterId, name, label, testId) => {
    expect(targetFor(parameterId)).toEqual({ parameterId, name, label, testId });
  });

  it("offers twelve band rows 01…12 of Freq/Gain/Q and the two global controls, each once", () => {
    expect(BAND_ROWS.map((r) => r.label)).toEqual(["01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"]);
    for (const row of BAND_ROWS) expect(row.targets.map((t) => t.parameterId)).toEqual([`band${row.band}_freq`, `band${row.band}_gain`, `band${row.band}_q`]);
    const ids = [...BAND_ROWS.flatMap((r) => r.targets), ...GLOBAL_TARGETS].map((t) => t.parameterId);
    expect(ids).toHaveLength(12 * 3 + 2);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it.each(["band0_freq", "band13_gain", "band1_type", "", "master_out "])("%j is not learnable from this page", (id) => {
    expect(targetFor(id)).toBeUndefined();
  });
});

describe("counted texts", () => {
  it.each([
    [1, "This removes 1 saved controller mapping from VornelEQ. EQ settings and presets are unaffected.", "1 MIDI mapping cleared"],
    [2, "This removes 2 saved controller mappings from VornelEQ. EQ settings and presets are unaffected.", "2 MIDI mappings cleared"],
    [11, "This removes 11 saved controller mappings from VornelEQ. EQ settings and presets are unaffected.", "11 MIDI mappings cleared"],
    [128, "This removes 128 saved controller mappings from VornelEQ. EQ settings and presets are unaffected.", "128 MIDI mappings cleared"],
  ])("%i mapping(s)", (n, confirm, cleared) => {
    expect(TEXT.confirmMessage(n)).toBe(confirm);
    expect(TEXT.cleared(n)).toBe(cleared);
  });
});

describe("controller numbers of a mappings answer", () => {
  it.each<[string, unknown, number[] | null]>([
    ["an empty map", {}, []],
    ["keys in text order", { "74": "band1_gain", "7": "master_out", "10": "band2_q" }, [7, 10, 74]],
    ["the full range's ends", { "0": "band1_freq", "127": "global_bypass" }, [0, 127]],
    ["out-of-range and non-numeric keys dropped", { "128": "x", "-1": "x", "1.5": "x", abc: "x", "5": "band1_q" }, [5]],
    ["no answer (the call timed out)", undefined, null],
    ["null", null, null],
    ["an array", ["band1_freq"], null],
    ["a text", "74", null],
  ])("%s", (_case, answer, expected) => {
    expect(mappedControllers(answer)).toEqual(expected);
  });
});

// ---- Flow ----------------------------------------------------------------------------------------

const ALL_METHODS: HasMethod = () => true;
const without =
  (...missing: string[]): HasMethod =>
  (name) =>
    !missing.includes(name);

/** Runs events from the idle state, collecting every bridge call in order. */
function run(events: MidiLearnEvent[], has: HasMethod | HasMethod[] = ALL_METHODS): { state: MidiLearnState; calls: BridgeCall[] } {
  let state = initialMidiLearnState;
  const calls: BridgeCall[] = [];
  events.forEach((event, i) => {
    const step = midiLearnStep(state, event, Array.isArray(has) ? has[i] : has);
    state = step.state;
    calls.push(...step.calls);
  });
  return { state, calls };
}

const learn = (parameterId: string): MidiLearnEvent => ({ type: "learn", parameterId });
const learnState = (detail: unknown): MidiLearnEvent => ({ type: "learnState", detail });
const read = (answer: unknown): MidiLearnEvent => ({ type: "mappingsRead", answer });
const ESC: MidiLearnEvent = { type: "escape" };
const CLEAR: MidiLearnEvent = { type: "clearAll" };
const CONFIRM: MidiLearnEvent = { type: "confirmClear" };
const CLOSE: MidiLearnEvent = { type: "close" };
const start = (id: string): BridgeCall => ({ method: "startMidiLearn", args: [id] });
const STOP: BridgeCall = { method: "stopMidiLearn", args: [] };
const GET: BridgeCall = { method: "getMidiMappings", args: [] };
const clearCc = (cc: number): BridgeCall => ({ method: "clearMidiMapping", args: [cc] });

describe("learning", () => {
  it.each<[string, MidiLearnEvent[], HasMethod, BridgeCall[], string | null, number | null | undefined, string | null]>([
    ["a press arms the control and waits", [learn("band3_gain")], ALL_METHODS, [start("band3_gain")], "Move a hardware control", null, "band3_gain"],
    ["the native side reports it bound", [learn("band3_gain"), learnState({ active: false, result: "mapped" })], ALL_METHODS, [start("band3_gain")], "Band 3 Gain mapped", 2200, null],
    ["master out bound", [learn("master_out"), learnState({ active: false, result: "mapped" })], ALL_METHODS, [start("master_out")], "Master Output mapped", 2200, null],
    ["a listening echo changes nothing", [learn("band1_q"), learnState({ active: true, result: "listening" })], ALL_METHODS, [start("band1_q")], "Move a hardware control", null, "band1_q"],
    ["an empty event changes nothing", [learn("band1_q"), learnState({}), learnState(null), learnState("false")], ALL_METHODS, [start("band1_q")], "Move a hardware control", null, "band1_q"],
    ["a truthy-false active is not false", [learn("band1_q"), learnState({ active: 0 })], ALL_METHODS, [start("band1_q")], "Move a hardware control", null, "band1_q"],
    ["a second press retargets, and the mapped name is the second's", [learn("band1_freq"), learn("global_bypass"), learnState({ active: false })], ALL_METHODS, [start("band1_freq"), start("global_bypass")], "Global Bypass mapped", 2200, null],
    ["Escape cancels", [learn("band7_freq"), ESC], ALL_METHODS, [start("band7_freq"), STOP], "MIDI Learn cancelled", 1800, null],
    ["a stray state event after cancelling says nothing about mapping", [learn("band7_freq"), ESC, learnState({ active: false })], ALL_METHODS, [start("band7_freq"), STOP], "MIDI Learn cancelled", 1800, null],
    ["a state event with nothing armed is ignored", [learnState({ active: false, result: "mapped" })], ALL_METHODS, [], null, undefined, null],
    ["without startMidiLearn the host cannot learn", [learn("band2_gain")], without("startMidiLearn"), [], "MIDI Learn is unavailable in this host", 2600, null],
    ["closing while armed disarms", [learn("band4_q"), CLOSE], ALL_METHODS, [start("band4_q"), STOP], null, undefined, null],
    ["closing idle calls nothing", [CLOSE], ALL_METHODS, [], null, undefined, null],
    ["an unknown control arms nothing", [learn("band1_type")], ALL_METHODS, [], null, undefined, null],
  ])("%s", (_case, events, has, calls, text, ms, learning) => {
    const { state, calls: sent } = run(events, has);
    expect(sent).toEqual(calls);
    expect(state.notice?.text ?? null).toBe(text);
    if (ms !== undefined) expect(state.notice?.ms).toBe(ms);
    expect(state.learning?.parameterId ?? null).toBe(learning);
  });

  it("Escape is left to the page when nothing is armed or confirming, so it can close", () => {
    expect(midiLearnStep(initialMidiLearnState, ESC, ALL_METHODS).handled).toBe(false);
    const armed = midiLearnStep(initialMidiLearnState, learn("band1_freq"), ALL_METHODS).state;
    expect(midiLearnStep(armed, ESC, ALL_METHODS).handled).toBe(true);
  });
});

describe("clearing all mappings", () => {
  it.each<[string, MidiLearnEvent[], HasMethod | HasMethod[], BridgeCall[], string | null, number[] | null]>([
    ["two mappings ask first", [CLEAR, read({ "74": "band3_gain", "7": "master_out" })], ALL_METHODS, [GET], null, [7, 74]],
    ["confirmed, every controller is cleared", [CLEAR, read({ "74": "band3_gain", "7": "master_out" }), CONFIRM], ALL_METHODS, [GET, clearCc(7), clearCc(74)], "2 MIDI mappings cleared", null],
    ["one mapping, singular", [CLEAR, read({ "0": "band1_freq" }), CONFIRM], ALL_METHODS, [GET, clearCc(0)], "1 MIDI mapping cleared", null],
    ["none", [CLEAR, read({})], ALL_METHODS, [GET], "No MIDI mappings to clear", null],
    ["no answer", [CLEAR, read(undefined)], ALL_METHODS, [GET], "Could not read MIDI mappings", null],
    ["the read failed", [CLEAR, { type: "mappingsRead", answer: { "1": "x" }, failed: true }], ALL_METHODS, [GET], "Could not read MIDI mappings", null],
    ["no getMidiMappings", [CLEAR], without("getMidiMappings"), [], "MIDI mapping controls are unavailable in this host", null],
    ["no clearMidiMapping", [CLEAR], without("clearMidiMapping"), [], "MIDI mapping controls are unavailable in this host", null],
    ["clearMidiMapping gone by the time of confirming", [CLEAR, read({ "9": "band1_q" }), CONFIRM], [ALL_METHODS, ALL_METHODS, without("clearMidiMapping")], [GET], "MIDI mapping controls became unavailable", null],
    ["cancelled confirmation clears nothing", [CLEAR, read({ "9": "band1_q" }), { type: "dismissConfirm" }, CONFIRM], ALL_METHODS, [GET], null, null],
    ["Escape dismisses the confirmation", [CLEAR, read({ "9": "band1_q" }), ESC, CONFIRM], ALL_METHODS, [GET], null, null],
    ["a second press while reading asks once", [CLEAR, CLEAR, read({ "9": "band1_q" })], ALL_METHODS, [GET], null, [9]],
    ["an answer arriving after the page closed is dropped", [CLEAR, CLOSE, read({ "9": "band1_q" }), CONFIRM], ALL_METHODS, [GET], null, null],
    ["an armed control is disarmed before reading", [learn("band2_q"), CLEAR, read({})], ALL_METHODS, [start("band2_q"), STOP, GET], "No MIDI mappings to clear", null],
  ])("%s", (_case, events, has, calls, text, confirming) => {
    const { state, calls: sent } = run(events, has);
    expect(sent).toEqual(calls);
    expect(state.notice?.text ?? null).toBe(text);
    expect(state.confirming).toEqual(confirming);
    expect(state.learning).toBeNull();
  });
});

describe("notice lifetime", () => {
  it("an expiry clears only the notice it was set for", () => {
    const first = run([learn("band1_freq"), learnState({ active: false })]).state;
    const staleSerial = first.notice!.serial;
    const second = midiLearnStep(first, learn("band2_freq"), ALL_METHODS).state;
    const afterStale = midiLearnStep(second, { type: "noticeExpired", serial: staleSerial }, ALL_METHODS).state;
    expect(afterStale.notice?.text).toBe("Move a hardware control");
    const afterOwn = midiLearnStep(afterStale, { type: "noticeExpired", serial: second.notice!.serial }, ALL_METHODS).state;
    expect(afterOwn.notice).toBeNull();
  });
});
