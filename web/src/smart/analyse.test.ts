import { describe, expect, it } from "vitest";
import { accumulate, createCapture } from "./capture";
import { summarise } from "./analyse";
import { frame, pink, seeded } from "./testSpectra";

/** One steady frame repeated: nothing moves, every point is active. */
function steady(count: number, silentAfter = 0) {
  const c = createCapture();
  const f = frame(pink, 0, seeded(1));
  for (let n = 0; n < count; n++) accumulate(c, f);
  for (let n = 0; n < silentAfter; n++) accumulate(c, new Float32Array(128));
  return summarise(c);
}

describe("confidence", () => {
  // A steady frame: B = 1/24 (one independent frame), C = 1 (all 64 points active), D = 1 (no spread).
  const steadyBase = 0.45 + 0.25 / 24 + 0.15 + 0.15;
  it.each([
    ["72 steady frames", 72, 0, steadyBase],
    ["36 steady frames: half the frame credit", 36, 0, 0.5 * steadyBase],
    ["200 steady frames: the frame credit is full at 72", 200, 0, steadyBase],
    ["72 steady frames and 28 silent ones", 72, 28, steadyBase * (1 - 0.55 * 0.28)],
  ])("%s", (_, count, silent, expected) => {
    const s = steady(count, silent);
    expect(s.confidence).toBeCloseTo(expected, 10);
    expect(s.frames).toBe(count);
    expect(s.independentFrames).toBe(1);
  });

  it("reads a steady spectrum as having no spread, no flux and no movement", () => {
    const s = steady(40);
    for (const k of [0, 20, 40, 63]) {
      expect(s.deviation[k]).toBe(0);
      expect(s.mad[k]).toBe(0);
      expect(s.flux[k]).toBe(0);
      expect(s.lower[k]).toBeCloseTo(s.upper[k], 10);
    }
  });

  it("gives every point of a moving spectrum a spread close to the wobble's", () => {
    // A uniform wobble of +-3 dB per bin has a standard deviation of 3/sqrt(3) = 1.73 dB; the
    // grid reads between bins and the shape is smoothed 1:2:1, which narrows it.
    const c = createCapture();
    const random = seeded(11);
    for (let n = 0; n < 150; n++) accumulate(c, frame(pink, 3, random));
    const s = summarise(c);
    const middle = s.deviation.slice(15, 55);
    for (const d of middle) {
      expect(d).toBeGreaterThan(0.5);
      expect(d).toBeLessThan(1.73);
    }
    expect(s.independentFrames).toBe(150);
    expect(s.confidence).toBeGreaterThan(0.9);
  });
});

describe("persistence", () => {
  it("is 1 where a peak stands above its neighbourhood in every frame and 0 on a smooth slope", () => {
    const c = createCapture();
    const random = seeded(5);
    const peaked = (f: number) => pink(f) + (Math.abs(Math.log2(f / 2000)) < 0.1 ? 12 : 0);
    for (let n = 0; n < 60; n++) accumulate(c, frame(peaked, 0.3, random));
    const s = summarise(c);
    expect(s.persistence[42]).toBe(1);
    expect(s.persistence[20]).toBe(0);
  });
});
