import { describe, expect, it } from "vitest";
import { normaliseBand, type Band } from "../store/bands";
import { freqToX, gainToY, xToFreq } from "./axes";
import { BandCurveCache, CompositeCurve } from "./curves";
import { buildEqScene, handleTargets, type EqSceneInput } from "./eqScene";
import { HandleAnimator } from "./handleMotion";

const W = 1000;
const H = 500;
/** Frequencies that fall exactly on curve samples i of 320, where a bell's centre gain is exact. */
const atSample = (i: number) => xToFreq(i / 320, 1);
const F160 = atSample(160);

const band = (fields: Record<string, unknown>): Band => normaliseBand(fields);

interface Options extends Partial<Omit<EqSceneInput, "telemetry">> {
  offsets?: Record<number, number>;
  over?: Record<number, number>;
}

function scene(bands: Band[], options: Options = {}) {
  const { offsets = {}, over = {}, ...rest } = options;
  const input: EqSceneInput = {
    width: W,
    height: H,
    pixelRatio: 1,
    bands,
    globalBypass: false,
    gainScale: 100,
    sampleRate: 96000,
    emphasized: false,
    selectedId: null,
    hoveredId: null,
    drag: null,
    telemetry: { offset: (n) => offsets[n] ?? 0, overLevel: (n) => over[n] ?? -120 },
    bandSoloMode: "isolate",
    handlesHidden: false,
    time: 0,
    ...rest,
  };
  const animator = new HandleAnimator();
  animator.step(handleTargets(input.bands, input.globalBypass, input.selectedId, input.hoveredId, input.drag), 24);
  return buildEqScene(input, { composite: new CompositeCurve(), bandCurves: new BandCurveCache() }, animator);
}

describe("band shapes", () => {
  const bell = { id: 4, type: "Peak", freq: F160, gain: 3, q: 1 };
  const dyn = (range: number) => ({ ...bell, dynamic: { enabled: true, threshold: -30, range } });
  it.each([
    ["a plain bell at rest", bell, {}, null],
    ["a plain bell selected", bell, { selectedId: 4 }, { kind: "soft" }],
    ["a plain bell hovered", bell, { hoveredId: 4 }, { kind: "soft" }],
    ["a flat plain bell", { ...bell, gain: 0.05 }, {}, null],
    ["a flat plain bell selected", { ...bell, gain: 0.05 }, { selectedId: 4 }, { kind: "soft" }],
    ["a Mid bell", { ...bell, routing: "Mid" }, {}, { kind: "fill", colour: "#C084FC" }],
    ["a flat Side bell", { ...bell, gain: 0, routing: "Side" }, {}, { kind: "fill", colour: "#F59E0B" }],
    ["a Mid low cut", { id: 4, type: "Low Cut", freq: 100, routing: "Mid" }, {}, { kind: "fill", colour: "#C084FC", overlay: null, envelope: false, ring: null }],
    ["a Side hi cut, selected", { id: 4, type: "Hi Cut", freq: 8000, routing: "Side" }, { selectedId: 4 }, { kind: "fill", colour: "#F59E0B", overlay: null, envelope: false, ring: null }],
    ["a Left low cut", { id: 4, type: "Low Cut", freq: 100, routing: "Left" }, {}, { kind: "fill", colour: "#22C55E" }],
    ["a Right hi cut", { id: 4, type: "Hi Cut", freq: 8000, routing: "Right" }, {}, { kind: "fill", colour: "#F87171" }],
    ["a Stereo low cut, selected (the composite's)", { id: 4, type: "Low Cut", freq: 100 }, { selectedId: 4 }, null],
    ["a bypassed Mid low cut", { id: 4, type: "Low Cut", freq: 100, routing: "Mid", bypass: true }, {}, null],
    ["a bypassed routed bell", { ...bell, routing: "Left", bypass: true }, {}, null],
    ["a dynamic bell at rest", dyn(-6), {}, null],
    ["a dynamic bell barely moving", dyn(-6), { offsets: { 4: -0.07 } }, null],
    ["a dynamic bell moving", dyn(-6), { offsets: { 4: -0.09 } }, { kind: "fill", colour: "#A78BFA", overlay: null, envelope: false, ring: null }],
    ["a dynamic bell selected, cutting", dyn(-6), { selectedId: 4, offsets: { 4: -3 } }, { kind: "fill", overlay: { colour: "#38BDF8" }, envelope: true, ring: { radius: 14, ratio: 0.5 } }],
    ["a dynamic bell hovered, boosting", dyn(6), { hoveredId: 4, offsets: { 4: 2 } }, { kind: "fill", overlay: { colour: "#C084FC" }, envelope: false, ring: { radius: 13, ratio: 1 / 3 } }],
    ["a dynamic bell selected, hardly moving", dyn(-6), { selectedId: 4, offsets: { 4: 0.005 } }, { kind: "fill", overlay: null, envelope: true }],
    ["a dynamic bell selected, no range", dyn(0), { selectedId: 4 }, { kind: "fill", overlay: null, envelope: false, ring: { radius: 14, ratio: 0 } }],
  ])("%s", (_case, fields, options, expected) => {
    const shapes = scene([band(fields)], options as Options).shapes;
    if (expected === null) {
      expect(shapes).toEqual([]);
      return;
    }
    expect(shapes).toHaveLength(1);
    const [shape] = shapes;
    const e = expected as Record<string, unknown>;
    if ("kind" in e) expect(shape.kind).toBe(e.kind);
    if ("colour" in e) expect(shape.colour).toBe(e.colour);
    if ("overlay" in e) expect(shape.overlay === null ? null : { colour: shape.overlay.colour }).toEqual(e.overlay);
    if ("envelope" in e) expect(shape.envelope !== null).toBe(e.envelope);
    if ("ring" in e) {
      const ring = e.ring as { radius: number; ratio: number } | null;
      if (ring === null) expect(shape.ring).toBeNull();
      else {
        expect(shape.ring?.radius).toBe(ring.radius);
        expect(shape.ring?.ratio).toBeCloseTo(ring.ratio, 9);
      }
    }
  });

  it("draws a moving dynamic band with its live offset, its envelope at full range", () => {
    // At a bell's centre the Cookbook peak gives exactly its gain: 3 - 4 live, 3 - 9 at range.
    const [shape] = scene([band(dyn(-9))], { selectedId: 4, offsets: { 4: -4 } }).shapes;
    expect(shape.curve.db[160]).toBeCloseTo(-1, 9);
    expect(shape.overlay!.staticCurve.db[160]).toBeCloseTo(3, 9);
    expect(shape.envelope!.staticCurve.db[160]).toBeCloseTo(3, 9);
    expect(shape.envelope!.rangeCurve.db[160]).toBeCloseTo(-6, 9);
  });
});

