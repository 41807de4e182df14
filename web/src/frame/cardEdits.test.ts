import { describe, expect, it } from "vitest";
import { cardTarget, duplicateFields, peerBandParams, showCard, withCurrentCardBands } from "./cardEdits";
import { initialState, type PageState } from "../store/state";
import { normaliseBand, slotDefaultFreq } from "../store/bands";
import { initialMasterCard } from "../store/instances";

const bell = (id: number, freq: number) => normaliseBand({ id, type: "Peak", freq, gain: 2, q: 1 });

describe("duplicating a band", () => {
  it.each([
    ["1 kHz goes to 1.5 kHz", 1000, 1500],
    ["80 Hz goes to 120 Hz", 80, 120],
    ["15 kHz is held at 20 kHz", 15000, 20000],
    ["20 kHz stays at 20 kHz", 20000, 20000],
  ])("%s", (_name, freq, expected) => {
    const fields = duplicateFields({ ...bell(4, freq), solo: true });
    expect(fields.freq).toBeCloseTo(expected, 9);
    expect(fields).not.toHaveProperty("id");
    expect([fields.type, fields.gain, fields.q, fields.solo]).toEqual(["Peak", 2, 1, false]);
  });
});

describe("a band list sent to a peer", () => {
  it("sets the listed slots and parks every other one", () => {
    const p = peerBandParams([bell(2, 440), bell(11, 5000)]);
    expect([p.band2_freq, p.band2_gain, p.band11_freq]).toEqual([440, 2, 5000]);
    // A parked slot: its default frequency, 0 dB, bypassed.
    expect([p.band1_freq, p.band1_gain, p.band1_bypass]).toEqual([slotDefaultFreq(1), 0, 1]);
    expect(Object.keys(p).filter((k) => k.endsWith("_freq"))).toHaveLength(12);
  });
});

describe("cards of the combined list", () => {
  const card = (id: string) => ({ ...initialMasterCard(), id, name: id });
  const peer = (id: string) => ({ ...initialMasterCard(), id, name: id, isCollisionReference: true });
  const s: PageState = { ...initialState(), instancesA: [card("master"), { ...card("c2"), outputGain: -4, bands: [bell(5, 100)] }], peers: [peer("remote_9")], currentInstanceId: "master" };

  it.each([
    ["next from the first local card", "master", "nextCard", "c2", 1],
    ["next from the last local card is the first peer", "c2", "nextCard", "remote_9", -1],
    ["next from the last peer wraps to the first card", "remote_9", "nextCard", "master", 0],
    ["previous from the first card wraps to the last peer", "master", "previousCard", "remote_9", -1],
    ["last", "master", "lastCard", "remote_9", -1],
    ["first from a peer", "remote_9", "firstCard", "master", 0],
  ] as const)("%s", (_name, from, action, to, localIndex) => {
    const target = cardTarget({ ...s, currentInstanceId: from }, action)!;
    expect([target.card.id, target.localIndex]).toEqual([to, localIndex]);
  });

  it("a move that lands where it started does nothing", () => {
    expect(cardTarget(s, "firstCard")).toBeNull();
  });

  it("a local card becomes the active one with its globals, and its first band is selected", () => {
    const next = showCard(s, cardTarget(s, "nextCard")!);
    expect([next.currentInstanceId, next.activeInstanceIndex, next.outputGain, next.selectedBandId]).toEqual(["c2", 1, -4, 5]);
  });

  it("pasting replaces only the current card's bands", () => {
    const next = withCurrentCardBands({ ...s, currentInstanceId: "c2" }, [bell(1, 60), bell(3, 900)]);
    expect(next.instancesA.map((c) => c.bands.map((b) => [b.id, b.freq]))).toEqual([[], [[1, 60], [3, 900]]]);
  });
});
