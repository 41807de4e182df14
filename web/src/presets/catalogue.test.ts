import { describe, expect, it } from "vitest";
import { BAND_TYPES, ROUTINGS, SLOPES, type Band } from "../store/bands";
import { rawFactoryCatalogue } from "./catalogue";
import { factoryCatalogue, normaliseFactoryBands } from "./normalise";
import type { RawFactoryBand } from "./rawBand";

const presets = factoryCatalogue().presets;
const bandsOf = (name: string): readonly Band[] => {
  const preset = presets.find((p) => p.name === name);
  if (!preset) throw new Error(`no factory preset ${name}`);
  return preset.bands;
};
const allBands = presets.flatMap((p) => p.bands);
const isDynamicCut = (b: Band) => b.dynamic.enabled && b.dynamic.range < 0;

const off = { enabled: false };
const dynamicOn = (threshold: number, range: number, attack: number, release: number, auto?: boolean) => ({
  enabled: true,
  threshold,
  range,
  attack,
  release,
  ...(auto === undefined ? {} : { auto }),
});

describe("telling presets, band for band", () => {
  it.each<[string, object[]]>([
    ["Default Setting", []],
    [
      "Modern 808 Sub Bump",
      [
        { id: 1, type: "Low Cut", freq: 25, slope: "24 dB/oct", routing: "Stereo", dynamic: off },
        { id: 2, type: "Peak", freq: 45, gain: 4.5, q: 1.5, routing: "Stereo", dynamic: dynamicOn(-15, 2.5, 20, 150) },
        { id: 3, type: "Peak", freq: 150, gain: -3, q: 2, routing: "Stereo", dynamic: off },
        { id: 4, type: "Hi Cut", freq: 3000, slope: "12 dB/oct", routing: "Stereo", dynamic: off },
      ],
    ],
    [
      "Vocal Stack Width (M/S)",
      [
        { id: 1, type: "Low Cut", freq: 90, slope: "24 dB/oct", routing: "Stereo" },
        { id: 2, type: "Low Cut", freq: 150, slope: "12 dB/oct", routing: "Side" },
        { id: 3, type: "Peak", freq: 320, gain: -1, q: 1.4, routing: "Mid" },
        { id: 4, type: "High Shelf", freq: 8200, gain: 1.4, routing: "Side" },
      ],
    ],
    [
      "Smart Vocal Balance",
      [
        { id: 1, type: "Peak", freq: 260, gain: 0, q: 1.7, dynamic: dynamicOn(-23, -2.5, 14, 125, true) },
        { id: 2, type: "Peak", freq: 3200, gain: 0, q: 1.8, dynamic: dynamicOn(-24, -3, 5, 80, true) },
        { id: 3, type: "Peak", freq: 7200, gain: 0, q: 2.4, dynamic: dynamicOn(-26, -3.5, 2, 60, true) },
      ],
    ],
    [
      "Telephone",
      [
        { id: 1, type: "Low Cut", freq: 300, slope: "96 dB/oct" },
        { id: 2, type: "Hi Cut", freq: 3000, slope: "96 dB/oct" },
        { id: 3, type: "Peak", freq: 1000, gain: 6, q: 0.5 },
      ],
    ],
    ["Brickwall Low Guard", [{ id: 1, type: "Low Cut", freq: 30, slope: "Wall" }]],
    ["Brickwall High Guard", [{ id: 1, type: "Hi Cut", freq: 18000, slope: "Wall" }]],
    [
      "Side Cymbal Guard (M/S)",
      [
        { id: 1, type: "Peak", freq: 5200, gain: 0, q: 2.2, routing: "Side", dynamic: dynamicOn(-24, -3, 2, 75, true) },
        { id: 2, type: "High Shelf", freq: 10500, gain: 0, routing: "Side", dynamic: dynamicOn(-25, -2.4, 3, 95, true) },
      ],
    ],
    [
      "Mid/Side Mastering Space",
      [
        { id: 1, type: "Low Cut", freq: 30, slope: "48 dB/oct", routing: "Stereo" },
        { id: 2, type: "Low Shelf", freq: 100, gain: -1.5, routing: "Side" },
        { id: 3, type: "High Shelf", freq: 8000, gain: 2, routing: "Side" },
      ],
    ],
  ])("%s", (name, want) => {
    expect(bandsOf(name)).toMatchObject(want);
  });
});

