import { describe, expect, it } from "vitest";
import { analogOctaveAttenuationDb, butterworthDb, highShelfDb, lowShelfDb, peakDb } from "./analogReference";
import { bandResponseDb, effectiveGain, type ModelContext, processingRate, responseDb } from "./response";
import { logFrequencies, makeBand } from "./testBands";
import type { Slope } from "../store/bands";

const FS = 96000;
const ctx: ModelContext = { sampleRate: FS, gainScale: 100 };
const at = (fs: number, gainScale = 100): ModelContext => ({ sampleRate: fs, gainScale });
const SWEEP = logFrequencies(97);
const CORNER_DB = -10 * Math.log10(2); // half the power

const SLOPE_POLES: [Slope, number][] = [
  ["12 dB/oct", 2],
  ["24 dB/oct", 4],
  ["48 dB/oct", 8],
  ["96 dB/oct", 16],
];

describe("processing rate", () => {
  it.each([
    [undefined, 96000],
    [null, 96000],
    ["88200", 96000],
    [NaN, 96000],
    [Infinity, 96000],
    [0, 96000],
    [40000, 96000],
    [44100, 44100],
    [40001, 40001],
    [88200, 88200],
    [96000, 96000],
    [192000, 192000],
  ])("statistic %j runs the model at %d Hz", (stat, rate) => {
    expect(processingRate(stat)).toBe(rate);
  });
});

describe("bells", () => {
  const gains = [-24, -12, -3, 0.5, 6, 12, 24];
  const qs = [0.1, 0.707, 2, 10, 40];
  const freqs = [30, 1000, 15000];
  const cases = gains.flatMap((g) => qs.flatMap((q) => freqs.map((f) => [g, q, f] as const)));

  it.each(cases)("a %d dB bell of q %f at %d Hz reaches its gain at its own frequency", (g, q, f) => {
    expect(bandResponseDb(makeBand({ type: "Peak", freq: f, gain: g, q }), f, ctx)).toBeCloseTo(g, 9);
  });

  it.each([
    [1000, 6, 1],
    [100, -12, 4.05],
    [8000, 9, 0.3],
    [19000, 15, 2],
    [25, -30, 12],
  ])("a bell at %d Hz, %d dB, q %f is the warped peaking prototype across the range", (f0, g, q) => {
    const band = makeBand({ type: "Peak", freq: f0, gain: g, q });
    for (const f of SWEEP) expect(bandResponseDb(band, f, ctx)).toBeCloseTo(peakDb(f, f0, g, q, FS), 7);
  });

  it.each([
    ["0", 0, 0.707],
    ["not a number", NaN, 0.707],
    ["below the range", 0.001, 0.025],
    ["above the range", 100, 40],
  ])("reads a q of %s as %f", (_case, q, read) => {
    const band = makeBand({ type: "Peak", freq: 2000, gain: 9, q });
    for (const f of [500, 1500, 1900, 2200, 5000]) expect(bandResponseDb(band, f, ctx)).toBeCloseTo(peakDb(f, 2000, 9, read, FS), 7);
  });

  it("clamps the band's frequency and the evaluated frequency to 20 Hz ... 20 kHz", () => {
    expect(bandResponseDb(makeBand({ freq: 30000, gain: 6, q: 2 }), 20000, ctx)).toBeCloseTo(6, 9);
    expect(bandResponseDb(makeBand({ freq: 5, gain: -9, q: 2 }), 20, ctx)).toBeCloseTo(-9, 9);
    const band = makeBand({ freq: 1000, gain: 12, q: 0.5 });
    expect(bandResponseDb(band, 3, ctx)).toBeCloseTo(peakDb(20, 1000, 12, 0.5, FS), 9);
    expect(bandResponseDb(band, 40000, ctx)).toBeCloseTo(peakDb(20000, 1000, 12, 0.5, FS), 9);
  });
});

describe("shelves", () => {
  const gains = [-18, -6, 3, 12, 24];
  const qs = [0.3, 0.707, 1.5, 4];
  const freqs = [80, 1000, 9000];
  const cases = (["Low Shelf", "High Shelf"] as const).flatMap((type) => gains.flatMap((g) => qs.flatMap((q) => freqs.map((f) => [type, g, q, f] as const))));

  // The cookbook shelf has |H| = A = 10^(g/40) at its corner whatever its q: half the gain in dB.
  it.each(cases)("a %s of %d dB, q %f at %d Hz is at half its gain at the corner", (type, g, q, f) => {
    expect(bandResponseDb(makeBand({ type, freq: f, gain: g, q }), f, ctx)).toBeCloseTo(g / 2, 9);
  });

  it.each([
    ["Low Shelf", 2000, 20, 12],
    ["Low Shelf", 2000, 20, -15],
    ["High Shelf", 200, 20000, 12],
    ["High Shelf", 200, 20000, -15],
  ] as const)("a %s at %d Hz reaches its full gain at the far end (%d Hz), %d dB", (type, f0, far, g) => {
    for (const q of [0.5, 0.707, 2]) expect(bandResponseDb(makeBand({ type, freq: f0, gain: g, q }), far, ctx)).toBeCloseTo(g, 2);
  });

  it.each([
    ["Low Shelf", 150, 9, 0.707],
    ["Low Shelf", 5000, -12, 2.5],
    ["High Shelf", 3000, 6, 0.5],
    ["High Shelf", 40, -20, 1],
  ] as const)("a %s at %d Hz, %d dB, q %f is the warped shelf prototype across the range", (type, f0, g, q) => {
    const band = makeBand({ type, freq: f0, gain: g, q });
    const expected = type === "Low Shelf" ? lowShelfDb : highShelfDb;
    for (const f of SWEEP) expect(bandResponseDb(band, f, ctx)).toBeCloseTo(expected(f, f0, g, q, FS), 7);
  });

  it("draws a shelf of q below 0.1 with q 0.1", () => {
    const band = makeBand({ type: "Low Shelf", freq: 500, gain: 10, q: 0.03 });
    for (const f of [100, 400, 700, 3000]) expect(bandResponseDb(band, f, ctx)).toBeCloseTo(lowShelfDb(f, 500, 10, 0.1, FS), 7);
  });
});

