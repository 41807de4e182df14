import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { gainScaleSession, snapScale, togglePhase } from "./headerGlobals";
import { hydrateFullState, updateUIParameter } from "../bridge/sync";
import { moveHistory } from "../actions/commands";
import { endAllGestures } from "../editing/actions";
import { pageState } from "../store/store";
import { currentCard, initialState } from "../store/state";
import { normaliseCard } from "../store/instances";
import { normaliseBand } from "../store/bands";
import { bandToParams, parkedParams } from "../store/params";

type W = Record<string, unknown>;
const w = window as unknown as W;

/** Every bridge call the page makes, in order, as [name, ...arguments]. */
let calls: unknown[][] = [];

function params(globals: Record<string, number> = {}): Record<string, number> {
  const out: Record<string, number> = { global_bypass: 0, active_slot: 0, active_instance_id: 0, instance_count: 1, master_out: 0, gain_scale: 100, character_mode: 0, global_phase_invert: 0, ui_fft_resolution: 2, ui_eco_mode: 0, ui_show_fps: 0, ...globals };
  for (let n = 1; n <= 12; n++) Object.assign(out, parkedParams(n));
  Object.assign(out, bandToParams(normaliseBand({ id: 3, type: "Peak", freq: 1000, gain: 6, q: 1 })));
  return out;
}

beforeEach(() => {
  calls = [];
  w.VSTBridge = new Proxy({}, { get: (_t, name) => (typeof name === "string" ? (...args: unknown[]) => void calls.push([name, ...args]) : undefined) });
  pageState.value = initialState();
  hydrateFullState({ params: params(), bandCount: 12, abStateJson: "" });
  calls = [];
});

afterEach(() => {
  endAllGestures();
  delete w.VSTBridge;
  pageState.value = initialState();
});

/** The calls about one parameter: gestures and writes, as short text. */
const about = (id: string) =>
  calls.flatMap((c) => {
    const [name, ...args] = c;
    if ((name === "beginParameterGesture" || name === "endParameterGesture") && args[0] === id) return [`${name === "beginParameterGesture" ? "begin" : "end"}`];
    if (name === "setParameter" && args[0] === id) return [`set ${args[1]}`];
    if (name === "applyLocalInstanceState") {
      const value = (args[2] as { parameters: Record<string, number> }).parameters[id];
      return value === undefined ? [] : [`apply ${value}`];
    }
    return [];
  });

const labels = () => pageState.peek().history.A.entries.map((e) => e.label);

/** The session as the control runs it for one interaction: begin, values, end. */
function interact(...values: number[]): void {
  gainScaleSession.begin();
  for (const v of values) gainScaleSession.change(v);
  gainScaleSession.end();
}

describe("gain scale", () => {
  it("is one gesture and one history entry per interaction, on the parameter's grid", () => {
    interact(120.04, 137.5, 150);
    expect(about("gain_scale")).toEqual(["begin", "set 120", "set 137.5", "set 150", "end"]);
    expect(pageState.peek().gainScale).toBe(150);
    expect(currentCard(pageState.peek())!.gainScale).toBe(150);
    expect(labels()).toEqual(["Native state", "Adjust gain scale"]);
  });

  it("a reset back to the hydrated 100 % still goes out (the native side does not echo gesture writes)", () => {
    interact(150);
    calls = [];
    interact(100);
    expect(about("gain_scale")).toEqual(["begin", "set 100", "end"]);
    expect(labels()).toEqual(["Native state", "Adjust gain scale", "Adjust gain scale"]);
  });

  it.each([
    [123.456, true, 123.5],
    [123.456, false, 123],
    [-3, false, 0],
    [250, true, 200],
  ])("snaps %s (fine %s) to %s", (value, fine, expected) => {
    expect(snapScale(value, fine)).toBe(expected);
  });

  it("follows the native side, on the store and the current card", () => {
    updateUIParameter("gain_scale", 80);
    expect(pageState.peek().gainScale).toBe(80);
    expect(currentCard(pageState.peek())!.gainScale).toBe(80);
    expect(calls.filter((c) => c[0] === "setParameter")).toEqual([]);
  });
});