describe("every factory preset as written", () => {
  const written = rawFactoryCatalogue().flatMap(([category, list]) => [...list].map(([name, bands]) => ({ category, name, bands })));

  // Read from whichever dynamic style the band was written in.
  const dynamicValues = (b: RawFactoryBand) =>
    b.dynamic
      ? { enabled: b.dynamic.enabled, values: [b.dynamic.threshold, b.dynamic.range, b.dynamic.attack, b.dynamic.release] }
      : { enabled: b.dynEnabled === true, values: [b.dynThreshold ?? -24, b.dynRange ?? 0, b.dynAttack ?? 5, b.dynRelease ?? 100] };

  it("uses both the dynamic record and the older flat fields", () => {
    const all = written.flatMap((p) => p.bands);
    expect(all.some((b) => b.dynamic && b.dynamic.enabled)).toBe(true);
    expect(all.some((b) => !b.dynamic && b.dynEnabled === true)).toBe(true);
  });

  it.each(written.map((p) => [p.name, p] as const))("%s stays inside every range with 1-6 bands", (name, { bands }) => {
    if (name === "Default Setting") expect(bands).toEqual([]);
    else expect(bands.length >= 1 && bands.length <= 6, `${bands.length} bands`).toBe(true);
    for (const b of bands) {
      expect(BAND_TYPES).toContain(b.type);
      expect(SLOPES).toContain(b.slope);
      expect(ROUTINGS).toContain(b.routing);
      expect(b.freq).toBeGreaterThanOrEqual(20);
      expect(b.freq).toBeLessThanOrEqual(20000);
      expect(Math.abs(b.gain)).toBeLessThanOrEqual(12);
      expect(b.q).toBeGreaterThanOrEqual(0.025);
      expect(b.q).toBeLessThanOrEqual(40);
      const { enabled, values: [threshold, range, attack, release] } = dynamicValues(b);
      if (b.type === "Low Cut" || b.type === "Hi Cut") {
        expect(enabled, "a cut cannot be dynamic").toBe(false);
        expect([b.gain, b.q]).toEqual([0, 0.707]);
      }
      expect(threshold).toBeGreaterThanOrEqual(-60);
      expect(threshold).toBeLessThanOrEqual(0);
      expect(Math.abs(range)).toBeLessThanOrEqual(24);
      expect(attack).toBeGreaterThanOrEqual(1);
      expect(attack).toBeLessThanOrEqual(100);
      expect(release).toBeGreaterThanOrEqual(10);
      expect(release).toBeLessThanOrEqual(1000);
    }
    // Nothing written is lost or moved on the way in: every band keeps its slot and values.
    const read = normaliseFactoryBands(bands);
    expect(read.map((b) => [b.id, b.type, b.freq, b.gain, b.q])).toEqual(bands.map((b) => [b.id, b.type, b.freq, b.gain, b.q]));
  });
});

describe("catalogue statistics", () => {
  it.each<[string, (b: Band) => boolean, number]>([
    ["bands", () => true, 512],
    ["Smart bands", (b) => b.dynamic.auto, 18],
    ["bands on Side", (b) => b.routing === "Side", 16],
    ["bands on Mid", (b) => b.routing === "Mid", 9],
    ["brickwall cuts", (b) => b.slope === "Wall", 2],
    ["bands with a sidechain source", (b) => b.dynamic.sidechainSource !== "", 0],
  ])("%s", (_what, counts, total) => {
    expect(allBands.filter(counts)).toHaveLength(total);
  });
});

describe("presets do what their names say", () => {
  const named = (pattern: RegExp) => presets.filter((p) => pattern.test(p.name));

  it("de-essers duck the sibilance range dynamically", () => {
    const deEssers = named(/de-esser|sibilance/i);
    expect(deEssers.map((p) => p.name)).toEqual(["De-Esser (Sibilance)", "Dynamic Sibilance Control", "Dynamic De-Esser"]);
    for (const p of deEssers) expect(p.bands.some((b) => isDynamicCut(b) && b.freq >= 4000 && b.freq <= 10000), p.name).toBe(true);
  });

  it.each(["Telephone", "Phone Filter", "AM Radio", "Old Radio"])("%s band-limits with a low and a high cut", (name) => {
    const bands = bandsOf(name);
    const low = bands.find((b) => b.type === "Low Cut");
    const high = bands.find((b) => b.type === "Hi Cut");
    expect(low && high && low.freq < high.freq).toBe(true);
  });

  it("the sub sonic filter is a low cut below 30 Hz", () => {
    expect(bandsOf("Sub Sonic Filter").some((b) => b.type === "Low Cut" && b.freq < 30)).toBe(true);
  });

  it.each<[RegExp, (bands: readonly Band[]) => boolean, number]>([
    [/\(M\/S\)/, (bands) => bands.some((b) => b.routing === "Mid" || b.routing === "Side"), 6],
    [/\(Dynamic\)/, (bands) => bands.some((b) => b.dynamic.enabled), 17],
    [/\(Regular\)/, (bands) => !bands.some((b) => b.dynamic.enabled), 8],
    [/\(Smart\)/, (bands) => bands.some((b) => b.dynamic.enabled && b.dynamic.auto), 2],
  ])("every %s preset", (pattern, holds, count) => {
    const found = named(pattern);
    expect(found).toHaveLength(count);
    expect(found.filter((p) => !holds(p.bands)).map((p) => p.name)).toEqual([]);
  });

  it.each(["Kick/808 Sidechain Space", "Sidechain 808 Pocket"])("%s ducks the low end on its own signal", (name) => {
    const ducking = bandsOf(name).filter(isDynamicCut);
    expect(ducking.length).toBeGreaterThan(0);
    for (const b of ducking) {
      expect(b.freq).toBeLessThan(150);
      expect(b.dynamic.sidechainSource).toBe("");
    }
  });
});

describe("the built catalogue", () => {
  it("is one shared, frozen copy", () => {
    expect(factoryCatalogue()).toBe(factoryCatalogue());
    const band = bandsOf("Telephone")[2] as Band;
    expect(() => {
      band.gain = 12;
    }).toThrow(TypeError);
    expect(() => {
      band.dynamic.enabled = true;
    }).toThrow(TypeError);
    expect(bandsOf("Telephone")[2]).toMatchObject({ gain: 6, dynamic: { enabled: false } });
  });
});
