import { describe, expect, it } from "vitest";
import { applyBandChange, BAND_TYPES, normaliseBand, SLOPES, type Band } from "../store/bands";
import { initialState, type PageState } from "../store/state";
import { BAND_TYPE_ORDER, dynamicOnChange, dynEqFace, handlePoint, selectedBand, slopeButtonText, TYPE_ITEMS } from "./bandEdit";
import { ghostRoutingKey } from "./ghostRouting";

const band = (fields: Record<string, unknown>): Band => normaliseBand({ id: 3, type: "Peak", freq: 1000, gain: 3, q: 1, ...fields });

describe("Dyn EQ button", () => {
  it.each<[string, Band | undefined, string, string, boolean]>([
    ["no band", undefined, "SELECT", "Select a band to use Dynamic EQ", false],
    ["low cut", band({ type: "Low Cut" }), "CUT N/A", "Dynamic EQ is unavailable for Low Cut and Hi Cut bands", false],
    ["hi cut", band({ type: "Hi Cut" }), "CUT N/A", "Dynamic EQ is unavailable for Low Cut and Hi Cut bands", false],
    ["dynamic bell", band({ dynamic: { enabled: true } }), "ACTIVE", "Open Dynamic EQ controls", true],
    ["static shelf", band({ type: "Low Shelf" }), "OPEN", "Open Dynamic EQ controls", true],
  ])("%s", (_name, b, caption, title, available) => {
    expect(dynEqFace(b)).toEqual({ caption, title, available });
  });
});

describe("switching dynamic on", () => {
  it("keeps the band's own settings and leaves the spectral mode", () => {
    const old = band({ dynamic: { threshold: -40, range: -6, attack: 20, release: 300, isSpectralActive: true } });
    const after = applyBandChange(old, dynamicOnChange(old));
    expect(after.dynamic).toMatchObject({ enabled: true, threshold: -40, range: -6, attack: 20, release: 300, isSpectralActive: false });
  });

  it("gives a band without dynamic settings the defaults", () => {
    const old = band({});
    expect(applyBandChange(old, dynamicOnChange(old)).dynamic).toMatchObject({ enabled: true, threshold: -24, range: 0, attack: 5, release: 100, isSpectralActive: false });
  });
});

it.each(SLOPES.map((s, i) => [s, ["12dB", "24dB", "48dB", "96dB", "Wall"][i]]))("slope %s reads %s on its button", (slope, text) => {
  expect(slopeButtonText(slope)).toBe(text);
});

describe("the handle the pill follows", () => {
  // 632.46 Hz is the middle of 20 Hz - 20 kHz; 0 dB is the middle of the height and +30 dB sits
  // on the 10 px margin of a 100 px stage.
  const middle = Math.sqrt(20 * 20000);
  it.each<[string, Band, { x: number; y: number }]>([
    ["a flat bell in the middle", band({ freq: middle, gain: 0 }), { x: 500, y: 50 }],
    ["a bell at the top", band({ freq: 20, gain: 30 }), { x: 0, y: 10 }],
    ["a cut at the top end", band({ type: "Hi Cut", freq: 20000 }), { x: 1000, y: 50 }],
  ])("%s", (_name, b, expected) => {
    const p = handlePoint(b, 1000, 100);
    expect(p.x).toBeCloseTo(expected.x, 6);
    expect(p.y).toBeCloseTo(expected.y, 6);
  });
});

describe("selection", () => {
  const withBands = (bands: Band[], selectedBandId: number, hydrated = true): PageState => {
    const s = initialState();
    return { ...s, hydrated, selectedBandId, instancesA: [{ ...s.instancesA[0], bands }] };
  };

  it.each<[string, PageState, number | undefined, string]>([
    ["a live band", withBands([band({ id: 2 }), band({ id: 3, routing: "Mid" })], 3), 3, "3:Mid"],
    ["nothing selected", withBands([band({ id: 2 })], 0), undefined, "none"],
    ["a selected id with no band", withBands([band({ id: 2 })], 5), undefined, "none"],
    ["a parked slot", withBands([normaliseBand({ id: 1, type: "Peak", freq: 20, gain: 0, q: 0.707, bypass: true })], 1), undefined, "none"],
  ])("%s", (_name, s, id, key) => {
    expect(selectedBand(s)?.id).toBe(id);
    expect(ghostRoutingKey(s)).toBe(key);
  });
});

describe("the band type lists' order", () => {
  it("is the bell first, then low to high, with every type once", () => {
    expect(BAND_TYPE_ORDER).toEqual(["Peak", "Low Cut", "Low Shelf", "High Shelf", "Hi Cut"]);
    expect([...BAND_TYPE_ORDER].sort()).toEqual([...BAND_TYPES].sort());
  });

  it("is the menus' order, the bell shown as Bell", () => {
    expect(TYPE_ITEMS).toEqual([
      { value: "Peak", label: "Bell" },
      { value: "Low Cut", label: "Low Cut" },
      { value: "Low Shelf", label: "Low Shelf" },
      { value: "High Shelf", label: "High Shelf" },
      { value: "Hi Cut", label: "Hi Cut" },
    ]);
  });
});
