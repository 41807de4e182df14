import { describe, expect, it } from "vitest";
import { freqToX, gainMargin, gainToY, xToFreq, yToGain } from "./axes";

describe("frequency axis", () => {
  const W = 1200;

  it.each([
    [20, 0],
    [20000, W],
    // Three decades across the width: 1 kHz is log10(50) of them from the left.
    [1000, (Math.log10(50) / 3) * W],
    [200, W / 3],
    [2000, (2 * W) / 3],
    [632.4555320336759, W / 2], // 20 x sqrt(1000)
  ])("%d Hz sits at x = %f", (f, x) => {
    expect(freqToX(f, W)).toBeCloseTo(x, 9);
  });

  it("puts the edges exactly on 0 and W", () => {
    expect(freqToX(20, W)).toBe(0);
    expect(freqToX(20000, W)).toBe(W);
    expect(xToFreq(0, W)).toBe(20);
    expect(xToFreq(W, W)).toBe(20000);
  });

  it.each([
    ["below the range", 5, 0],
    ["zero", 0, 0],
    ["negative", -100, 0],
    ["above the range", 48000, W],
    ["not a number", NaN, 0],
  ])("clamps a frequency %s to the stage", (_case, f, x) => {
    expect(freqToX(f, W)).toBe(x);
  });

  it.each([
    ["left of the stage", -50, 20],
    ["right of the stage", W + 300, 20000],
    ["not a number", NaN, 20],
  ])("clamps a position %s", (_case, x, f) => {
    expect(xToFreq(x, W)).toBe(f);
  });

  it("answers 20 Hz on a stage without width", () => {
    expect(xToFreq(10, 0)).toBe(20);
  });

  it.each([21, 47.5, 100, 999.99, 1000, 4321, 15999, 19999])("round-trips %f Hz through x", (f) => {
    for (const width of [320, 1200, 1539.5]) expect(xToFreq(freqToX(f, width), width)).toBeCloseTo(f, 8);
  });

  it("spreads equal frequency ratios over equal distances", () => {
    // An octave is log10(2)/3 of the width wherever it starts.
    const octave = (Math.log10(2) / 3) * W;
    for (const f of [20, 55, 440, 5000, 10000]) expect(freqToX(2 * f, W) - freqToX(f, W)).toBeCloseTo(octave, 9);
  });
});

describe("gain axis", () => {
  it.each([
    // m = min(20, max(10, 0.04 H))
    [100, 10],
    [250, 10],
    [300, 12],
    [400, 16],
    [500, 20],
    [900, 20],
  ])("a stage %d px high keeps a margin of %d px", (H, m) => {
    expect(gainMargin(H)).toBeCloseTo(m, 12);
  });

  it.each([
    // H, dB, y = m + (1 - (dB + 30) / 60)(H - 2m)
    [400, 0, 200],
    [400, 30, 16],
    [400, -30, 384],
    [400, 12, 16 + 0.3 * 368],
    [400, -6, 16 + 0.6 * 368],
    [900, 0, 450],
    [900, 30, 20],
    [900, -30, 880],
    [250, 0, 125],
    [250, 15, 10 + 0.25 * 230],
  ])("on a %d px stage %d dB sits at y = %f", (H, dB, y) => {
    expect(gainToY(dB, H)).toBeCloseTo(y, 9);
  });

  it.each([
    [45, 30],
    [-240, -30],
    [84, 30],
    [NaN, 0],
  ])("clamps %f dB to the drawn range (reads as %d dB)", (dB, shown) => {
    for (const H of [250, 400, 900]) expect(gainToY(dB, H)).toBeCloseTo(gainToY(shown, H), 12);
  });

  it.each([-30, -17.25, -6, 0, 0.01, 12, 29.99, 30])("round-trips %f dB through y", (dB) => {
    for (const H of [250, 400, 900]) expect(yToGain(gainToY(dB, H), H)).toBeCloseTo(dB, 9);
  });

  it("reads positions inside the margins beyond +-30 dB", () => {
    // H 400, m 16: the top edge lies 16/368 of the 60 dB span above +30.
    expect(yToGain(0, 400)).toBeCloseTo(30 + (16 / 368) * 60, 9);
    expect(yToGain(400, 400)).toBeCloseTo(-30 - (16 / 368) * 60, 9);
  });
});
