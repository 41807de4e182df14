import { describe, expect, it } from "vitest";
import { normaliseCard, type InstanceCard } from "../store/instances";
import { indexAfterMove, mergeSlotLists, moveInHistory, pasteSlot, singleMove } from "./slots";

const card = (id: string, name: string, freq: number, extra: Partial<InstanceCard> = {}): InstanceCard => ({
  ...normaliseCard({ id, name, bands: [{ id: 1, freq, gain: 2, type: "Peak" }] }, { id, name, color: "#00C8E8" }),
  ...extra,
});
const freqs = (list: InstanceCard[]) => list.map((c) => [c.id, c.name, c.bands[0]?.freq]);

describe("pasting a slot", () => {
  it("onto a slot of two keeps their names and ids and appends the third copied card", () => {
    const shown = [card("master", "Vocal", 100, { color: "#111111", mixerIndex: 0 }), card("inst-2", "Bass", 200, { mixerIndex: 1 })];
    const copied = [card("x1", "Kick", 1000, { outputGain: -3 }), card("x2", "Snare", 2000), card("x3", "Hat", 8000)];
    const out = pasteSlot(shown, copied);
    expect(freqs(out)).toEqual([
      ["master", "Vocal", 1000],
      ["inst-2", "Bass", 2000],
      ["x3", "Hat", 8000],
    ]);
    expect(out[0]).toMatchObject({ color: "#111111", mixerIndex: 0, outputGain: -3 });
    expect(out[1].mixerIndex).toBe(1);
  });

  it("matches by id before position", () => {
    const shown = [card("a", "A", 100), card("b", "B", 200)];
    const copied = [card("b", "B copy", 2000), card("a", "A copy", 1000)];
    expect(freqs(pasteSlot(shown, copied))).toEqual([
      ["a", "A", 1000],
      ["b", "B", 2000],
    ]);
  });

  it("does not share bands with the copy", () => {
    const copied = [card("a", "A", 100)];
    const out = pasteSlot([card("a", "A", 50)], copied);
    out[0].bands[0].freq = 999;
    expect(copied[0].bands[0].freq).toBe(100);
  });
});

describe("switching A/B merges the lists", () => {
  it("in the source's order: target cards by id, copies of the rest, then the target's extras", () => {
    const source = [card("m", "M", 100), card("s1", "S1", 200), card("s2", "S2", 300)];
    const target = [card("t9", "T9", 900), card("s2", "S2 in B", 3000), card("m", "M in B", 1000)];
    expect(freqs(mergeSlotLists(source, target))).toEqual([
      ["m", "M in B", 1000],
      ["s1", "S1", 200],
      ["s2", "S2 in B", 3000],
      ["t9", "T9", 900],
    ]);
  });
});

describe("reordering local cards", () => {
  const list = ["a", "b", "c", "d"].map((id) => ({ id }));
  it.each([
    ["first to last", ["b", "c", "d", "a"], { from: 0, to: 3 }],
    ["last to first", ["d", "a", "b", "c"], { from: 3, to: 0 }],
    ["one step", ["a", "c", "b", "d"], { from: 1, to: 2 }],
    ["two cards moved", ["b", "a", "d", "c"], null],
    ["no move", ["a", "b", "c", "d"], null],
    ["a card missing", ["a", "b", "c"], null],
    ["a card twice", ["a", "a", "c", "d"], null],
    ["a stranger", ["a", "b", "c", "x"], null],
  ])("%s", (_label, ids, expected) => {
    expect(singleMove(list, ids)).toEqual(expected);
  });

  it.each([
    // from, to, index before, index after
    [0, 3, 2, 1],
    [0, 3, 0, 3],
    [3, 0, 1, 2],
    [1, 2, 3, 3],
    [2, 1, 0, 0],
  ])("moving %i to %i takes the active index %i to %i", (from, to, before, after) => {
    expect(indexAfterMove(before, from, to)).toBe(after);
  });

  it("moves the same card in every history snapshot", () => {
    const h = { index: 1, entries: [{ label: "one", instances: [card("a", "A", 1), card("b", "B", 2)] }, { label: "two", instances: [card("a", "A", 3), card("b", "B", 4)] }] };
    const moved = moveInHistory(h, 0, 1);
    expect(moved.entries.map((e) => e.instances.map((c) => c.id))).toEqual([
      ["b", "a"],
      ["b", "a"],
    ]);
    expect(moved.index).toBe(1);
  });
});