describe("a routed cut's shape", () => {
  it("is the cut's own response, down to the graph's floor below it, while the composite stays flat", () => {
    const side = band({ id: 5, type: "Low Cut", freq: 200, slope: "96 dB/oct", routing: "Side" });
    const s = scene([side]);
    expect(s.shapes).toHaveLength(1);
    const [shape] = s.shapes;
    expect(shape).toMatchObject({ id: 5, kind: "fill", colour: "#F59E0B" });
    const at = (hz: number) => shape.curve.db[Math.round(Math.log(hz / 20) / Math.log(1000) * shape.curve.steps)];
    expect(at(50)).toBeLessThan(-30);
    expect(at(100)).toBeLessThan(-30);
    expect(Math.abs(at(2000))).toBeLessThan(0.01);
    // Only Stereo bands make the composite: the side cut leaves it at 0 dB everywhere.
    expect(Math.max(...s.composite.db.map(Math.abs))).toBe(0);
    expect(s.compositeFill).toBe(true);
  });

  it("follows a dragged cut at its live frequency", () => {
    const mid = band({ id: 5, type: "Hi Cut", freq: 1000, slope: "24 dB/oct", routing: "Mid" });
    const still = scene([mid]).shapes[0].curve.db;
    const dragged = scene([mid], { drag: { bandId: 5, kind: "handle", freq: 4000, gain: 12 } }).shapes[0].curve.db;
    const i2k = Math.round((Math.log(2000 / 20) / Math.log(1000)) * 320);
    expect(still[i2k]).toBeLessThan(-6);
    expect(dragged[i2k]).toBeGreaterThan(-1);
  });
});

