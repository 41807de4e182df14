import { describe, expect, it } from "vitest";
import {
  CONVERGED_BELOW,
  binTimeConstants,
  clampDt,
  decayTargets,
  hasSignal,
  largestDifference,
  stepTowards,
  timeConstantTable,
} from "./analyserSmoothing";

describe("per-bin time constants", () => {
  // attack / max(0.6, 1 - 0.06 r - 0.08 h), release / max(0.6, 1 - 0.12 r - 0.04 h),
  // r = max(0, 1 - i/42), h = 0 below bin 74, (i - 74) / 53 from there.
  it.each([
    ["smooth", "live", 0, 18 / 0.94, 125 / 0.88],
    ["smooth", "live", 21, 18 / 0.97, 125 / 0.94],
    ["smooth", "live", 42, 18, 125],
    ["smooth", "live", 74, 18, 125],
    ["smooth", "live", 127, 18 / 0.92, 125 / 0.96],
    ["smooth", "ghost", 0, 30 / 0.94, 205 / 0.88],
    ["smooth", "ghost", 100, 30 / (1 - 0.08 * (26 / 53)), 205 / (1 - 0.04 * (26 / 53))],
    ["precise", "live", 0, 8 / 0.94, 72 / 0.88],
    ["precise", "live", 60, 8, 72],
    ["precise", "ghost", 127, 16 / 0.92, 120 / 0.96],
  ] as const)("%s %s bin %d", (mode, kind, bin, attack, release) => {
    const t = binTimeConstants(mode, kind, bin);
    expect(t.attack).toBeCloseTo(attack, 9);
    expect(t.release).toBeCloseTo(release, 9);
    const table = timeConstantTable(mode, kind);
    expect(table.attack[bin]).toBeCloseTo(attack, 9);
    expect(table.release[bin]).toBeCloseTo(release, 9);
  });
});

describe("frame time", () => {
  it.each([
    [0, 0.25],
    [0.1, 0.25],
    [16.67, 16.67],
    [250, 250],
    [4000, 250],
    [NaN, 1000 / 60],
  ])("dt %d ms counts as %d ms", (dt, expected) => {
    expect(clampDt(dt)).toBeCloseTo(expected, 9);
  });
});

describe("following the target", () => {
  const one = (v: number) => new Float32Array([v]);
  const table = { attack: new Float64Array([20]), release: new Float64Array([100]) };

  it.each([
    ["rising uses the attack time", 0, 1, 20, 1 - Math.exp(-1)],
    ["falling uses the release time", 1, 0, 100, 1 - (1 - Math.exp(-1))],
    ["a rising step of 10 ms", 0.2, 0.6, 10, 0.2 + 0.4 * (1 - Math.exp(-0.5))],
    ["a target at the zero level counts as 0", 0.5, 0.0005, 100, 0.5 * Math.exp(-1)],
    ["a target just above it does not", 0, 0.0006, 20, 0.0006 * (1 - Math.exp(-1))],
  ])("%s", (_case, from, to, dt, expected) => {
    const display = one(from);
    stepTowards(display, one(to), table, dt);
    expect(display[0]).toBeCloseTo(expected, 6);
  });

  it("halves the distance in tau x ln 2, whatever the frame rate", () => {
    const coarse = one(0);
    const fine = one(0);
    const target = one(1);
    const halfLife = 20 * Math.LN2;
    stepTowards(coarse, target, table, halfLife);
    for (let k = 0; k < 10; k++) stepTowards(fine, target, table, halfLife / 10);
    expect(coarse[0]).toBeCloseTo(0.5, 6);
    expect(fine[0]).toBeCloseTo(0.5, 6);
  });

  it("measures convergence against the effective target", () => {
    expect(largestDifference(new Float32Array([0.1, 0.5]), new Float32Array([0.1, 0.2]))).toBeCloseTo(0.3, 6);
    // A target of 0.0004 is silence, so a display of 0.0004 is 0.0004 away from it.
    expect(largestDifference(new Float32Array([0.0004]), new Float32Array([0.0004]))).toBeCloseTo(0.0004, 9);
    expect(largestDifference(new Float32Array([0.0004]), new Float32Array([0.0004]))).toBeLessThan(CONVERGED_BELOW);
  });
});

describe("silence without payloads", () => {
  it("sinks each target by exp(-dt/300) and zeroes what falls below 0.0005", () => {
    const targets = new Float32Array([1, 0.5, 0.0006, 0]);
    decayTargets(targets, 150);
    const k = Math.exp(-0.5);
    expect(targets[0]).toBeCloseTo(k, 6);
    expect(targets[1]).toBeCloseTo(0.5 * k, 6);
    expect(targets[2]).toBe(0);
    expect(targets[3]).toBe(0);
  });

  it("brings a full-scale trace to nothing in about 2.3 s of 60 Hz frames", () => {
    // 1 x exp(-t/300) < 0.0005 once t > 300 ln 2000 = 2280 ms.
    const targets = new Float32Array([1]);
    let frames = 0;
    while (targets[0] > 0 && frames < 1000) {
      decayTargets(targets, 1000 / 60);
      frames++;
    }
    expect(frames).toBe(Math.ceil((300 * Math.log(2000)) / (1000 / 60)));
  });
});

describe("signal present", () => {
  it.each([
    [[0, 0.002, 0.001], false],
    [[0, 0.0021], true],
  ])("%j → %s", (values, expected) => {
    expect(hasSignal(new Float32Array(values))).toBe(expected);
  });
});
