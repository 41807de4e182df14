import { describe, expect, it } from "vitest";
import type { Viewport } from "./scale";
import { ViewportController } from "./viewportController";

function rig() {
  const applied: Viewport[] = [];
  const frames = new Map<number, () => void>();
  let next = 1;
  const controller = new ViewportController((v) => applied.push(v), {
    requestFrame: (cb) => {
      frames.set(next, cb);
      return next++;
    },
    cancelFrame: (h) => void frames.delete(h),
  });
  const runFrame = () => {
    const queued = [...frames.values()];
    frames.clear();
    queued.forEach((cb) => cb());
  };
  return { applied, frames, controller, runFrame };
}

describe("fitting the design canvas", () => {
  it("applies the first measurement at once", () => {
    const { applied, controller } = rig();
    controller.measure(770, 450);
    expect(applied).toEqual([{ scale: 0.5, offsetX: 0, offsetY: 0 }]);
  });

  it("applies later ones on the next frame, the latest of that frame only", () => {
    const { applied, controller, runFrame } = rig();
    controller.measure(1540, 900);
    controller.measure(1000, 900);
    controller.measure(1232, 900);
    expect(applied).toHaveLength(1);
    runFrame();
    // 1232 / 1540 = 0.8; height 900 x 0.8 = 720, centred in 900: 90.
    expect(applied).toEqual([
      { scale: 1, offsetX: 0, offsetY: 0 },
      { scale: 0.8, offsetX: 0, offsetY: 90 },
    ]);
  });

  it.each([
    // 1540.5 wide: scale 1.000325 (< 0.001 more) and the canvas still centred to the pixel.
    ["a sub-pixel change is ignored", 1540.5, 900.4, { scale: 1, offsetX: 0, offsetY: 0 }],
    // 1545 / 1540 = 1.00325 < 905 / 900: width-bound, 902.92 high in 905: offset round(1.04).
    ["a real change is applied", 1545, 905, { scale: 1545 / 1540, offsetX: 0, offsetY: 1 }],
    // Floor 0.45: 693 x 405 in 500 x 300, offsets round(-96.5) and round(-52.5).
    ["a window below the floor overflows evenly", 500, 300, { scale: 0.45, offsetX: -96, offsetY: -52 }],
  ])("%s", (_case, w, h, last) => {
    const { applied, controller, runFrame } = rig();
    controller.measure(1540, 900);
    controller.measure(w, h);
    runFrame();
    expect(applied[applied.length - 1]).toEqual(last);
  });

  it("cancels a waiting frame when it goes", () => {
    const { frames, controller } = rig();
    controller.measure(1540, 900);
    controller.measure(800, 600);
    expect(frames.size).toBe(1);
    controller.dispose();
    expect(frames.size).toBe(0);
  });
});
