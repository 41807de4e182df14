import { describe, expect, it } from "vitest";
import type { Band, DynamicSettings } from "../store/bands";
import { normaliseFactoryBands } from "./normalise";

const DYNAMIC_OFF: DynamicSettings = {
  enabled: false,
  auto: false,
  threshold: -24,
  range: 0,
  attack: 5,
  release: 100,
  isTraditionalActive: false,
  isSpectralActive: false,
  spectralDensity: 0,
  spectralTilt: false,
  sidechainSource: "",
};

// The expected band spelled out in full: a factory Peak with every field at its plain value.
function expected(over: Partial<Omit<Band, "dynamic">> & { dynamic?: Partial<DynamicSettings> } = {}): Band {
  const { dynamic, ...rest } = over;
  return { id: 1, type: "Peak", freq: 1000, gain: 0, q: 0.98, slope: "24 dB/oct", solo: false, bypass: false, routing: "Stereo", isActive: true, ...rest, dynamic: { ...DYNAMIC_OFF, ...dynamic } };
}

type Case = [string, unknown[], Band[]];

function runCases(cases: Case[]) {
  it.each(cases)("%s", (_name, raw, want) => {
    expect(normaliseFactoryBands(raw)).toEqual(want);
  });
}

describe("factory bands: the older flat dynamic fields", () => {
  runCases([
    ["become a record, missing values reading -24 / 0 / 5 / 100", [{ id: 1, type: "Peak", freq: 3000, gain: 0, q: 2, dynEnabled: true, dynRange: -4 }], [expected({ freq: 3000, q: 2, dynamic: { enabled: true, range: -4 } })]],
    [
      "are clamped like any dynamic record",
      [{ id: 2, type: "Peak", freq: 200, gain: 2, q: 1, dynEnabled: true, dynAuto: true, dynThreshold: -75, dynRange: -30, dynAttack: 0.2, dynRelease: 4000 }],
      [expected({ id: 2, freq: 200, gain: 2, q: 1, dynamic: { enabled: true, auto: true, threshold: -60, range: -24, attack: 1, release: 1000 } })],
    ],
    ["switched off still make a record of defaults", [{ type: "High Shelf", freq: 9000, gain: 2, q: 0.707, dynEnabled: false, dynAuto: false }], [expected({ type: "High Shelf", freq: 9000, gain: 2, q: 0.707 })]],
    [
      "give way to a dynamic record written beside them",
      [{ type: "Peak", gain: 2, q: 1, dynamic: { enabled: false, threshold: -30 }, dynEnabled: true, dynRange: -6 }],
      [expected({ gain: 2, q: 1, dynamic: { threshold: -30 } })],
    ],
    ["never make a cut dynamic", [{ type: "Low Cut", freq: 80, dynEnabled: true, dynRange: -6 }], [expected({ type: "Low Cut", freq: 80, q: 0.707, dynamic: { range: -6 } })]],
  ]);
});

describe("factory bands: a bell that cannot move the sound is dropped", () => {
  runCases([
    ["0 dB without dynamics", [{ type: "Peak", freq: 500, gain: 0, q: 1 }], []],
    ["just under 0.01 dB either way", [{ type: "Peak", gain: 0.009 }, { id: 2, type: "Peak", gain: -0.009 }], []],
    ["0 dB with a dynamic record that is off", [{ type: "Peak", gain: 0, dynamic: { enabled: false, range: -6 } }], []],
    // An unreadable type and a missing gain are read first: what is left is a 0 dB bell.
    ["an unknown type at 0 dB", [{ type: "Bell", gain: 0 }], []],
    ["a bell without gain", [{ type: "Peak", freq: 400, q: 2 }], []],
    ["0.01 dB is kept", [{ type: "Peak", gain: 0.01, q: 1 }], [expected({ gain: 0.01, q: 1 })]],
    [
      "0 dB with dynamics on is kept",
      [{ type: "Peak", freq: 6500, gain: 0, q: 3, dynamic: { enabled: true, threshold: -26, range: -8, attack: 1, release: 50 } }],
      [expected({ freq: 6500, q: 3, dynamic: { enabled: true, threshold: -26, range: -8, attack: 1, release: 50 } })],
    ],
    [
      "shelves and cuts at 0 dB are kept",
      [{ id: 1, type: "Low Shelf", freq: 100, gain: 0, q: 0.707 }, { id: 2, type: "Hi Cut", freq: 8000 }],
      [expected({ type: "Low Shelf", freq: 100, q: 0.707 }), expected({ id: 2, type: "Hi Cut", freq: 8000, q: 0.707 })],
    ],
    ["a dropped band leaves its id free", [{ id: 1, type: "Peak", gain: 0 }, { id: 1, type: "Peak", freq: 200, gain: 3, q: 1 }], [expected({ freq: 200, gain: 3, q: 1 })]],
  ]);
});