describe("the composite curve", () => {
  it.each([
    ["a +12 dB bell at gain scale 100 %", { gain: 12 }, {}, 12],
    ["a +12 dB bell at gain scale 50 %", { gain: 12 }, { gainScale: 50 }, 6],
    ["a +12 dB bell at gain scale 200 %", { gain: 12 }, { gainScale: 200 }, 24],
    ["a +12 dB bell routed to Mid", { gain: 12, routing: "Mid" }, {}, 0],
    ["a dynamic bell moving 5 dB down", { gain: 0, dynamic: { enabled: true, range: -8 } }, { offsets: { 2: -5 } }, -5],
    ["a dynamic bell moving less than 0.12 dB", { gain: 0, dynamic: { enabled: true, range: -8 } }, { offsets: { 2: -0.1 } }, 0],
    ["a moving dynamic bell routed to Side", { gain: 0, routing: "Side", dynamic: { enabled: true, range: -8 } }, { offsets: { 2: -5 } }, 0],
    ["a +12 dB bell while the instance is bypassed", { gain: 12 }, { globalBypass: true }, 0],
  ])("%s reads %s dB at its centre", (_case, fields, options, db) => {
    const s = scene([band({ id: 2, type: "Peak", freq: F160, q: 2, ...fields })], options as Options);
    expect(s.composite.db[160]).toBeCloseTo(db, 9);
  });

  it("follows a dragged band at its live position", () => {
    const f128 = atSample(128);
    const s = scene([band({ id: 2, type: "Peak", freq: F160, gain: 3, q: 2 })], { drag: { bandId: 2, kind: "handle", freq: f128, gain: 6 } });
    expect(s.composite.db[128]).toBeCloseTo(6, 9);
    expect(s.handles[0]).toMatchObject({ x: freqToX(f128, W), y: gainToY(6, H), radius: 16.5, dragged: true });
    expect(s.crosshair).toEqual({ x: freqToX(f128, W), y: gainToY(6, H) });
    expect(s.handleDragged).toBe(true);
  });

  it("draws a dragged range at its preview", () => {
    const s = scene([band({ id: 2, type: "Peak", freq: F160, gain: 3, q: 2, dynamic: { enabled: true, range: -6 } })], { selectedId: 2, drag: { bandId: 2, kind: "range", range: -12 } });
    expect(s.shapes[0].envelope!.rangeCurve.db[160]).toBeCloseTo(-9, 9);
    expect(s.handleDragged).toBe(false);
    expect(s.crosshair).toBeNull();
  });

  it("samples a brick wall finely enough to show its edge", () => {
    // 720 steps; 1 kHz lies between samples 407 (992.8 Hz) and 408 (1002.4 Hz).
    const s = scene([band({ id: 1, type: "Hi Cut", freq: 1000, slope: "Wall" })]);
    expect(s.composite.steps).toBe(720);
    expect(s.composite.db).toHaveLength(721);
    expect(xToFreq(407 / 720, 1)).toBeLessThan(1000);
    expect(xToFreq(408 / 720, 1)).toBeGreaterThan(1000);
    expect(s.composite.db[407]).toBe(0);
    expect(s.composite.db[408]).toBe(-240);
  });

  it.each([
    ["no cut", [{ id: 1, type: "Peak", gain: 3 }], true],
    ["an active Stereo low cut", [{ id: 1, type: "Low Cut", freq: 80 }], false],
    ["a Mid low cut", [{ id: 1, type: "Low Cut", freq: 80, routing: "Mid" }], true],
    ["a bypassed low cut", [{ id: 1, type: "Low Cut", freq: 80, bypass: true }], true],
  ])("is filled with %s", (_case, bands, fill) => {
    expect(scene(bands.map(band)).compositeFill).toBe(fill);
  });
});

