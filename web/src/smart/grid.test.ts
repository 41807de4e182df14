import { describe, expect, it } from "vitest";
import { GRID_FREQS, REFERENCE_POINTS, STEP_DB, bell, binToDb, clamp, percentile, shapeOf, smooth } from "./grid";

describe("the analysis grid", () => {
  it.each([
    [0, 20],
    [1, 22.3177],
    [21, 200],
    [42, 2000],
    [63, 20000],
  ])("point %i lies at %f Hz", (k, hz) => {
    expect(GRID_FREQS[k]).toBeCloseTo(hz, 3);
  });

  it("has 64 points, each a constant ratio (1000^(1/63)) above the last", () => {
    expect(GRID_FREQS).toHaveLength(64);
    for (let k = 1; k < 64; k++) expect(GRID_FREQS[k] / GRID_FREQS[k - 1]).toBeCloseTo(Math.pow(10, 3 / 63), 12);
  });

  it("takes its level reference from 80 Hz (point 13, 80.5 Hz) to 12 kHz (point 58, 11.6 kHz)", () => {
    expect(REFERENCE_POINTS[0]).toBe(13);
    expect(REFERENCE_POINTS[REFERENCE_POINTS.length - 1]).toBe(58);
    expect(REFERENCE_POINTS).toHaveLength(46);
  });
});

describe("bins in dB", () => {
  it.each([
    [0, -90],
    [1, 0],
    [0.5, -45],
    [1 / 255, -90 + 90 / 255],
    [200 / 255, -90 + (200 * 90) / 255],
  ])("bin value %f is %f dB", (v, db) => {
    expect(binToDb(v)).toBeCloseTo(db, 10);
  });

  it("counts one 8-bit step as 90/255 dB", () => {
    expect(STEP_DB).toBeCloseTo(0.35294, 5);
  });
});

describe("helpers", () => {
  it.each([
    [[1, 2, 3, 4], 0.5, 2.5],
    [[4, 1, 3, 2], 0.2, 1.6],
    [[4, 1, 3, 2], 0.8, 3.4],
    [[7], 0.8, 7],
    [[0, 10], 0.25, 2.5],
  ])("percentile of %j at %f is %f", (values, p, expected) => {
    expect(percentile(values, p)).toBeCloseTo(expected, 10);
  });

  it.each([
    [NaN, -3, 3, -3],
    [Infinity, -3, 3, -3],
    [5, -3, 3, 3],
    [-5, -3, 3, -3],
    [1, -3, 3, 1],
  ])("clamp(%f, %f, %f) is %f", (x, a, b, expected) => {
    expect(clamp(x, a, b)).toBe(expected);
  });

  it.each([
    // Radius 1: weights 1, 2, 1 over 4.
    [[0, 0, 4, 0, 0], 1, 1, [0, 1, 2, 1, 0]],
    // The point before the first reads as the first: (4 + 2*4 + 0) / 4.
    [[4, 0, 0], 1, 1, [3, 1, 0]],
    // Two passes are the first pass smoothed again.
    [[0, 0, 4, 0, 0], 1, 2, [0.25, 1, 1.5, 1, 0.25]],
    // Radius 2: weights 1, 2, 3, 2, 1 over 9.
    [[0, 0, 0, 9, 0, 0, 0], 2, 1, [0, 1, 2, 3, 2, 1, 0]],
  ])("smoothing %j with radius %i, %i pass(es)", (x, r, n, expected) => {
    const got = smooth(x, r, n);
    expected.forEach((v, i) => expect(got[i]).toBeCloseTo(v, 10));
  });

  it("keeps a curve's shape and drops its level", () => {
    const level = Array.from({ length: 64 }, () => -37);
    expect(shapeOf(level).every((v) => Math.abs(v) < 1e-12)).toBe(true);
    const raised = Array.from({ length: 64 }, (_, k) => -37 + (k === 30 ? 8 : 0));
    const shape = shapeOf(raised);
    // One raised point out of 46 leaves the median at the level; radius-1 smoothing spreads it 1:2:1.
    expect(shape[30]).toBeCloseTo(4, 10);
    expect(shape[29]).toBeCloseTo(2, 10);
    expect(shape[31]).toBeCloseTo(2, 10);
    expect(shape[10]).toBeCloseTo(0, 10);
  });

  it.each([
    // At the centre.
    [1000, 1000, 1, 1],
    // Half the width away the bell is at half height: exp(-0.5 * (2.355/2)^2).
    [Math.pow(2, 0.5) * 1000, 1000, 1, Math.exp(-0.5 * (2.355 / 2) ** 2)],
    [1000 / Math.pow(2, 1), 1000, 2, Math.exp(-0.5 * (2.355 / 2) ** 2)],
    // A very narrow width is held at 0.12 octave of spread: one octave away is exp(-0.5 (1/0.12)^2).
    [2000, 1000, 0.01, Math.exp(-0.5 / 0.0144)],
    // Frequencies below 20 Hz read as 20 Hz.
    [5, 20, 1, 1],
  ])("bell(%f Hz, centre %f, width %f) is %f", (f, c, w, expected) => {
    expect(bell(f, c, w)).toBeCloseTo(expected, 10);
  });
});