describe("cuts", () => {
  const corners = [50, 1000, 12000];
  const rates = [96000, 88200, 192000];
  const cases = (["Low Cut", "Hi Cut"] as const).flatMap((type) =>
    SLOPE_POLES.flatMap(([slope, poles]) => corners.flatMap((fc) => rates.map((fs) => [type, slope, poles, fc, fs] as const))),
  );

  it.each(cases)("a %s of %s (%d poles) at %d Hz (rate %d) is 3.01 dB down at its corner", (type, slope, _poles, fc, fs) => {
    expect(bandResponseDb(makeBand({ type, slope, freq: fc }), fc, at(fs))).toBeCloseTo(CORNER_DB, 7);
  });

  it.each(cases)("a %s of %s (%d poles) at %d Hz (rate %d) falls by the warped Butterworth figure one octave out", (type, slope, poles, fc, fs) => {
    const high = type === "Low Cut";
    const f = high ? fc / 2 : Math.min(2 * fc, 20000);
    // One octave of a 2n-pole Butterworth: |H|^2 = 1 / (1 + Omega^(2 x 2n)), Omega = 2 before warping.
    const expected = butterworthDb(f, fc, poles, high, fs);
    expect(bandResponseDb(makeBand({ type, slope, freq: fc }), f, at(fs))).toBeCloseTo(Math.max(-240, expected), 6);
  });

  it.each(SLOPE_POLES)("far below the rate, %s is the analog Butterworth octave (%d poles)", (slope, poles) => {
    // A high-pass at 100 Hz: the warp moves 50 Hz by under 3 parts per million, 0.0004 dB at 16 poles.
    const analog = -analogOctaveAttenuationDb(poles);
    expect(Math.abs(bandResponseDb(makeBand({ type: "Low Cut", slope, freq: 100 }), 50, ctx) - analog)).toBeLessThan(1e-3);
  });

  it("steepens a low-pass near the rate: an octave above 8 kHz at 96 kHz is the warped, not the analog figure", () => {
    // Omega = tan(pi 16000 / 96000) / tan(pi 8000 / 96000) = 2.1547 instead of 2.
    const omega = Math.tan(Math.PI / 6) / Math.tan(Math.PI / 12);
    expect(omega).toBeCloseTo(2.1547, 4);
    const drawn = bandResponseDb(makeBand({ type: "Hi Cut", slope: "12 dB/oct", freq: 8000 }), 16000, ctx);
    expect(drawn).toBeCloseTo(-10 * Math.log10(1 + omega ** 4), 9);
    expect(drawn).toBeLessThan(-analogOctaveAttenuationDb(2) - 1);
  });

  it.each(SLOPE_POLES.flatMap(([slope, poles]) => [["Low Cut", slope, poles, 300], ["Hi Cut", slope, poles, 2500]] as const))(
    "a %s of %s follows the warped Butterworth across the range, down to the floor",
    (type, slope, poles, fc) => {
      // Gain and q of a cut are ignored.
      const band = makeBand({ type, slope, freq: fc, gain: 18, q: 9 });
      for (const f of SWEEP) {
        const expected = Math.max(-240, butterworthDb(f, fc, poles, type === "Low Cut", FS));
        const drawn = bandResponseDb(band, f, ctx);
        // Deep in the stop band the sections' zeros sit next to the point: allow rounding there.
        if (expected > -100) expect(drawn).toBeCloseTo(expected, 6);
        else expect(Math.abs(drawn - expected)).toBeLessThan(0.01 * Math.abs(expected) + 1e-3);
      }
    },
  );

  it.each([
    ["Hi Cut", 999, 0],
    ["Hi Cut", 1000, 0],
    ["Hi Cut", 1001, -240],
    ["Hi Cut", 20000, -240],
    ["Low Cut", 20, -240],
    ["Low Cut", 999, -240],
    ["Low Cut", 1000, 0],
    ["Low Cut", 1001, 0],
  ] as const)("a %s \"Wall\" at 1 kHz reads %d Hz as %d dB", (type, f, expected) => {
    expect(bandResponseDb(makeBand({ type, slope: "Wall", freq: 1000 }), f, ctx)).toBe(expected);
  });
});

