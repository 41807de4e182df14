import { describe, expect, it } from "vitest";
import { DESIGN_HEIGHT, DESIGN_WIDTH, densityFor, fitViewport, minTextPx } from "./scale";
import { backingSize } from "./viewport";

describe("the design canvas in a window", () => {
  it.each([
    // 770 / 1540 = 450 / 900 = 0.5: the canvas fills the window exactly.
    ["the smallest editor", 770, 450, { scale: 0.5, offsetX: 0, offsetY: 0 }],
    ["the default editor", 1078, 630, { scale: 0.7, offsetX: 0, offsetY: 0 }],
    ["the largest editor", 2310, 1350, { scale: 1.5, offsetX: 0, offsetY: 0 }],
    // Height-bound 0.5: 770 wide in 1200, centred at (1200 - 770) / 2 = 215.
    ["a wide window", 1200, 450, { scale: 0.5, offsetX: 215, offsetY: 0 }],
    // Width-bound 0.6: 540 high in 700, (700 - 540) / 2 = 80.
    ["a tall window", 924, 700, { scale: 0.6, offsetX: 0, offsetY: 80 }],
    // Floor 0.45: 693 x 405 in 500 x 300 overflows by 193 x 105, centred: round(-96.5), round(-52.5).
    ["a window below the floor", 500, 300, { scale: 0.45, offsetX: -96, offsetY: -52 }],
  ])("%s (%i x %i)", (_name, w, h, expected) => {
    const fit = fitViewport(w, h);
    expect(fit.scale).toBeCloseTo(expected.scale, 12);
    expect([fit.offsetX, fit.offsetY]).toEqual([expected.offsetX, expected.offsetY]);
  });

  it("below the floor the canvas is larger than the window it sits in", () => {
    const fit = fitViewport(500, 300);
    expect(DESIGN_WIDTH * fit.scale).toBeGreaterThan(500);
    expect(DESIGN_HEIGHT * fit.scale).toBeGreaterThan(300);
  });

  it.each([
    [0.45, "compact"],
    [0.7, "compact"],
    [0.7599, "compact"],
    [0.76, "comfortable"],
    [0.8799, "comfortable"],
    [0.88, "full"],
    [1.5, "full"],
  ] as const)("scale %f is %s", (scale, density) => {
    expect(densityFor(scale)).toBe(density);
  });
});

describe("a canvas's backing store follows what the user sees", () => {
  it.each([
    // layout x devicePixelRatio x scale
    ["half scale on a 2x screen", 300, 200, 2, 0.5, { width: 300, height: 200 }],
    ["the default editor on a 1x screen", 1482, 844, 1, 0.7, { width: 1037, height: 591 }],
    ["the largest editor on a 1.25x screen", 1482, 844, 1.25, 1.5, { width: 2779, height: 1583 }],
    ["a collapsed canvas keeps one pixel", 0, 0, 2, 0.5, { width: 1, height: 1 }],
  ])("%s", (_name, w, h, dpr, scale, expected) => {
    expect(backingSize(w, h, dpr, scale)).toEqual(expected);
  });
});

describe("the text floor", () => {
  it.each([
    // 8 screen px / scale, rounded up to 1/100 px: never short of 8 on the screen.
    [0.5, 16],
    [0.7, 11.43],
    [0.6, 13.34],
    [1, 8],
    [1.5, 5.34],
    [0.45, 17.78],
  ])("at scale %f no text is smaller than %f design px", (scale, px) => {
    expect(minTextPx(scale)).toBeCloseTo(px, 9);
    expect(minTextPx(scale) * scale).toBeGreaterThanOrEqual(8);
  });

  it("falls back to scale 1 for a scale that is no number", () => {
    expect(minTextPx(0)).toBe(8);
    expect(minTextPx(NaN)).toBe(8);
  });
});
