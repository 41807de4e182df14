import { describe, expect, it } from "vitest";
import { easeRadius, HandleAnimator, stepFade, targetRadius } from "./handleMotion";

describe("handle radius", () => {
  it.each([
    ["idle", false, false, false, 10.4],
    ["hovered", false, false, true, 12.1],
    ["selected", false, true, true, 13.4],
    ["dragged", true, true, true, 16.5],
  ])("targets the %s size", (_case, dragged, selected, hovered, radius) => {
    expect(targetRadius(dragged, selected, hovered)).toBe(radius);
  });

  it("covers 22 % of the remaining distance per frame", () => {
    // 10.4 + 0.22 x 6.1 = 11.742; then 11.742 + 0.22 x 4.758 = 12.78876.
    expect(easeRadius(10.4, 16.5)).toBeCloseTo(11.742, 9);
    expect(easeRadius(11.742, 16.5)).toBeCloseTo(12.78876, 9);
    expect(easeRadius(16.5, 10.4)).toBeCloseTo(16.5 - 0.22 * 6.1, 9);
  });

  it("snaps once within 0.015", () => {
    // From 0.019 away a step leaves 0.01482: close enough to land.
    expect(easeRadius(16.481, 16.5)).toBe(16.5);
    expect(easeRadius(16.4, 16.5)).toBeCloseTo(16.422, 9);
  });

  it("reaches the drag size from idle in 25 frames", () => {
    // The gap 6.1 x 0.78^n first drops to 0.015 or less at n = 25 (0.78^24 x 6.1 = 0.0157).
    const animator = new HandleAnimator();
    animator.step([{ id: 1, radius: 10.4, fade: 0 }], 24);
    const moving: boolean[] = [];
    for (let frame = 0; frame < 26; frame++) moving.push(animator.step([{ id: 1, radius: 16.5, fade: 0 }], 24));
    expect(moving.indexOf(false)).toBe(24);
    expect(animator.get(1)?.radius).toBe(16.5);
  });
});

describe("bypass fade", () => {
  it.each([
    // A full fade takes 180 ms of frames: ceil(180 / interval) frames.
    [24, 8],
    [16, 12],
    [32, 6],
  ])("at %s ms frames takes %s frames", (interval, frames) => {
    let fade = 0;
    let n = 0;
    while (fade < 1) {
      fade = stepFade(fade, 1, interval);
      n++;
    }
    expect(n).toBe(frames);
  });

  it("fades back by the same step and stops at the target", () => {
    expect(stepFade(0.3, 0, 18)).toBeCloseTo(0.2, 9);
    expect(stepFade(0.05, 0, 18)).toBe(0);
    expect(stepFade(0.95, 1, 18)).toBe(1);
  });
});

describe("the handle animator", () => {
  it("starts new handles at their target, so a fresh state does not animate", () => {
    const animator = new HandleAnimator();
    expect(animator.step([{ id: 2, radius: 13.4, fade: 1 }], 24)).toBe(false);
    expect(animator.get(2)).toEqual({ radius: 13.4, fade: 1 });
  });

  it("keeps moving while any handle is on its way, and forgets removed bands", () => {
    const animator = new HandleAnimator();
    animator.step(
      [
        { id: 1, radius: 10.4, fade: 0 },
        { id: 2, radius: 10.4, fade: 0 },
      ],
      24,
    );
    expect(animator.step([{ id: 1, radius: 10.4, fade: 1 }], 24)).toBe(true);
    expect(animator.get(1)?.fade).toBeCloseTo(24 / 180, 9);
    expect(animator.get(2)).toBeUndefined();
    expect(animator.easing(1, 10.4)).toBe(false);
    expect(animator.easing(1, 13.4)).toBe(true);
  });
});
