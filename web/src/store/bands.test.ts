import { describe, expect, it } from "vitest";
import { applyBandChange, type BandChange, isLiveBand, matchesParkedPattern, normaliseBand, normaliseBandList, parkedBand, slotDefaultFreq, stripRemotePrefix } from "./bands";

describe("band normalisation", () => {
  it.each([
    ["unknown type", { type: "Notch" }, { type: "Peak", q: 4.05 }],
    ["unknown slope", { type: "Low Cut", slope: "6 dB/oct" }, { slope: "24 dB/oct" }],
    ["unknown routing", { routing: "Centre" }, { routing: "Stereo" }],
    ["id rounded", { id: 4.6 }, { id: 5 }],
    ["id below range", { id: -3 }, { id: 1 }],
    ["id above range", { id: 99 }, { id: 12 }],
    ["id not a number", { id: "7" }, { id: 1 }],
    ["frequency clamped", { freq: 5 }, { freq: 20 }],
    ["frequency NaN", { freq: NaN }, { freq: 1000 }],
    ["frequency infinite", { freq: Infinity }, { freq: 1000 }],
    ["gain clamped", { gain: -45 }, { gain: -30 }],
    ["gain as text", { gain: "6" }, { gain: 0 }],
    ["q for a shelf defaults to 0.707", { type: "Low Shelf", q: null }, { q: 0.707 }],
    ["q clamped", { q: 100 }, { q: 40 }],
    ["cut forces gain and q", { type: "Hi Cut", gain: 12, q: 3 }, { gain: 0, q: 0.707 }],
    ["isActive only false when false", { isActive: 0 }, { isActive: true }],
  ])("%s", (_case, input, expected) => {
    expect(normaliseBand(input)).toMatchObject(expected);
  });

  it.each([
    [{ threshold: -80, range: 40, attack: 0, release: 5000, spectralDensity: 2 }, { threshold: -60, range: 24, attack: 1, release: 1000, spectralDensity: 1 }],
    [{ threshold: NaN, range: "3", attack: Infinity, release: undefined }, { threshold: -24, range: 0, attack: 5, release: 100 }],
    [{ enabled: true, auto: 1 }, { enabled: true, auto: true }],
  ])("clamps and defaults the dynamic record %#", (dynamic, expected) => {
    expect(normaliseBand({ dynamic }).dynamic).toMatchObject(expected);
  });

  it("never lets a cut band be dynamic", () => {
    expect(normaliseBand({ type: "Low Cut", dynamic: { enabled: true } }).dynamic.enabled).toBe(false);
  });

  it.each([
    ["  remote_peer_7 ", "peer_7"],
    ["remote_remote_REMOTE_peer", "peer"],
    ["Remote_", ""],
    ["peer_remote_x", "peer_remote_x"],
    [42, ""],
  ])("strips every leading remote_ from the sidechain source %j", (source, expected) => {
    expect(stripRemotePrefix(source)).toBe(expected);
    expect(normaliseBand({ dynamic: { sidechainSource: source } }).dynamic.sidechainSource).toBe(expected);
  });

  it("moves taken ids to the lowest free slot, drops what has none and sorts by id", () => {
    // In list order: the second 3 takes the free 1, so the later 1 must move on to 2.
    const list = normaliseBandList([{ id: 3 }, { id: 3, freq: 200 }, { id: 1 }, null, "band", { id: 1, freq: 300 }]);
    expect(list.map((b) => [b.id, b.freq])).toEqual([[1, 200], [2, 1000], [3, 1000], [4, 300]]);
    const full = normaliseBandList(Array.from({ length: 14 }, (_, i) => ({ id: 1, freq: 100 + i })));
    expect(full.map((b) => b.id)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(full.at(-1)!.freq).toBe(111);
    expect(normaliseBandList({ 0: { id: 1 } })).toEqual([]);
  });
});

describe("slot default frequencies and parked slots", () => {
  it("steps logarithmically from 20 Hz to 20 kHz, slots 9-12 in between", () => {
    expect(slotDefaultFreq(1)).toBeCloseTo(20, 9);
    expect(slotDefaultFreq(8)).toBeCloseTo(20000, 6);
    expect(slotDefaultFreq(4)).toBeCloseTo(20 * Math.pow(1000, 3 / 7), 9);
    expect([9, 10, 11, 12].map(slotDefaultFreq)).toEqual([1, 4, 7, 10].map((k) => 20 * Math.pow(1000, k / 11)));
  });

  const parked = (slot: number, over: Record<string, unknown> = {}) => normaliseBand({ ...parkedBand(slot), isActive: true, ...over });
  it.each([
    ["the parked slot itself", {}, true],
    ["gain inside tolerance", { gain: 0.009 }, true],
    ["frequency inside tolerance", { freq: slotDefaultFreq(5) + 0.09 }, true],
    ["not bypassed", { bypass: false }, false],
    ["gain off", { gain: 0.02 }, false],
    ["frequency off", { freq: slotDefaultFreq(5) + 0.2 }, false],
    ["a shelf", { type: "Low Shelf" }, false],
    ["q off", { q: 0.72 }, false],
    ["other slope", { slope: "12 dB/oct" }, false],
    ["soloed", { solo: true }, false],
    ["routed", { routing: "Mid" }, false],
    ["dynamic", { dynamic: { enabled: true } }, false],
  ])("slot 5: %s -> parked %s", (_case, over, expected) => {
    const band = parked(5, over);
    expect(matchesParkedPattern(band)).toBe(expected);
    // A parked-looking band is never live, even when nobody said it was inactive.
    expect(isLiveBand(band)).toBe(!expected);
  });

  it("judges a band against its own slot's frequency", () => {
    expect(matchesParkedPattern(parked(5, { id: 6 }))).toBe(false);
  });
});

describe("band changes", () => {
  const peak = normaliseBand({ id: 2, type: "Peak", gain: 6, q: 2, dynamic: { enabled: true } });
  it.each([
    ["to a cut from a peak", peak, { type: "Low Cut" }, { gain: 0, q: 0.707, slope: "24 dB/oct", dynamic: expect.objectContaining({ enabled: false }) }],
    ["to a cut with a slope", peak, { type: "Hi Cut", slope: "48 dB/oct" }, { slope: "48 dB/oct" }],
    ["from a cut to a peak", normaliseBand({ type: "Low Cut" }), { type: "Peak" }, { q: 4.05 }],
    ["from a cut to a shelf", normaliseBand({ type: "Low Cut" }), { type: "High Shelf" }, { q: 0.707 }],
    ["from a cut with a q", normaliseBand({ type: "Low Cut" }), { type: "Peak", q: 1.5 }, { q: 1.5 }],
    ["gain beyond range", peak, { gain: 50 }, { gain: 30 }],
  ] as const)("%s", (_case, old, change, expected) => {
    expect(applyBandChange(old, change as BandChange)).toMatchObject(expected);
  });
});
