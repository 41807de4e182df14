import { describe, expect, it } from "vitest";
import { BAND_LIMIT_TOAST, creationAllowed, edgeAt, newBandAt, type CreateInput } from "./createBand";
import { makeBand } from "../graph/testBands";
import type { Band } from "../store/bands";

// A 1000 x 500 stage: 1 kHz lies at x = 1000 × log10(50) / 3, +6 dB at y = 20 + 0.4 × 460.
const W = 1000;
const H = 500;
const X_1K = (1000 * Math.log10(50)) / 3;
const Y_PLUS_6 = 204;

function click(bands: Band[], extra: Partial<CreateInput> = {}): CreateInput {
  return { x: X_1K, y: Y_PLUS_6, width: W, height: H, bands, globalBypass: false, gainScale: 100, sampleRate: 96000, ...extra };
}

const bellAt1k = (fields: Parameters<typeof makeBand>[0] = {}) => makeBand({ id: 1, type: "Peak", freq: 1000, gain: 3, q: 1, bypass: false, ...fields });

describe("a click on empty graph", () => {
  // A bell adds exactly its scaled gain at its own frequency, so the new band's gain is
  // (target - drawn curve there) / (scale / 100).
  it.each<[string, Band[], Partial<CreateInput>, number]>([
    ["over a +3 dB bell at 1 kHz, clicked at +6 dB", [bellAt1k()], {}, 3],
    ["the same at a gain scale of 50 %: the bell draws +1.5", [bellAt1k()], { gainScale: 50 }, 9],
    ["the same at 200 %: the bell already draws +6", [bellAt1k()], { gainScale: 200 }, 0],
    ["on an empty graph", [], {}, 6],
    ["over a bell routed Mid, which the drawn curve leaves out", [bellAt1k({ routing: "Mid" })], {}, 6],
    ["over a bypassed bell", [bellAt1k({ bypass: true })], {}, 6],
    ["while the instance is bypassed (the curve is flat)", [bellAt1k()], { globalBypass: true }, 6],
    ["at +6 dB over a -27 dB bell: clamped to +30", [bellAt1k({ gain: -27 })], {}, 30],
    ["at a gain scale of 0: flat", [bellAt1k()], { gainScale: 0 }, 0],
  ])("%s makes a bell of %d dB", (_, bands, extra, gain) => {
    const result = newBandAt(click(bands, extra));
    expect(result.kind).toBe("band");
    if (result.kind !== "band") return;
    expect(result.fields.gain).toBeCloseTo(gain, 6);
    expect(result.fields).toMatchObject({ type: "Peak", q: 0.98, slope: "12 dB/oct", solo: false, bypass: false, routing: "Stereo" });
    expect(result.fields.freq).toBeCloseTo(1000, 6);
  });

  it.each([
    // Within 40 px of a side: a 96 dB/oct cut at the clicked frequency, gain untouched.
    [0, "Low Cut"],
    [40, "Low Cut"],
    [41, "Peak"],
    [959, "Peak"],
    [960, "Hi Cut"],
    [1000, "Hi Cut"],
  ])("at x %d makes a %s", (x, type) => {
    const result = newBandAt(click([], { x, y: 30 }));
    if (result.kind !== "band") throw new Error("no band");
    expect(result.fields.type).toBe(type);
    expect(result.fields.freq).toBeCloseTo(20 * Math.pow(1000, x / W), 6);
    if (type !== "Peak") {
      expect(result.fields).toMatchObject({ slope: "96 dB/oct", routing: "Stereo", solo: false, bypass: false });
      expect(result.fields.gain).toBeUndefined();
    }
  });

  it("makes nothing when twelve bands are live", () => {
    const twelve = Array.from({ length: 12 }, (_, i) => makeBand({ id: i + 1, freq: 100 * (i + 1), gain: 1, bypass: false }));
    expect(newBandAt(click(twelve))).toEqual({ kind: "limit" });
    expect(newBandAt(click(twelve.slice(1))).kind).toBe("band");
    expect(BAND_LIMIT_TOAST).toBe("Band limit reached — delete one to add more");
  });

  it.each([
    [10, "low"],
    [500, null],
    [990, "high"],
  ])("the edge at x %d is %s", (x, edge) => {
    expect(edgeAt(x, W)).toBe(edge);
  });
});

describe("creation guard", () => {
  const last = { at: 1000, x: 300, y: 200 };
  it.each([
    ["the first click", { at: 0, x: 0, y: 0, clickCount: 1 }, null, true],
    ["the second click of a double-click", { at: 5000, x: 0, y: 0, clickCount: 2 }, null, false],
    ["a click 259 ms after the last, 41 px away", { at: 1259, x: 341, y: 200, clickCount: 1 }, last, false],
    ["a click 260 ms after the last", { at: 1260, x: 300, y: 200, clickCount: 1 }, last, true],
    ["a click soon after but 42 px away", { at: 1100, x: 300, y: 242, clickCount: 1 }, last, true],
  ])("%s is allowed: %s", (_, press, previous, allowed) => {
    expect(creationAllowed(press, previous)).toBe(allowed);
  });
});
