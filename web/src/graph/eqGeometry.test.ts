import { describe, expect, it } from "vitest";
import { departureRuns, departureSpan, formatSoloFrequency, gainLabelY, handleZoom, labelZoom, overlapCount, reductionRatio, soloEdges, tagLeft, textFloor } from "./eqGeometry";
import { gainLabelCentre, ZERO_LABEL_GAP } from "./drawGrid";
import { gainToY } from "./axes";

describe("solo edges", () => {
  // The -3 dB edges of a bell are geometric about its centre and f / q apart.
  it.each([
    [1000, 1],
    [250, 4],
    [5000, 0.5],
    [80, 12],
  ])("of %s Hz at q %s", (freq, q) => {
    const { low, high } = soloEdges(freq, q);
    expect(low * high).toBeCloseTo(freq * freq, 6);
    expect(high - low).toBeCloseTo(freq / q, 6);
  });

  it("at 1 kHz, q 1: 1000 (sqrt 1.25 -/+ 0.5)", () => {
    const { low, high } = soloEdges(1000, 1);
    expect(low).toBeCloseTo(618.034, 3);
    expect(high).toBeCloseTo(1618.034, 3);
  });

  it.each([
    ["clamped to 20 Hz", 20, 0.3, { low: 20 }],
    ["q 0 floored at 0.01, both edges clamped", 1000, 0, { low: 20, high: 20000 }],
    ["clamped to 20 kHz", 18000, 0.7, { high: 20000 }],
  ])("%s", (_case, freq, q, expected) => {
    expect(soloEdges(freq, q)).toMatchObject(expected);
  });
});

describe("solo frequency text", () => {
  it.each([
    [440, "440 Hz"],
    [20.4, "20 Hz"],
    [999.4, "999 Hz"],
    [999.6, "1 kHz"],
    [1000, "1 kHz"],
    [1050, "1.05 kHz"],
    [1250, "1.25 kHz"],
    [1500, "1.5 kHz"],
    [2346, "2.35 kHz"],
    [12000, "12 kHz"],
    [19999, "20 kHz"],
  ])("%s Hz reads %s", (hz, text) => {
    expect(formatSoloFrequency(hz)).toBe(text);
  });
});

describe("label growth in small windows", () => {
  // A 10 px label shown at scale s is 10 s window pixels; below 8 it grows to 8 / s design px.
  it.each([
    [1, 1],
    [0.85, 1],
    [0.8, 1],
    [0.7, 8 / 7],
    [0.5, 1.6],
    [0.45, 8 / 4.5],
    [0, 1],
    [NaN, 1],
  ])("at scale %s the labels grow by %s", (scale, zoom) => {
    expect(labelZoom(scale)).toBeCloseTo(zoom, 9);
  });
});

describe("gain labels", () => {
  // Height 752: margin 20, so +30 dB at 20 and -30 dB at 732, kept above 752 - 32 = 720.
  // Height 200: margin 10, -30 dB at 190, kept above 168.
  it.each([
    [30, 752, 20],
    [0, 752, 376],
    [-18, 752, 376 + (18 / 30) * 356],
    [-30, 752, 720],
    [30, 200, 10],
    [-30, 200, 168],
  ])("%s dB on a %s px stage sits at %s", (db, height, y) => {
    expect(gainLabelY(db, height)).toBeCloseTo(y, 9);
  });
});