describe("factory bands: defaults and ranges", () => {
  runCases([
    ["unknown type, routing and slope", [{ type: "Notch", gain: 3, q: 1, routing: "Centre", slope: "6 dB/oct" }], [expected({ gain: 3, q: 1 })]],
    [
      "frequency 16 kHz for a Hi Cut, else 1 kHz",
      [{ id: 1, type: "Hi Cut" }, { id: 2, type: "Low Cut" }, { id: 3, type: "High Shelf", gain: 1 }],
      [expected({ type: "Hi Cut", freq: 16000, q: 0.707 }), expected({ id: 2, type: "Low Cut", q: 0.707 }), expected({ id: 3, type: "High Shelf", gain: 1, q: 0.707 })],
    ],
    ["frequency clamped to 20 Hz - 20 kHz", [{ id: 1, gain: 1, freq: 5 }, { id: 2, gain: 1, freq: 25000 }], [expected({ gain: 1, freq: 20 }), expected({ id: 2, gain: 1, freq: 20000 })]],
    [
      "gain 0 on cuts, else clamped to ±30 dB",
      [{ id: 1, type: "Low Cut", freq: 100, gain: 6 }, { id: 2, gain: 45 }, { id: 3, type: "Low Shelf", gain: -40 }],
      [expected({ type: "Low Cut", freq: 100, q: 0.707 }), expected({ id: 2, gain: 30 }), expected({ id: 3, type: "Low Shelf", gain: -30, q: 0.707 })],
    ],
    [
      "q 0.98 for a Peak, 0.707 for shelves and always for cuts",
      [{ id: 1, gain: 2 }, { id: 2, type: "High Shelf", gain: 2 }, { id: 3, type: "Low Cut", q: 3 }, { id: 4, type: "Peak", gain: 2, q: "2" }],
      [expected({ gain: 2 }), expected({ id: 2, type: "High Shelf", gain: 2, q: 0.707 }), expected({ id: 3, type: "Low Cut", q: 0.707 }), expected({ id: 4, gain: 2 })],
    ],
    ["q clamped to 0.025 - 40", [{ id: 1, gain: 2, q: 0.001 }, { id: 2, gain: 2, q: 90 }], [expected({ gain: 2, q: 0.025 }), expected({ id: 2, gain: 2, q: 40 })]],
    [
      "solo, bypass and a parked flag are kept as written",
      [{ type: "Peak", gain: 2, q: 1, solo: true, bypass: true, isActive: false, routing: "Side" }],
      [expected({ gain: 2, q: 1, solo: true, bypass: true, isActive: false, routing: "Side" })],
    ],
  ]);

  it("reads no bands from something that is not a list, and skips entries that are not bands", () => {
    expect(normaliseFactoryBands({ 0: { type: "Peak", gain: 3 } })).toEqual([]);
    expect(normaliseFactoryBands(null)).toEqual([]);
    expect(normaliseFactoryBands([null, "Peak", 4, [], { id: 2, gain: 3 }])).toEqual([expected({ id: 2, gain: 3 })]);
  });
});

describe("factory bands: eight slots", () => {
  const gains = (bands: Band[]) => bands.map((b) => [b.id, b.gain]);

  it("clamps and rounds ids into 1-8 and sorts by id", () => {
    expect(gains(normaliseFactoryBands([{ id: 12, gain: 1 }, { id: 0, gain: 2 }, { id: 4.6, gain: 3 }, { id: "3", gain: 4 }]))).toEqual([[1, 2], [2, 4], [5, 3], [8, 1]]);
  });

  it("moves a repeated id to the lowest free slot, in list order", () => {
    // The second 3 takes the free 1, so the later 1 has to move on to 2.
    expect(gains(normaliseFactoryBands([{ id: 3, gain: 1 }, { id: 3, gain: 2 }, { id: 1, gain: 3 }]))).toEqual([[1, 2], [2, 3], [3, 1]]);
  });

  it("drops a band once all eight slots are taken", () => {
    const nine = Array.from({ length: 9 }, (_, i) => ({ id: 8, gain: i + 1 }));
    expect(gains(normaliseFactoryBands(nine))).toEqual([[1, 2], [2, 3], [3, 4], [4, 5], [5, 6], [6, 7], [7, 8], [8, 1]]);
  });
});
