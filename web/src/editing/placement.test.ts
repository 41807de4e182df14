import { describe, expect, it } from "vitest";
import { contextMenuPlacement, inlineEditorPlacement, smartPanelColumn, type PillInput } from "./placement";

// The stage of the 1540 x 900 design canvas.
const W = 1482;
const H = 738;
const pill = (fields: Partial<PillInput>): PillInput => ({ handleX: 700, handleY: 300, gain: 0, dynamic: false, stageWidth: W, stageHeight: H, collapsed: false, ...fields });

describe("inline editor height", () => {
  it.each<[string, Partial<PillInput>, number, "top" | "centre"]>([
    // 0.34 x 738 = 250.92; 738 - 175 - 84 = 479.
    ["negative gain: a third of the stage", { gain: -6, handleY: 500 }, 250.92, "top"],
    ["negative gain on a short stage: the lower panels decide", { gain: -0.5, handleY: 160, stageHeight: 340 }, 96, "top"],
    ["negative gain on a mid stage: H - 259", { gain: -3, stageHeight: 380 }, 121, "top"],
    ["0 dB handle inside the lower panels", { handleY: 600 }, 250.92, "centre"],
    ["0 dB dynamic handle within 203 px of the bottom", { dynamic: true, handleY: 550 }, 250.92, "centre"],
    ["the same handle without dynamic: 132 px above", { handleY: 550 }, 418, "top"],
    ["lower panels on a short stage: at least 108", { handleY: 200, stageHeight: 300 }, 108, "centre"],
    ["handle near the top: 64 px below it", { handleY: 100 }, 164, "top"],
    ["handle at 159 px: still below", { handleY: 159 }, 223, "top"],
    ["handle at 160 px: 132 px above", { handleY: 160 }, 28, "top"],
    ["handle mid-stage", { handleY: 369 }, 237, "top"],
  ])("%s", (_name, fields, y, anchor) => {
    const p = inlineEditorPlacement(pill(fields));
    expect(p.y).toBeCloseTo(y, 9);
    expect(p.anchor).toBe(anchor);
  });
});

describe("inline editor follows the handle sideways", () => {
  it.each<[string, Partial<PillInput>, number]>([
    ["free in the middle", { handleX: 700 }, 700],
    ["kept 312 px from the left edge", { handleX: 40 }, 312],
    ["kept 312 px from the right edge", { handleX: 1470 }, W - 312],
    ["collapsed: 122 px from the left", { handleX: 40, collapsed: true }, 122],
    ["collapsed: 122 px from the right", { handleX: 1470, collapsed: true }, W - 122],
    ["collapsed and free", { handleX: 200, collapsed: true }, 200],
    // Narrower than two margins: the pill stays in the middle.
    ["narrow stage", { handleX: 40, stageWidth: 500 }, 250],
    ["narrow stage, right edge", { handleX: 480, stageWidth: 500 }, 250],
    ["narrow stage, collapsed", { handleX: 480, stageWidth: 500, collapsed: true }, 378],
    ["very narrow stage, collapsed", { handleX: 10, stageWidth: 200, collapsed: true }, 100],
  ])("%s", (_name, fields, x) => {
    expect(inlineEditorPlacement(pill(fields)).x).toBeCloseTo(x, 9);
  });
});

describe("inline editor beside wider texts and the Smart panel", () => {
  it.each<[string, Partial<PillInput>, number]>([
    // A measured pill narrower than the design's keeps the design's margins.
    ["a pill of the default window", { handleX: 40, width: 577 }, 312],
    // Wider (texts at the floor in a small window): half its width from either edge.
    ["a wider pill on the left", { handleX: 40, width: 700 }, 350],
    ["a wider pill on the right", { handleX: 1470, width: 700 }, W - 350],
    // The Smart panel takes 600 px along the right: the pill stays left of it, whole.
    ["beside the Smart panel", { handleX: 1300, width: 577, clearRight: 600 }, W - 600 - 288.5],
    ["beside the Smart panel, free on the left", { handleX: 400, width: 577, clearRight: 600 }, 400],
    ["the Smart panel leaves no room: the margin holds", { handleX: 1300, width: 577, clearRight: 1200 }, 312],
  ])("%s", (_name, fields, x) => {
    expect(inlineEditorPlacement(pill(fields)).x).toBeCloseTo(x, 9);
  });

  it("the Smart panel's column: 14 px inset, 360 px times its text zoom, a 12 px gap", () => {
    expect(smartPanelColumn(1)).toBe(386);
    expect(smartPanelColumn(1.6)).toBeCloseTo(602, 9);
  });
});

describe("band context menu", () => {
  const WW = 1540;
  const WH = 900;
  it.each<[string, number, number, number, { left: number; top: number; below: boolean }]>([
    // The upper 42 % of 900 px ends at 378.
    ["upper handle: below, centred", 800, 300, 260, { left: 648, top: 318, below: true }],
    ["handle at 42 %: above", 800, 378, 260, { left: 648, top: 100, below: false }],
    ["lower handle: above", 800, 500, 260, { left: 648, top: 222, below: false }],
    ["left edge", 20, 200, 260, { left: 12, top: 218, below: true }],
    ["right edge", 1530, 200, 260, { left: WW - 12 - 304, top: 218, below: true }],
    ["tall menu below runs into the bottom", 800, 370, 600, { left: 648, top: WH - 12 - 600, below: true }],
    ["tall menu above runs into the top", 800, 390, 400, { left: 648, top: 12, below: false }],
  ])("%s", (_name, x, y, h, expected) => {
    expect(contextMenuPlacement(x, y, WW, WH, h)).toEqual(expected);
  });

  it("a wider menu (texts at the floor) is centred and kept inside by its own width", () => {
    expect(contextMenuPlacement(800, 300, WW, WH, 260, 352)).toEqual({ left: 624, top: 318, below: true });
    expect(contextMenuPlacement(1530, 300, WW, WH, 260, 352)).toEqual({ left: WW - 12 - 352, top: 318, below: true });
  });

  it("a window narrower than the menu pins it 12 px from the left", () => {
    expect(contextMenuPlacement(100, 100, 200, 400, 100).left).toBe(12);
  });
});
