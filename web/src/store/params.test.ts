import { describe, expect, it } from "vitest";
import { BAND_TYPES, ROUTINGS, SLOPES, applyBandChange, normaliseBand, parkedBand, slotDefaultFreq } from "./bands";
import {
  bandChangeWrites,
  bandFromParams,
  bandListWrites,
  bandToParams,
  fftFromIndex,
  fftIndex,
  parseBandParamId,
  routingFromIndex,
  routingIndex,
  slopeFromIndex,
  slopeIndex,
  typeFromIndex,
  typeIndex,
} from "./params";

describe("index tables", () => {
  it.each([
    ["type", BAND_TYPES, typeIndex, typeFromIndex],
    ["slope", SLOPES, slopeIndex, slopeFromIndex],
    ["routing", ROUTINGS, routingIndex, routingFromIndex],
    ["fft", ["2048", "4096", "8192"], fftIndex, fftFromIndex],
  ] as const)("%s names survive a round trip through their numbers", (_name, names, toIndex, fromIndex) => {
    for (const name of names) expect((fromIndex as (v: unknown) => string)((toIndex as (v: unknown) => number)(name))).toBe(name);
  });

  it("uses the parameter's routing order, not the menu's", () => {
    expect(ROUTINGS.map(routingIndex)).toEqual([0, 3, 4, 1, 2]);
    expect([0, 1, 2, 3, 4].map(routingFromIndex)).toEqual(["Stereo", "Mid", "Side", "Left", "Right"]);
  });

  it.each([
    [typeFromIndex, [[0.4, "Low Cut"], [3.6, "Hi Cut"], [5, "Peak"], [-1, "Peak"], [NaN, "Peak"], ["1", "Peak"]]],
    [slopeFromIndex, [[4.2, "Wall"], [7, "24 dB/oct"], [null, "24 dB/oct"]]],
    [routingFromIndex, [[7, "Stereo"], [2.5, "Left"], [-0.4, "Stereo"]]],
    [fftFromIndex, [[0, "2048"], [1.4, "4096"], [3, "8192"], [undefined, "8192"]]],
  ] as const)("rounds numbers read back and falls back outside the table (%#)", (fromIndex, cases) => {
    for (const [value, name] of cases) expect((fromIndex as (v: unknown) => string)(value)).toBe(name);
  });

  it("sends unknown names as the defaults' indices", () => {
    expect([typeIndex("Notch"), slopeIndex("6 dB/oct"), routingIndex("Centre"), fftIndex("1024")]).toEqual([2, 1, 0, 2]);
  });
});

describe("band parameters", () => {
  const band = normaliseBand({
    id: 7,
    type: "High Shelf",
    freq: 4000,
    gain: -3.5,
    q: 0.9,
    slope: "Wall",
    solo: true,
    routing: "Left",
    dynamic: { enabled: true, auto: true, threshold: -30, range: -6, attack: 12, release: 250, sidechainSource: "remote_kick" },
  });

  it("writes all fourteen parameters and reads the same band back", () => {
    const params = bandToParams(band);
    expect(Object.keys(params)).toHaveLength(14);
    expect(params).toMatchObject({ band7_type: 3, band7_slope: 4, band7_routing: 3, band7_solo: 1, band7_bypass: 0, band7_dynamic_auto: 1 });
    expect(bandFromParams(params, 7, parkedBand(7), "kick")).toEqual(band);
  });

  it("sends an inactive band as bypassed", () => {
    expect(bandToParams({ ...band, isActive: false }).band7_bypass).toBe(1);
  });

  it("keeps the fallback's fields for missing or non-numeric parameters", () => {
    const read = bandFromParams({ band2_gain: 4, band2_freq: "x", band2_q: NaN }, 2, band);
    expect(read).toMatchObject({ id: 2, gain: 4, freq: 4000, q: 0.9, routing: "Left" });
  });

  it.each([
    ["band1_freq", { slot: 1, suffix: "_freq" }],
    ["band12_dynamic_release", { slot: 12, suffix: "_dynamic_release" }],
    ["band13_freq", null],
    ["band0_gain", null],
    ["band3_colour", null],
    ["master_out", null],
  ])("parses %s", (id, expected) => {
    expect(parseBandParamId(id)).toEqual(expected);
  });

  it("sends each changed field on its own, through the tables", () => {
    const change = { routing: "Left", isActive: false, dynamic: { threshold: -30, sidechainSource: "kick" } } as const;
    const writes = bandChangeWrites(applyBandChange(band, change), change);
    expect(writes).toEqual([
      { kind: "param", id: "band7_routing", value: 3 },
      { kind: "param", id: "band7_bypass", value: 1 },
      { kind: "param", id: "band7_dynamic_threshold", value: -30 },
      { kind: "sidechain", bandId: 7, source: "kick" },
    ]);
    expect(bandChangeWrites(band, { dynamic: {} }, false).map((w) => (w.kind === "param" ? w.id : "sidechain"))).toEqual([
      "band7_dynamic_enabled",
      "band7_dynamic_auto",
      "band7_dynamic_threshold",
      "band7_dynamic_range",
      "band7_dynamic_attack",
      "band7_dynamic_release",
      "sidechain",
    ]);
  });

  it.each([
    [12, 0],
    [3, 9],
  ])("a list of %i bands parks %i slots", (count, parkedCount) => {
    const bands = Array.from({ length: count }, (_, i) => normaliseBand({ id: i + 1, freq: 500, gain: 2 }));
    const writes = bandListWrites(bands);
    const parkedSlots = new Set<number>();
    for (const w of writes) {
      if (w.kind === "param" && w.id.endsWith("_freq")) {
        const slot = Number(/band(\d+)/.exec(w.id)![1]);
        if (w.value === slotDefaultFreq(slot)) parkedSlots.add(slot);
      }
    }
    expect(parkedSlots.size).toBe(parkedCount);
    expect(writes.filter((w) => w.kind === "param")).toHaveLength(12 * 14);
  });
});
