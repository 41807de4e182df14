import { describe, expect, it } from "vitest";
import { lowerPanelsAt, lowerPanelWidths, panelsShouldFade, rescueHandle } from "./rescue";

// A 1400 x 600 stage: the panels cover y > 425; the dock spans x 414…986, the module 1236…1356.
const stage = { width: 1400, height: 600 };
const drag = (x: number, y: number, fields: Partial<{ gain: number; dynamic: boolean; bypass: boolean }> = {}) => ({ x, y, gain: -5, dynamic: false, bypass: false, ...fields });

describe("lower panels during a drag", () => {
  it.each<[string, ReturnType<typeof drag>, boolean, typeof stage, boolean]>([
    ["a cut below the dock", drag(700, 500), false, stage, true],
    ["a band at 0 dB", drag(700, 500, { gain: 0 }), false, stage, false],
    ["a bypassed band", drag(700, 500, { bypass: true }), false, stage, false],
    ["any band of a bypassed instance", drag(700, 500), true, stage, false],
    // The 28 px handle's lower edge: 410 + 14 = 424 is clear, 412 + 14 = 426 is behind.
    ["a handle just above the panels", drag(700, 410), false, stage, false],
    ["a handle grazing the panels", drag(700, 412), false, stage, true],
    // A dynamic handle reaches 28 px lower and is 56 px wide.
    ["a dynamic handle 35 px above them", drag(700, 390, { dynamic: true }), false, stage, true],
    ["a plain handle left of the dock", drag(390, 500), false, stage, false],
    ["a dynamic handle left of the dock", drag(390, 500, { dynamic: true }), false, stage, true],
    ["a handle touching the dock's right end", drag(1000, 500), false, stage, false],
    ["a handle overlapping it by a pixel", drag(999, 500), false, stage, true],
    ["a handle between dock and module", drag(1110, 500), false, stage, false],
    ["a handle behind the module", drag(1300, 500), false, stage, true],
    ["a handle right of the module", drag(1380, 500), false, stage, false],
    ["anywhere low on a stage narrower than 900 px", drag(20, 500), false, { width: 899, height: 600 }, true],
  ])("%s: %s", (_, band, instanceBypassed, s, faded) => {
    expect(panelsShouldFade(band, instanceBypassed, s)).toBe(faded);
  });
});

describe("rescue handles", () => {
  it.each<[string, number, number, boolean, typeof stage, ReturnType<typeof rescueHandle>]>([
    // The dot stands 24 px above the panels (600 - 175 - 24), its line down to the hidden handle.
    ["a handle hidden behind the dock", 700, 500, false, stage, { x: 700, y: 401, lineToY: 500 }],
    ["a handle hidden behind the module", 1300, 430, false, stage, { x: 1300, y: 401, lineToY: 430 }],
    ["a handle whose centre is on the panels' top edge", 700, 425, false, stage, null],
    ["a handle in the gap between the panels", 1110, 550, false, stage, null],
    ["a dynamic handle whose ring reaches under the dock", 400, 550, true, stage, { x: 400, y: 401, lineToY: 550 }],
    // On a very low stage the dot stays 18 px from the top.
    ["a handle on a very low stage", 100, 150, false, { width: 800, height: 200 }, { x: 100, y: 18, lineToY: 150 }],
  ])("%s", (_, x, y, dynamic, s, rescue) => {
    expect(rescueHandle(x, y, dynamic, s)).toEqual(rescue);
  });
});

describe("the lower panels in a small window", () => {
  it.each([
    // The dock widens with the text floor (48 of it) below a scale of about 0.63, the module
    // (9 of it) below about 0.67; the default window and larger keep 612 and 108.
    [0.5, 768, 144],
    [0.6, 640.32, 120.06],
    [0.7, 612, 108],
    [1.5, 612, 108],
  ])("at scale %f the dock is %f px wide and the module %f px", (scale, dock, module) => {
    const widths = lowerPanelWidths(scale);
    expect(widths.dock).toBeCloseTo(dock, 9);
    expect(widths.module).toBeCloseTo(module, 9);
  });

  it("the design's reach at the default scale; a wider reach hides more at the smallest", () => {
    expect(lowerPanelsAt(0.7)).toEqual({ dockHalfWidth: 286, moduleStartFromRight: 164, moduleEndFromRight: 44 });
    const small = { ...stage, panels: lowerPanelsAt(0.5) };
    // 768 / 2 - 20 = 364 either side of 700: a handle at 1040 is behind the dock only there.
    expect(rescueHandle(1040, 500, false, stage)).toBeNull();
    expect(rescueHandle(1040, 500, false, small)).toEqual({ x: 1040, y: 401, lineToY: 500 });
    // The module from 1400 - 200 = 1200 (1236 at the design size): a handle at 1215 (1201..1229)
    // hides behind it only there.
    expect(panelsShouldFade(drag(1215, 500), false, stage)).toBe(false);
    expect(panelsShouldFade(drag(1215, 500), false, small)).toBe(true);
  });
});