describe("handles", () => {
  it("sit at frequency and gain; cuts on 0 dB; dynamic bells moved by their live offset", () => {
    const s = scene(
      [
        band({ id: 1, type: "Low Cut", freq: 60 }),
        band({ id: 2, type: "Peak", freq: 300, gain: 3, dynamic: { enabled: true, range: -6 } }),
        band({ id: 3, type: "Peak", freq: 3000, gain: 3 }),
      ],
      { offsets: { 2: -2, 3: -2 } },
    );
    const at = (id: number) => s.handles.find((h) => h.id === id)!;
    expect(at(1)).toMatchObject({ x: freqToX(60, W), y: gainToY(0, H), tags: [], ringRadius: 0 });
    expect(at(2)).toMatchObject({ x: freqToX(300, W), y: gainToY(1, H), tags: ["DYN"], ringRadius: 17 });
    expect(at(3)).toMatchObject({ x: freqToX(3000, W), y: gainToY(3, H) });
  });

  it.each([
    ["a Left band", { routing: "Left" }, ["L"]],
    ["a Right band", { routing: "Right" }, ["R"]],
    ["a Mid band", { routing: "Mid" }, ["MID"]],
    ["a dynamic Side band", { routing: "Side", dynamic: { enabled: true } }, ["SIDE", "DYN"]],
  ])("tag %s", (_case, fields, tags) => {
    expect(scene([band({ id: 1, type: "Peak", gain: 2, ...fields })]).handles[0].tags).toEqual(tags);
  });

  it("grow with their numbers in a small window, rings and all; not in the default one", () => {
    const dynamic = [band({ id: 1, type: "Peak", gain: 2, dynamic: { enabled: true, range: -6 } })];
    const small = scene(dynamic, { viewportScale: 0.5, selectedId: 1 });
    const design = scene(dynamic, { viewportScale: 0.7, selectedId: 1 });
    expect(small.textFloor).toBe(16);
    expect(design.textFloor).toBe(11.43);
    expect(small.handles[0].radius).toBeCloseTo(design.handles[0].radius * 1.25, 9);
    expect(small.handles[0].ringRadius).toBeCloseTo(20 * 1.25, 9);
    expect(small.shapes[0].ring?.radius).toBeCloseTo(14 * 1.25, 9);
    expect(design.handles[0].ringRadius).toBe(20);
    expect(scene(dynamic).textFloor).toBe(0);
  });

  it.each([
    ["idle", {}, 17],
    ["selected", { selectedId: 1 }, 20],
    ["hovered", { hoveredId: 1 }, 20],
    ["dragged", { drag: { bandId: 1, kind: "handle" } }, 27],
  ])("a dynamic band's ring while %s", (_case, options, radius) => {
    expect(scene([band({ id: 1, type: "Peak", gain: 2, dynamic: { enabled: true } })], options as Options).handles[0].ringRadius).toBe(radius);
  });

  it.each([
    [-3, 0],
    [0, 0],
    [6, 0.5],
    [12, 1],
    [20, 1],
  ])("glows at %s dB over threshold with strength %s", (over, glow) => {
    expect(scene([band({ id: 1, type: "Peak", dynamic: { enabled: true } })], { over: { 1: over } }).handles[0].glow).toBeCloseTo(glow, 9);
  });

  it("grey out at once on a fresh bypassed instance", () => {
    const s = scene([band({ id: 1, type: "Peak", gain: 2 })], { globalBypass: true, selectedId: 1 });
    expect(s.handles[0].colour).toEqual([203, 213, 225]);
  });

  it("shows one overlap badge per cluster, on the focused handle, and draws it last", () => {
    // 1000 Hz and 1010 Hz at 0 and +0.5 dB are 1.4 px and 2.1 px apart on a 1000 x 500 stage.
    const bands = [band({ id: 1, type: "Peak", freq: 1000, gain: 0 }), band({ id: 2, type: "Peak", freq: 1010, gain: 0.5 }), band({ id: 3, type: "Peak", freq: 5000, gain: 0 })];
    const s = scene(bands, { selectedId: 1, hoveredId: 2 });
    expect(s.handles.map((h) => [h.id, h.badge])).toEqual([
      [3, 0],
      [2, 0],
      [1, 2],
    ]);
  });

  it("are left out when hidden", () => {
    expect(scene([band({ id: 1 })], { handlesHidden: true }).handles).toEqual([]);
  });
});

describe("band solo", () => {
  const bands = [band({ id: 1, type: "Peak", freq: 1000, q: 1, gain: 3, solo: true }), band({ id: 2, type: "Peak", freq: 5000, gain: 2 })];

  it("isolating shades outside the soloed band's -3 dB edges and dims the other handles", () => {
    const s = scene(bands);
    expect(s.solo).toMatchObject({ freq: 1000, label: "SOLO: 1 kHz", lowLabel: "618 Hz", highLabel: "1.62 kHz" });
    expect(s.solo!.low).toBeCloseTo(618.034, 3);
    expect(s.handles.map((h) => [h.id, h.alpha])).toEqual([
      [1, 1],
      [2, 0.32],
    ]);
    expect(s.handles[0].colour).toEqual([223, 251, 255]);
  });

  it.each([
    ["in context mode", bands, "context"],
    ["when the soloed band is bypassed", [{ ...bands[0], bypass: true }, bands[1]], "isolate"],
  ])("shows no region %s", (_case, list, mode) => {
    const s = scene(list, { bandSoloMode: mode as "isolate" | "context" });
    expect(s.solo).toBeNull();
    expect(s.handles.every((h) => h.alpha === 1)).toBe(true);
  });
});
