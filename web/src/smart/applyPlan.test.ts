import { describe, expect, it } from "vitest";
import { normaliseBand, type Band } from "../store/bands";
import { planApply } from "./applyPlan";
import type { Suggestion } from "./propose";

const staticDyn = { enabled: false, auto: false, threshold: -24, range: 0, attack: 5, release: 100 };
const peak = (freq: number, gain: number, q = 1.2): Suggestion => ({ type: "Peak", freq, gain, q, dynamic: staticDyn, reason: "Broad tonal support" });
const lowCut: Suggestion = { type: "Low Cut", freq: 72, q: 0.707, gain: 0, slope: "24 dB/oct", dynamic: staticDyn, reason: "snare low-frequency cleanup" };
const dynamicCut: Suggestion = { type: "Peak", freq: 3000, gain: -1.2, q: 4.2, dynamic: { enabled: true, auto: true, threshold: -75, range: -31, attack: 0.2, release: 2000 }, reason: "Moving spectral buildup" };
const existing = (ids: number[]): Band[] => ids.map((id) => normaliseBand({ id, type: "Peak", freq: 100 * id, gain: 1, q: 1 }));

describe("Add", () => {
  it.each([
    ["an empty instance", [], [peak(200, 1), peak(2000, -1)], [1, 2], 0, undefined],
    ["slots 1, 2 and 4 in use", [1, 2, 4], [peak(200, 1), peak(2000, -1), lowCut], [3, 5, 6], 0, undefined],
    ["one slot free for three suggestions", [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], [peak(200, 1), peak(2000, -1), lowCut], [12], 2, undefined],
    ["all twelve slots in use", [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], [peak(200, 1)], [], 1, "no-slots"],
    ["nothing to apply", [1], [], [], 0, "missing-target"],
  ])("into %s", (_, used, suggestions, created, rejected, reason) => {
    const before = existing(used);
    const plan = planApply(before, suggestions, "blend");
    expect(plan.created).toEqual(created);
    expect(plan.rejected).toBe(rejected);
    expect(plan.reason).toBe(reason);
    // The bands that were there stay exactly as they were.
    for (const b of before) expect(plan.bands.find((x) => x.id === b.id)).toEqual(b);
    expect(plan.bands.map((b) => b.id)).toEqual([...used, ...created].sort((a, b) => a - b));
  });

  it("adds cuts with gain 0, bells with a 12 dB/oct slope default, and dynamic settings only when enabled", () => {
    const plan = planApply([], [lowCut, peak(500, 1.5, 0.9), dynamicCut], "blend");
    expect(plan.bands.map((b) => [b.type, b.freq, b.gain, b.q, b.slope, b.dynamic.enabled])).toEqual([
      ["Low Cut", 72, 0, 0.707, "24 dB/oct", false],
      ["Peak", 500, 1.5, 0.9, "12 dB/oct", false],
      ["Peak", 3000, -1.2, 4.2, "12 dB/oct", true],
    ]);
    expect(plan.bands[2].dynamic).toMatchObject({ auto: true, threshold: -60, range: -24, attack: 1, release: 1000, isSpectralActive: false });
  });
});

describe("Replace", () => {
  it("makes the suggestions bands 1, 2, ... and drops every band that was there", () => {
    const plan = planApply(existing([1, 5, 9, 12]), [lowCut, peak(300, -2), dynamicCut], "fresh");
    expect(plan.created).toEqual([1, 2, 3]);
    expect(plan.rejected).toBe(0);
    expect(plan.reason).toBeUndefined();
    expect(plan.bands.map((b) => [b.id, b.type, b.freq, b.gain])).toEqual([
      [1, "Low Cut", 72, 0],
      [2, "Peak", 300, -2],
      [3, "Peak", 3000, -1.2],
    ]);
  });

  it.each([
    ["a frequency below 20 Hz", { ...peak(8, 2) }, { freq: 20 }],
    ["a frequency above 20 kHz", { ...peak(26000, 2) }, { freq: 20000 }],
    ["a gain past +30 dB", { ...peak(1000, 44) }, { gain: 30 }],
    ["a q below 0.1", { ...peak(1000, 2, 0.03) }, { q: 0.1 }],
    ["a q above 18", { ...peak(1000, 2, 33) }, { q: 18 }],
    ["a cut with gain and q", { ...lowCut, gain: 5, q: 3 }, { gain: 0, q: 0.707 }],
    ["a shelf without a slope", { ...peak(60, -2), type: "Low Shelf" as const }, { slope: "24 dB/oct" }],
  ])("keeps %s inside what the engine takes", (_, suggestion, expected) => {
    expect(planApply([], [suggestion], "fresh").bands[0]).toMatchObject(expected);
  });

  it("clamps a dynamic band's settings as band normalisation does and turns spectral mode off", () => {
    const [band] = planApply([], [dynamicCut], "fresh").bands;
    expect(band.dynamic).toMatchObject({ enabled: true, auto: true, threshold: -60, range: -24, attack: 1, release: 1000, isSpectralActive: false });
    expect(band).toMatchObject({ solo: false, bypass: false, routing: "Stereo", isActive: true });
  });

  it("uses at most twelve suggestions", () => {
    const many = Array.from({ length: 15 }, (_, i) => peak(100 + 100 * i, 1));
    expect(planApply([], many, "fresh").created).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
  });
});
