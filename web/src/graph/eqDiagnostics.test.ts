import { describe, expect, it } from "vitest";
import { TimingRing } from "./eqDiagnostics";

describe("the timing ring", () => {
  it.each([
    [[], []],
    [[1, 2], [1, 2]],
    [[1, 2, 3], [1, 2, 3]],
    [[1, 2, 3, 4, 5], [3, 4, 5]],
    [[1, 2, 3, 4, 5, 6, 7], [5, 6, 7]],
  ])("keeps the last three of %j, oldest first", (pushed, kept) => {
    const ring = new TimingRing(3);
    pushed.forEach((v) => ring.push(v));
    expect(ring.values()).toEqual(kept);
    expect(ring.count).toBe(pushed.length);
  });
});
