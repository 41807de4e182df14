import { describe, expect, it } from "vitest";
import { buildTracePath, createTracePath, smoothingWeight, traceOnto, type PathSink } from "./analyserPath";

describe("light smoothing of the bins", () => {
  it.each([
    ["gentle neighbours", 5, 5, 10, 0.26],
    ["exactly 0.18 of the height apart", 0, 1.8, 10, 0.26],
    ["steep neighbours", 0, 1.81, 10, 0.14],
    ["steep the other way", 9, 0, 10, 0.14],
  ])("%s → k %d", (_case, before, after, height, k) => {
    expect(smoothingWeight(before, after, height)).toBe(k);
  });
});

describe("a trace's path", () => {
  // Three bins over a 2 px wide, 10 px high stage: x = 0, 1, 2; values 0, 0.1, 0.3 put the
  // bins at y = 10, 9, 7. The middle one is steep (3/10 > 0.18): y1 = 9 x 0.86 + 8.5 x 0.14.
  it("places, smooths and joins three bins as computed by hand", () => {
    const p = buildTracePath(createTracePath(3), [0, 0.1, 0.3], 2, 10);
    const y1 = 9 * 0.86 + 8.5 * 0.14; // 8.93
    expect([...p.x]).toEqual([0, 1, 2]);
    expect(p.y[0]).toBe(10);
    expect(p.y[1]).toBeCloseTo(y1, 12);
    expect(p.y[2]).toBeCloseTo(7, 12);
    const d0 = y1 - 10;
    const d1 = 7 - y1;
    const m1 = (2 * d0 * d1) / (d0 + d1);
    expect([...p.tangent].map((v) => +v.toFixed(9))).toEqual([d0, m1, d1].map((v) => +v.toFixed(9)));
    expect(p.c1x[0]).toBeCloseTo(1 / 3, 12);
    expect(p.c1y[0]).toBeCloseTo(10 + d0 / 3, 12);
    expect(p.c2x[0]).toBeCloseTo(2 / 3, 12);
    expect(p.c2y[0]).toBeCloseTo(y1 - m1 / 3, 12);
    expect(p.c1y[1]).toBeCloseTo(y1 + m1 / 3, 12);
    expect(p.c2y[1]).toBeCloseTo(7 - d1 / 3, 12);
  });

  it("lays a flat tangent on a peak, where the secants change sign", () => {
    // 0.5, 0.6, 0.5 over 10 px: y = 5, 4, 5; gentle, so y1 = 4 x 0.74 + 5 x 0.26 = 4.26.
    const p = buildTracePath(createTracePath(3), [0.5, 0.6, 0.5], 2, 10);
    expect(p.y[1]).toBeCloseTo(4.26, 12);
    expect(p.tangent[1]).toBe(0);
    expect(p.c2y[0]).toBeCloseTo(4.26, 12);
    expect(p.c1y[1]).toBeCloseTo(4.26, 12);
  });

  it("spreads 128 bins across the width and maps 0 to the bottom and 1 to the top", () => {
    const values = new Float32Array(128);
    values[0] = 1;
    const p = buildTracePath(createTracePath(), values, 635, 300);
    expect(p.x[127]).toBe(635);
    expect(p.x[64]).toBeCloseTo((64 * 635) / 127, 9);
    expect(p.y[0]).toBe(0);
    expect(p.y[127]).toBe(300);
    // Bin 1 sits between a full-scale bin and a silent one (steep, k 0.14) and moves 14 % of the way to their mean.
    expect(p.y[1]).toBeCloseTo(300 * 0.86 + ((0 + 300) / 2) * 0.14, 9);
  });

  it("never puts a control point outside its segment's y range, so the curve cannot overshoot a bin", () => {
    // A jagged fixture: alternating spikes, plateaus and cliffs.
    const values = Array.from({ length: 128 }, (_, i) => (i % 7 === 0 ? 1 : i % 5 === 0 ? 0 : i < 40 ? 0.3 : ((i * 37) % 11) / 11));
    const p = buildTracePath(createTracePath(), values, 1000, 400);
    for (let i = 0; i < 127; i++) {
      const lo = Math.min(p.y[i], p.y[i + 1]) - 1e-9;
      const hi = Math.max(p.y[i], p.y[i + 1]) + 1e-9;
      for (const c of [p.c1y[i], p.c2y[i]]) {
        expect(c).toBeGreaterThanOrEqual(lo);
        expect(c).toBeLessThanOrEqual(hi);
      }
      expect(p.c1x[i]).toBeCloseTo(p.x[i] + (p.x[i + 1] - p.x[i]) / 3, 9);
    }
  });
});

describe("the path handed to the canvas", () => {
  function record(closeAt?: number): string[] {
    const calls: string[] = [];
    const sink: PathSink = {
      moveTo: (x, y) => void calls.push(`M ${x} ${y}`),
      lineTo: (x, y) => void calls.push(`L ${x} ${y}`),
      bezierCurveTo: (_a, _b, _c, _d, x, y) => void calls.push(`C ${x} ${y}`),
    };
    traceOnto(sink, buildTracePath(createTracePath(3), [0.5, 0.5, 0.5], 2, 10), closeAt);
    return calls;
  }

  it.each([
    ["a stroke runs bin to bin", undefined, ["M 0 5", "C 1 5", "C 2 5"]],
    ["a fill is closed along the bottom edge", 10, ["M 0 10", "L 0 5", "C 1 5", "C 2 5", "L 2 10"]],
  ])("%s", (_case, closeAt, expected) => {
    expect(record(closeAt)).toEqual(expected);
  });
});