describe("gain scale, dynamic offsets and limits", () => {
  it.each([
    [0, 12, 0],
    [50, 12, 6],
    [100, 12, 12],
    [200, 12, 24],
    [200, -12, -24],
    [200, 30, 60],
    [200, -30, -60],
    [400, 30, 60],
  ])("gain scale %d %% draws a %d dB bell at %d dB", (scale, g, drawn) => {
    const band = makeBand({ type: "Peak", freq: 700, gain: g, q: 1.4 });
    expect(bandResponseDb(band, 700, at(FS, scale))).toBeCloseTo(drawn, 9);
    for (const f of [100, 650, 900, 8000]) expect(bandResponseDb(band, f, at(FS, scale))).toBeCloseTo(peakDb(f, 700, drawn, 1.4, FS), 7);
  });

  it("flattens every bell and shelf at gain scale 0", () => {
    const bands = [makeBand({ id: 1, type: "Peak", freq: 300, gain: 24, q: 3 }), makeBand({ id: 2, type: "Low Shelf", freq: 90, gain: -18 }), makeBand({ id: 3, type: "High Shelf", freq: 6000, gain: 12 })];
    for (const f of SWEEP) expect(responseDb(bands, f, at(FS, 0))).toBeCloseTo(0, 12);
  });

  it.each([
    [6, 100, -4, 2],
    [12, 50, 3, 9],
    [30, 200, 30, 84],
    [-30, 200, -30, -84],
    // The static gain is limited to +-60 before the offset moves it.
    [40, 200, 10, 70],
    [-50, 200, 20, -40],
    [12, 100, NaN, 12],
    [NaN, 100, 3, 3],
    [6, NaN, 0, 0],
  ])("gain %d at %d %% with offset %d dB is drawn at %d dB", (g, scale, offset, drawn) => {
    expect(effectiveGain(g, scale, offset)).toBeCloseTo(drawn, 12);
    expect(bandResponseDb(makeBand({ type: "Peak", freq: 1000, gain: g, q: 2 }), 1000, at(FS, scale), offset)).toBeCloseTo(drawn, 9);
  });

  it("moves a shelf by its offset too", () => {
    const band = makeBand({ type: "High Shelf", freq: 2000, gain: 6, q: 0.707 });
    for (const f of [500, 2000, 9000]) expect(bandResponseDb(band, f, ctx, -10)).toBeCloseTo(highShelfDb(f, 2000, -4, 0.707, FS), 7);
  });

  it("leaves cuts alone whatever offset is passed", () => {
    const band = makeBand({ type: "Low Cut", slope: "24 dB/oct", freq: 400 });
    expect(bandResponseDb(band, 400, ctx, 12)).toBeCloseTo(CORNER_DB, 9);
  });

  it("clamps the total to +84 and -240 dB", () => {
    const boosts = [makeBand({ id: 1, freq: 1000, gain: 30, q: 1 }), makeBand({ id: 2, freq: 1000, gain: 30, q: 1 })];
    expect(responseDb(boosts, 1000, at(FS, 200))).toBe(84);
    // Two 96 dB/oct low-passes at 20 kHz are far below the floor at 20 Hz, each and together.
    const cuts = [makeBand({ id: 1, type: "Low Cut", slope: "96 dB/oct", freq: 20000 }), makeBand({ id: 2, type: "Low Cut", slope: "96 dB/oct", freq: 20000 })];
    expect(bandResponseDb(cuts[0], 20, ctx)).toBe(-240);
    expect(responseDb(cuts, 20, ctx)).toBe(-240);
  });

  it("adds the bands' dB values and applies offsets by band id", () => {
    const bands = [makeBand({ id: 4, freq: 200, gain: 6, q: 1, dynamic: { enabled: true, range: -6 } }), makeBand({ id: 7, type: "High Shelf", freq: 4000, gain: -3, q: 0.8 })];
    const offsets = new Map([[4, -2]]);
    for (const f of [50, 200, 1000, 4000, 15000]) {
      const expected = peakDb(f, 200, 4, 1, FS) + highShelfDb(f, 4000, -3, 0.8, FS);
      expect(responseDb(bands, f, ctx, offsets)).toBeCloseTo(expected, 7);
    }
  });
});

describe("bands that do not sound", () => {
  it.each([
    ["bypassed bell", { type: "Peak", gain: 12, bypass: true }],
    ["inactive bell", { type: "Peak", gain: -12, isActive: false }],
    ["bypassed shelf", { type: "Low Shelf", gain: 9, bypass: true }],
    ["bypassed cut", { type: "Hi Cut", slope: "96 dB/oct", bypass: true }],
    ["inactive wall", { type: "Low Cut", slope: "Wall", isActive: false }],
  ] as const)("a %s contributes 0 dB everywhere", (_case, fields) => {
    const band = makeBand({ freq: 1000, q: 2, ...fields });
    for (const f of SWEEP) expect(bandResponseDb(band, f, ctx, 5)).toBe(0);
  });
});