describe("where a curve leaves the 0 dB line", () => {
  const flat = (n: number, at: Record<number, number>) => Array.from({ length: n }, (_, i) => at[i] ?? 0);

  it.each([
    ["a bump in the middle, widened by the margin", flat(30, { 14: 2, 15: -2, 16: 1.1 }), 1.1, 10, [4, 26]],
    ["the margin stops at the ends", flat(30, { 2: 3, 27: -3 }), 1.1, 10, [0, 29]],
    ["a departure just under the threshold", flat(30, { 14: 1.09 }), 1.1, 10, null],
    ["nothing", flat(30, {}), 1.1, 10, null],
  ])("%s", (_case, ys, threshold, margin, span) => {
    expect(departureSpan(ys, ys.length, 0, threshold, margin)).toEqual(span);
  });

  it("measures against a second curve sample by sample", () => {
    const a = [0, 1, 2, 3, 4];
    const b = [0, 1, 0, 3, 4];
    expect(departureSpan(a, 5, b, 1, 0)).toEqual([2, 2]);
  });

  it("finds each run that departs far enough for an outline", () => {
    expect(departureRuns([0, 0, 2, -2, 0, 1.6, 1.5], 7, 0, 1.6)).toEqual([
      [2, 3],
      [5, 5],
    ]);
    expect(departureRuns([3, 3, 3], 3, 0, 1.6)).toEqual([[0, 2]]);
  });
});

describe("overlapping handles", () => {
  it("counts the handles within 22 px, itself included", () => {
    // (10,10) is 14.1 px from (0,0) and 22.4 px from (30,0); (0,0)-(22,0) is exactly 22.
    const points = [
      { x: 0, y: 0 },
      { x: 10, y: 10 },
      { x: 30, y: 0 },
      { x: 0, y: 100 },
      { x: 22, y: 100 },
    ];
    expect(points.map((_, i) => overlapCount(points, i))).toEqual([2, 2, 1, 2, 2]);
  });
});

describe("tag placement", () => {
  it.each([
    ["right of the handle", 100, 10, 30, 1000, 116],
    ["just fits at the edge", 954, 10, 30, 1000, 970],
    ["left when it would leave the stage", 980, 10, 30, 1000, 934],
  ])("%s", (_case, x, radius, width, stage, left) => {
    expect(tagLeft(x, radius, width, stage)).toBe(left);
  });
});

describe("reduction ratio", () => {
  it.each([
    [-3, -6, 0.5],
    [3, -6, 0.5],
    [-7.2, -6, 1.2],
    [-9, -6, 1.2],
    [2, 8, 0.25],
    [-3, 0, 0],
    [Number.NaN, -6, 0],
  ])("offset %s of range %s is %s", (offset, range, ratio) => {
    expect(reductionRatio(offset, range)).toBeCloseTo(ratio, 9);
  });
});

describe("handles in small windows", () => {
  // The numbers are set in the text floor (8 / scale, to 1/100 px) and the discs grow with them
  // from 12.8 px of number up, so the default window (11.43 px) keeps the design's discs.
  it.each([
    [0.5, 16, 16 / 12.8],
    [0.6, 13.34, 13.34 / 12.8],
    [0.7, 11.43, 1],
    [1, 8, 1],
    [1.5, 5.34, 1],
  ])("at scale %f the floor is %f px and the discs grow by %f", (scale, floor, zoom) => {
    expect(textFloor(scale)).toBeCloseTo(floor, 9);
    expect(handleZoom(scale)).toBeCloseTo(zoom, 9);
  });

  it("without a known scale nothing grows", () => {
    expect(textFloor(undefined)).toBe(0);
    expect(handleZoom(undefined)).toBe(1);
  });
});

describe("the 0 dB label", () => {
  // Its box ends 3 px above the 0 dB line, where a flat curve runs, so the curve never strikes
  // its text; the other labels stay centred on their lines.
  it.each([1, 1.6])("at label zoom %f sits above its line, the others on theirs", (zoom) => {
    const height = 752;
    const half = 7.5 * zoom;
    expect(gainLabelCentre(0, height, zoom) + half).toBeCloseTo(gainToY(0, height) - ZERO_LABEL_GAP, 9);
    expect(gainLabelCentre(6, height, zoom)).toBeCloseTo(gainLabelY(6, height), 9);
    expect(gainLabelCentre(-18, height, zoom)).toBeCloseTo(gainLabelY(-18, height), 9);
  });
});
