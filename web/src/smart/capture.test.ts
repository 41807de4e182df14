import { describe, expect, it } from "vitest";
import { MAX_FRAMES, accumulate, createCapture, readGrid } from "./capture";
import { BINS, frame, pink, seeded } from "./testSpectra";

const flat = (value: number, n = BINS) => new Float32Array(n).fill(value);

describe("reading a frame onto the grid", () => {
  it("interpolates the bins linearly at k x (n - 1) / 63", () => {
    // Bin i holds i/127, so point k reads k/63 exactly: -90 + 90 k / 63 dB.
    const ramp = Float32Array.from({ length: BINS }, (_, i) => i / (BINS - 1));
    const grid = readGrid(ramp);
    for (const k of [0, 1, 21, 42, 63]) expect(grid.db[k]).toBeCloseTo(-90 + (90 * k) / 63, 4);
  });

  it.each([
    // Two bins: point 21 of 63 is one third of the way from 0.3 to 0.9.
    [[0.3, 0.9], 21, 0.5],
    // 64 bins: one bin per point.
    [Array.from({ length: 64 }, (_, i) => (i === 10 ? 0.8 : 0.1)), 10, 0.8],
    // Values outside 0-1 are clamped before they are read.
    [[1.7, 1.7], 5, 1],
    [[-0.4, -0.4], 5, 0],
  ])("bins %j read %f at point %i", (bins, k, v) => {
    expect(readGrid(bins).db[k]).toBeCloseTo(v * 90 - 90, 4);
  });

  it("takes the 4.5 dB/octave tilt out of the absolute level and clamps it to -120...18 dB", () => {
    const grid = readGrid(flat(0.5, 64));
    // -45 dB at 2 kHz (point 42, one octave above 1 kHz) reads -49.5; at 20 Hz, -45 + 4.5 log2(50).
    expect(grid.absolute[42]).toBeCloseTo(-49.5, 6);
    expect(grid.absolute[0]).toBeCloseTo(-45 + 4.5 * Math.log2(50), 6);
    expect(readGrid(flat(1, 64)).absolute[0]).toBe(18);
    expect(readGrid(flat(0, 64)).absolute[63]).toBeCloseTo(-90 - 4.5 * Math.log2(20), 6);
  });
});

describe("accepting and rejecting frames", () => {
  it.each([
    ["a single value", [0.8], false],
    ["silence", Array.from(flat(0)), false],
    ["a quiet frame whose loudest bin is below 0.055", Array.from(flat(0.05)), false],
    ["one loud bin and nothing else active", Array.from({ length: BINS }, (_, i) => (i === 60 ? 0.9 : 0)), false],
    // Nine grid points above 0.035 is one short of ten.
    ["nine active points", Array.from({ length: 64 }, (_, i) => (i < 9 ? 0.5 : 0.01)), false],
    ["ten active points", Array.from({ length: 64 }, (_, i) => (i < 10 ? 0.5 : 0.01)), true],
    ["quiet but present audio", Array.from(flat(0.06)), true],
  ])("%s: accepted %s", (_, bins, accepted) => {
    const c = createCapture();
    expect(accumulate(c, bins)).toBe(accepted);
    expect([c.accepted, c.rejected]).toEqual(accepted ? [1, 0] : [0, 1]);
  });
});

describe("running statistics", () => {
  const random = seeded(3);
  const frames = Array.from({ length: 40 }, () => frame(pink, 3, random));

  it("keeps the mean and variance of the shapes (Welford) equal to a two-pass computation", () => {
    const c = createCapture();
    for (const f of frames) accumulate(c, f);
    expect(c.accepted).toBe(40);
    for (const k of [0, 13, 40, 63]) {
      const xs = c.frames.map((s) => s[k]);
      const mean = xs.reduce((a, b) => a + b, 0) / xs.length;
      const variance = xs.reduce((a, b) => a + (b - mean) ** 2, 0) / (xs.length - 1);
      expect(c.mean[k]).toBeCloseTo(mean, 9);
      expect(c.m2[k] / (c.accepted - 1)).toBeCloseTo(variance, 9);
    }
  });

  it("sums the positive change per point from frame to frame", () => {
    const c = createCapture();
    for (const f of frames.slice(0, 3)) accumulate(c, f);
    expect(c.fluxObservations).toBe(2);
    for (const k of [5, 30, 60]) {
      const [a, b, d] = c.frames.map((s) => s[k]);
      expect(c.fluxSum[k]).toBeCloseTo(Math.max(0, b - a) + Math.max(0, d - b), 10);
    }
  });

  it("counts a frame as independent only when its shape moved on average by at least half a step", () => {
    const c = createCapture();
    const base = frame(pink, 0, seeded(1));
    accumulate(c, base);
    // The same frame again, and one 1 dB louder everywhere: the shape does not change.
    accumulate(c, base);
    accumulate(c, base.map((v) => v + 1 / 90));
    expect(c.independent).toBe(1);
    accumulate(c, frames[0]);
    expect(c.independent).toBe(2);
    expect(c.activeFractionSum).toBeCloseTo(4, 10);
  });

  it("keeps at most 160 frames, overwriting the oldest", () => {
    const c = createCapture();
    // Frame n carries n in its loudest bin so that stored shapes can be told apart.
    const numbered = (n: number) => Float32Array.from({ length: 64 }, (_, i) => (i === 30 ? 0.5 + n / 1000 : 0.4));
    for (let n = 0; n < MAX_FRAMES + 10; n++) accumulate(c, numbered(n));
    expect(c.frames).toHaveLength(MAX_FRAMES);
    expect(c.absolute).toHaveLength(MAX_FRAMES);
    expect(c.accepted).toBe(MAX_FRAMES + 10);
    const stored = c.absolute.map((a) => Math.round((((a[30] + 4.5 * Math.log2(20 * Math.pow(1000, 30 / 63) / 1000) + 90) / 90 - 0.5) * 1000)));
    expect(Math.min(...stored)).toBe(10);
    expect(Math.max(...stored)).toBe(MAX_FRAMES + 9);
    expect(new Set(stored).size).toBe(MAX_FRAMES);
  });
});
