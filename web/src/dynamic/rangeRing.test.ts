import { describe, expect, it } from "vitest";
import { normaliseBand } from "../store/bands";
import { rangeFromDrag, rangeLabel, ringAt, ringDiameter, showsRing } from "./rangeRing";

describe("ring size", () => {
  it.each([
    [0, 42],
    [-8, 55.6],
    [8, 55.6],
    [-24, 82.8],
    [24, 82.8],
  ])("range %s dB -> %s px", (range, diameter) => {
    expect(ringDiameter(range)).toBeCloseTo(diameter, 9);
  });
});

describe("range drag", () => {
  it.each([
    ["50 px down from 0", 0, 50, -8],
    ["25 px up from -6", -6, -25, -2],
    ["100 px up from +20 stops at +24", 20, -100, 24],
    ["50 px down from -20 stops at -24", -20, 50, -24],
    ["no movement keeps the start", 3.5, 0, 3.5],
  ])("%s", (_name, start, down, range) => {
    expect(rangeFromDrag(start, down)).toBeCloseTo(range, 9);
  });

  it("grows the ring as the range deepens: 50 px down from 0 gives a 55.6 px ring", () => {
    expect(ringDiameter(rangeFromDrag(0, 50))).toBeCloseTo(55.6, 9);
  });

  it.each([
    [-8, "Dyn: -8.0 dB"],
    [3.04, "Dyn: +3.0 dB"],
    [0, "Dyn: 0.0 dB"],
    [-0.04, "Dyn: 0.0 dB"],
  ])("label for %s", (range, text) => {
    expect(rangeLabel(range)).toBe(text);
  });
});

describe("what a press near a ring does", () => {
  // Band 4's ring is 55.6 px wide around (100, 100); band 6's handle sits 30 px to its right.
  const rings = [{ id: 4, x: 100, y: 100, diameter: 55.6 }];
  const handles = [
    { x: 100, y: 100 },
    { x: 130, y: 100 },
  ];
  it.each<[string, number, number, number | null]>([
    ["20 px below the centre drags the range", 100, 120, 4],
    ["14 px from the centre is the handle's", 100, 114, null],
    ["outside the ring is not the ring's", 100, 128.5, null],
    ["within 14 px of another handle is that handle's", 120, 100, null],
  ])("%s", (_name, x, y, id) => {
    expect(ringAt(rings, handles, x, y)).toBe(id);
  });

  it("takes the nearest of two overlapping rings", () => {
    const two = [
      { id: 1, x: 100, y: 100, diameter: 80 },
      { id: 2, x: 140, y: 100, diameter: 80 },
    ];
    expect(ringAt(two, [], 125, 100)).toBe(2);
    expect(ringAt(two, [], 115, 100)).toBe(1);
  });
});

it.each([
  ["a dynamic bell", { dynamic: { enabled: true } }, true],
  ["a static bell", {}, false],
  ["a bypassed dynamic bell", { bypass: true, dynamic: { enabled: true } }, false],
  ["a dynamic high shelf", { type: "High Shelf", dynamic: { enabled: true } }, true],
])("%s shows a ring: %s", (_name, fields, shown) => {
  expect(showsRing(normaliseBand({ id: 1, type: "Peak", ...fields }))).toBe(shown);
});
