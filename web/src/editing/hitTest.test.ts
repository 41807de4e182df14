import { describe, expect, it } from "vitest";
import { candidatesAt, resolvePress, type CycleMemory, type HandlePoint } from "./hitTest";

describe("handle candidates", () => {
  const points: HandlePoint[] = [
    { id: 4, x: 100, y: 100 },
    { id: 2, x: 110, y: 100 },
    { id: 7, x: 90, y: 100 },
    { id: 9, x: 100, y: 127 },
  ];

  it.each([
    // Press at the centre of 4: 2 and 7 both 10 px away (ties by id), 9 is 27 px away: out.
    [100, 100, [4, 2, 7]],
    // 26 px is still in reach, 26.5 px is not.
    [126, 100, [2, 4]],
    [136.5, 100, []],
    // 9 at 7 px, 4 at 20 px, then 2 and 7 at 22.4 px each.
    [100, 120, [9, 4, 2, 7]],
  ])("a press at (%d, %d) finds %j", (x, y, ids) => {
    expect(candidatesAt(points, x, y).map((c) => c.id)).toEqual(ids);
  });
});

describe("resolving a press", () => {
  // Two handles 6 px apart: every press near them has both as candidates.
  const pair: HandlePoint[] = [
    { id: 3, x: 200, y: 150 },
    { id: 5, x: 206, y: 150 },
  ];

  it("takes a lone handle and tells whether the press is inside its 28 px element", () => {
    const lone = [{ id: 1, x: 50, y: 50 }];
    expect(resolvePress(lone, { x: 63, y: 37, time: 0 }, null, null)).toMatchObject({ id: 1, inside: true });
    // 20 px away along x: within reach, outside the element: selects without dragging.
    expect(resolvePress(lone, { x: 70, y: 50, time: 0 }, null, null)).toMatchObject({ id: 1, inside: false });
    expect(resolvePress(lone, { x: 80, y: 50, time: 0 }, null, null)).toMatchObject({ id: null, inside: false });
  });

  it("cycles through overlapping handles on repeated presses, and returns to the nearest later", () => {
    // First press nearest to 3.
    let r = resolvePress(pair, { x: 201, y: 150, time: 1000 }, null, null);
    expect(r).toMatchObject({ id: 3, inside: true });
    expect(r.memory).toEqual({ key: "3,5", at: 1000, x: 201, y: 150 });
    let selected = r.id;
    // Again within 900 ms and 32 px: the one after the selected band.
    r = resolvePress(pair, { x: 202, y: 151, time: 1500 }, selected, r.memory);
    expect(r.id).toBe(5);
    selected = r.id;
    // And round again.
    r = resolvePress(pair, { x: 201, y: 150, time: 2300 }, selected, r.memory);
    expect(r.id).toBe(3);
    selected = r.id;
    // 901 ms later the memory has lapsed: the nearest, which for this press is 5.
    r = resolvePress(pair, { x: 205, y: 150, time: 3201 }, selected, r.memory);
    expect(r.id).toBe(5);
  });

  it.each<[string, { x: number; y: number; time: number }, CycleMemory]>([
    ["too late", { x: 201, y: 150, time: 1901 }, { key: "3,5", at: 1000, x: 201, y: 150 }],
    ["too far from the last press", { x: 201, y: 150, time: 1200 }, { key: "3,5", at: 1000, x: 201, y: 183 }],
    ["another cluster", { x: 201, y: 150, time: 1200 }, { key: "3,5,8", at: 1000, x: 201, y: 150 }],
  ])("does not cycle when the press is %s", (_, press, memory) => {
    // Band 3 is selected and nearest: a cycle would have given 5.
    expect(resolvePress(pair, press, 3, memory).id).toBe(3);
  });

  it("starts a cycle from the nearest when the selected band is not in the cluster", () => {
    const memory: CycleMemory = { key: "3,5", at: 1000, x: 205, y: 150 };
    expect(resolvePress(pair, { x: 205, y: 150, time: 1100 }, 11, memory).id).toBe(5);
  });
});