describe("polarity", () => {
  it("each click is one gesture-wrapped write and one entry, back and forth", () => {
    togglePhase();
    expect(about("global_phase_invert")).toEqual(["begin", "set 1", "end"]);
    expect(pageState.peek().phaseInvert).toBe(true);
    togglePhase();
    expect(about("global_phase_invert")).toEqual(["begin", "set 1", "end", "begin", "set 0", "end"]);
    expect(pageState.peek().phaseInvert).toBe(false);
    expect(labels()).toEqual(["Native state", "Invert phase", "Normal phase"]);
  });

  it("is carried by every local card of both slots", () => {
    pageState.value = { ...pageState.peek(), instancesB: [normaliseCard({ id: "b" }, { id: "b", name: "B", color: "#fff" })] };
    togglePhase();
    const s = pageState.peek();
    expect([...s.instancesA, ...s.instancesB].map((c) => c.phaseInvert)).toEqual([true, true]);
  });

  it("follows the native side by single update", () => {
    updateUIParameter("global_phase_invert", 1);
    expect(pageState.peek().phaseInvert).toBe(true);
    expect(currentCard(pageState.peek())!.phaseInvert).toBe(true);
    expect(calls.filter((c) => c[0] === "setParameter")).toEqual([]);
  });

  it("follows a full state in which only the polarity changed", () => {
    hydrateFullState({ params: params({ global_phase_invert: 1 }), bandCount: 12, abStateJson: "" });
    expect(pageState.peek().phaseInvert).toBe(true);
    expect(currentCard(pageState.peek())!.phaseInvert).toBe(true);
  });
});

describe("undo and redo", () => {
  it("restore both values and send them again", () => {
    interact(150);
    togglePhase();
    expect(labels()).toEqual(["Native state", "Adjust gain scale", "Invert phase"]);
    calls = [];

    const step = (move: "undo" | "redo", scale: number, inverted: boolean, sent: { scale: string[]; phase: string[] }) => {
      calls = [];
      expect(moveHistory(move)).toBe(true);
      const s = pageState.peek();
      expect([s.gainScale, currentCard(s)!.gainScale, s.phaseInvert]).toEqual([scale, scale, inverted]);
      expect({ scale: about("gain_scale"), phase: about("global_phase_invert") }).toEqual(sent);
    };
    step("undo", 150, false, { scale: ["apply 150"], phase: ["set 0"] });
    step("undo", 100, false, { scale: ["apply 100"], phase: [] });
    step("redo", 150, false, { scale: ["apply 150"], phase: [] });
    step("redo", 150, true, { scale: ["apply 150"], phase: ["set 1"] });

    // After an undo, setting the undone value again is an edit, not an echo.
    step("undo", 150, false, { scale: ["apply 150"], phase: ["set 0"] });
    step("undo", 100, false, { scale: ["apply 100"], phase: [] });
    calls = [];
    interact(150);
    expect(about("gain_scale")).toEqual(["begin", "set 150", "end"]);
  });

  it("a band edit's undo leaves the polarity alone", () => {
    togglePhase();
    interact(120);
    calls = [];
    moveHistory("undo");
    expect(about("global_phase_invert")).toEqual([]);
    expect(pageState.peek().phaseInvert).toBe(true);
  });
});

describe("while a peer is the current instance", () => {
  it("neither control writes anything", () => {
    const peer = normaliseCard({ id: "remote_p1", gainScale: 50 }, { id: "remote_p1", name: "Peer", color: "#fff" });
    pageState.value = { ...pageState.peek(), peers: [peer], currentInstanceId: "remote_p1" };
    interact(150);
    togglePhase();
    expect(calls.filter((c) => c[0] === "setParameter" || c[0] === "setRemoteParameter" || c[0] === "setRemoteParametersBatch")).toEqual([]);
    expect(pageState.peek().gainScale).toBe(100);
    expect(pageState.peek().phaseInvert).toBe(false);
  });
});
