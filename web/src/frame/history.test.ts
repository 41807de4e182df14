import { describe, expect, it } from "vitest";
import { addBandLabel, commitInteraction, describeDifference, HISTORY_LIMIT, pushEntry } from "./history";
import { initialMasterCard, type InstanceCard } from "../store/instances";
import { normaliseBand, type Band } from "../store/bands";
import type { SlotHistory } from "../store/state";

const bell = (id: number, extra: Partial<Band> = {}): Band => normaliseBand({ id, type: "Peak", freq: 1000, gain: 3, q: 1, ...extra });
const card = (bands: Band[], extra: Partial<InstanceCard> = {}): InstanceCard => ({ ...initialMasterCard(), bands, ...extra });
const start = (instances: InstanceCard[]): SlotHistory => ({ entries: [{ label: "Initial state", instances }], index: 0 });

describe("interaction descriptions name the first difference", () => {
  const base = [card([bell(1), bell(2)])];
  const withBand = (b: Band) => [card([bell(1), b])];
  it.each([
    ["output", [card([bell(1), bell(2)], { outputGain: -2 })], "Adjust output"],
    ["character", [card([bell(1), bell(2)], { characterMode: 2 })], "Change character"],
    ["gain scale", [card([bell(1), bell(2)], { gainScale: 150 })], "Adjust gain scale"],
    ["polarity inverted", [card([bell(1), bell(2)], { phaseInvert: true })], "Invert phase"],
    ["instance bypass", [card([bell(1), bell(2)], { bypassed: true })], "Bypass instance"],
    ["band count up", [card([bell(1), bell(2), bell(3)])], "Add band"],
    ["band count down", [card([bell(1)])], "Remove band"],
    ["new band at a position", [card([bell(1), bell(5)])], "Add band 5"],
    ["frequency", withBand(bell(2, { freq: 1200 })), "Move band 2"],
    ["q", withBand(bell(2, { q: 2 })), "Move band 2"],
    ["type", withBand(bell(2, { type: "Low Shelf", q: 1 })), "Change band 2 type"],
    ["slope", withBand(bell(2, { slope: "48 dB/oct" })), "Change band 2 slope"],
    ["routing", withBand(bell(2, { routing: "Mid" })), "Route band 2"],
    ["dynamic on", withBand(bell(2, { dynamic: { enabled: true } } as Partial<Band>)), "Enable dynamic on band 2"],
    ["dynamic setting", withBand(bell(2, { dynamic: { threshold: -12 } } as Partial<Band>)), "Adjust dynamic band 2"],
    ["band bypass", withBand(bell(2, { bypass: true })), "Bypass band 2"],
    ["solo only", withBand(bell(2, { solo: true })), "Edit"],
  ])("%s", (_name, after, expected) => {
    expect(describeDifference(base, after as InstanceCard[])).toBe(expected);
  });

  it("names a polarity change only when nothing else changed, and the way back as Normal phase", () => {
    const inverted = [card([bell(1), bell(2)], { phaseInvert: true })];
    expect(describeDifference(inverted, base)).toBe("Normal phase");
    // The polarity is on every card; a band move in the same step names the step.
    expect(describeDifference(base, [card([bell(1), bell(2, { freq: 1200 })], { phaseInvert: true })])).toBe("Move band 2");
  });

  it("an earlier card's change wins over a later band move", () => {
    const two = [card([bell(1)]), card([bell(1)], { id: "i2" })];
    const after = [card([bell(1, { freq: 50 })]), card([bell(1)], { id: "i2", outputGain: 3 })];
    expect(describeDifference(two, after)).toBe("Move band 1");
  });
});

describe("history entries", () => {
  const a = [card([bell(1)])];
  const b = [card([bell(1, { gain: 6 })])];
  const c = [card([bell(1, { gain: 9 })])];

  it("an interaction that changed nothing adds nothing", () => {
    const h = start(a);
    expect(commitInteraction(h, [card([bell(1)])])).toBe(h);
  });

  it("a push after an undo discards the redo entries", () => {
    let h = commitInteraction(commitInteraction(start(a), b), c);
    expect(h.entries.map((e) => e.label)).toEqual(["Initial state", "Move band 1", "Move band 1"]);
    h = { ...h, index: 0 };
    h = pushEntry(h, [card([bell(1), bell(2)])], addBandLabel(999.6));
    expect(h.entries.map((e) => e.label)).toEqual(["Initial state", "Add band: 1000Hz"]);
    expect(h.index).toBe(1);
  });

  it("keeps at most the limit, dropping the oldest and keeping the index on the newest", () => {
    let h = start(a);
    for (let i = 1; i <= HISTORY_LIMIT + 5; i++) h = pushEntry(h, [card([bell(1, { gain: (i % 60) - 29.5 })])], `step ${i}`);
    expect(h.entries).toHaveLength(HISTORY_LIMIT);
    expect(h.index).toBe(HISTORY_LIMIT - 1);
    expect(h.entries[0].label).toBe("step 6");
    expect(h.entries[HISTORY_LIMIT - 1].label).toBe(`step ${HISTORY_LIMIT + 5}`);
  });
});
