import { describe, expect, it } from "vitest";
import { butterworthDb, peakDb } from "./analogReference";
import { BAND_CACHE_LIMIT, BandCurveCache, bandCurveKey, type CompositeInput, CompositeCurve, curveSteps, hasDynamicMotion, type SampledCurve } from "./curves";
import type { ModelContext } from "./response";
import { type BandFields, makeBand } from "./testBands";
import type { Band } from "../store/bands";

const FS = 96000;
const ctx: ModelContext = { sampleRate: FS, gainScale: 100 };

/** The frequency of point i of a curve of `steps` steps: x_i = i / steps of the width. */
const pointFreq = (i: number, steps: number) => 20 * Math.pow(1000, i / steps);

function compositeInput(bands: Band[], extra: Partial<CompositeInput> = {}): CompositeInput {
  return { bands, globalBypass: false, width: 1000, height: 500, ctx, offsets: new Map(), dragging: false, ...extra };
}

function expectCurve(curve: SampledCurve, expected: (f: number) => number, digits = 7): void {
  expect(curve.db.length).toBe(curve.steps + 1);
  for (let i = 0; i <= curve.steps; i++) expect(curve.db[i]).toBeCloseTo(expected(pointFreq(i, curve.steps)), digits);
}

const bell = (fields: BandFields = {}) => makeBand({ type: "Peak", freq: 1000, gain: 6, q: 1, ...fields });

describe("composite curve", () => {
  it("sums only the Stereo bands, sampled at the instance's resolution", () => {
    const bands = [
      bell({ id: 1 }),
      bell({ id: 2, freq: 200, gain: 12, routing: "Mid" }),
      makeBand({ id: 3, type: "Low Cut", slope: "48 dB/oct", freq: 5000, routing: "Left" }),
      makeBand({ id: 4, type: "High Shelf", freq: 3000, gain: 9, routing: "Right" }),
      // A routed wall still asks for the finer sampling: the resolution is the instance's.
      makeBand({ id: 5, type: "Hi Cut", slope: "Wall", freq: 300, routing: "Side" }),
      makeBand({ id: 6, type: "Low Cut", slope: "12 dB/oct", freq: 80 }),
    ];
    const curve = new CompositeCurve().get(compositeInput(bands));
    expect(curve.steps).toBe(720);
    expectCurve(curve, (f) => peakDb(f, 1000, 6, 1, FS) + butterworthDb(f, 80, 2, true, FS));
  });

  it("is a flat line while the instance is globally bypassed", () => {
    const bands = [bell({ id: 1, gain: 12 }), makeBand({ id: 2, type: "Low Cut", slope: "96 dB/oct", freq: 2000 })];
    const curve = new CompositeCurve().get(compositeInput(bands, { globalBypass: true }));
    expect(curve.steps).toBe(320);
    expect(Array.from(curve.db)).toEqual(new Array(321).fill(0));
  });

  it("draws a Hi Cut wall at 1 kHz on 721 points with its edge between neighbouring points", () => {
    const curve = new CompositeCurve().get(compositeInput([makeBand({ type: "Hi Cut", slope: "Wall", freq: 1000 })]));
    expect(curve.db.length).toBe(721);
    // 1 kHz lies at 720 log10(50)/3 = 407.8 steps.
    expect(curve.db[407]).toBe(0);
    expect(curve.db[408]).toBe(-240);
    expect(curve.db[0]).toBe(0);
    expect(curve.db[720]).toBe(-240);
  });

  it.each([
    ["no cut", [bell()], 320],
    ["a 96 dB/oct cut", [makeBand({ type: "Hi Cut", slope: "96 dB/oct" })], 320],
    ["a Low Cut wall", [makeBand({ type: "Low Cut", slope: "Wall" })], 720],
    ["a Hi Cut wall on the side channel", [makeBand({ type: "Hi Cut", slope: "Wall", routing: "Side" })], 720],
    ["a bypassed wall", [makeBand({ type: "Low Cut", slope: "Wall", bypass: true })], 320],
    ["an inactive wall", [makeBand({ type: "Hi Cut", slope: "Wall", isActive: false })], 320],
    ["a bell that keeps a wall slope", [makeBand({ type: "Peak", slope: "Wall" })], 320],
  ])("samples an instance with %s at %d steps", (_case, bands, steps) => {
    expect(curveSteps(bands)).toBe(steps);
  });
});

describe("composite reuse", () => {
  const bands = () => [bell({ id: 1 }), makeBand({ id: 2, type: "Low Shelf", freq: 120, gain: -4, q: 0.7 })];

  it("computes once while nothing changes and hands out the same points", () => {
    const composite = new CompositeCurve();
    const input = compositeInput(bands());
    const first = composite.get(input);
    expect(composite.get(input)).toBe(first);
    expect(composite.get(compositeInput(bands()))).toBe(first);
    expect(composite.computed).toBe(1);
  });

  it.each([
    ["a band's gain", (i: CompositeInput) => ({ ...i, bands: [bell({ id: 1, gain: 7 }), i.bands[1]] })],
    ["a band's frequency", (i: CompositeInput) => ({ ...i, bands: [bell({ id: 1, freq: 1100 }), i.bands[1]] })],
    ["a band's q", (i: CompositeInput) => ({ ...i, bands: [bell({ id: 1, q: 1.2 }), i.bands[1]] })],
    ["a band's type", (i: CompositeInput) => ({ ...i, bands: [bell({ id: 1, type: "High Shelf" }), i.bands[1]] })],
    ["a band's bypass", (i: CompositeInput) => ({ ...i, bands: [bell({ id: 1, bypass: true }), i.bands[1]] })],
    ["a band's routing", (i: CompositeInput) => ({ ...i, bands: [bell({ id: 1, routing: "Mid" }), i.bands[1]] })],
    ["a band added", (i: CompositeInput) => ({ ...i, bands: [...i.bands, bell({ id: 3, freq: 5000 })] })],
    ["the width", (i: CompositeInput) => ({ ...i, width: 1001 })],
    ["the height", (i: CompositeInput) => ({ ...i, height: 480 })],
    ["the global bypass", (i: CompositeInput) => ({ ...i, globalBypass: true })],
    ["the gain scale", (i: CompositeInput) => ({ ...i, ctx: { ...i.ctx, gainScale: 150 } })],
    ["the processing rate", (i: CompositeInput) => ({ ...i, ctx: { ...i.ctx, sampleRate: 88200 } })],
  ])("computes again once after a change of %s", (_case, change) => {
    const composite = new CompositeCurve();
    const before = compositeInput(bands());
    composite.get(before);
    const after = change(before);
    const curve = composite.get(after);
    composite.get(after);
    expect(composite.computed).toBe(2);
    // And the new points are the new input's, not the old ones.
    const fresh = new CompositeCurve().get(after);
    expect(Array.from(curve.db)).toEqual(Array.from(fresh.db));
  });

  it("recomputes on every call during a drag, into the same buffer", () => {
    const composite = new CompositeCurve();
    const buffers = new Set<ArrayBufferLike>();
    for (const gain of [3, 5, 5, 5]) {
      const curve = composite.get(compositeInput([bell({ gain })], { dragging: true }));
      buffers.add(curve.db.buffer);
      expect(curve.db[0]).toBeCloseTo(peakDb(20, 1000, gain, 1, FS), 9);
    }
    expect(composite.computed).toBe(4);
    expect(buffers.size).toBe(1);
    // Once the drag ends the static points are computed once more and then reused.
    composite.get(compositeInput([bell({ gain: 5 })]));
    composite.get(compositeInput([bell({ gain: 5 })]));
    expect(composite.computed).toBe(5);
  });
});

describe("dynamic motion", () => {
  const dyn = { enabled: true, range: -9 };
  it.each([
    ["a Stereo dynamic bell at -6 dB", bell({ dynamic: dyn }), -6, true],
    ["a Stereo dynamic bell at exactly +0.12 dB", bell({ dynamic: dyn }), 0.12, true],
    ["a Stereo dynamic bell at -0.12 dB", bell({ dynamic: dyn }), -0.12, true],
    ["a Stereo dynamic shelf at +2 dB", makeBand({ type: "Low Shelf", gain: 3, dynamic: dyn }), 2, true],
    ["a Stereo dynamic bell at 0.11 dB", bell({ dynamic: dyn }), 0.11, false],
    ["a Mid dynamic bell at -6 dB", bell({ dynamic: dyn, routing: "Mid" }), -6, false],
    ["a bypassed dynamic bell at -6 dB", bell({ dynamic: dyn, bypass: true }), -6, false],
    ["a static bell reporting -6 dB", bell(), -6, false],
    ["a cut marked dynamic at -6 dB", makeBand({ type: "Low Cut", slope: "12 dB/oct", freq: 100, dynamic: dyn }), -6, false],
  ] as const)("%s: moving %s", (_case, band, offset, moving) => {
    const offsets = new Map([[band.id, offset]]);
    expect(hasDynamicMotion([band], offsets)).toBe(moving);
    const composite = new CompositeCurve();
    for (let i = 0; i < 3; i++) composite.get(compositeInput([band], { offsets }));
    expect(composite.computed).toBe(moving ? 3 : 1);
  });

  it("adds the offsets while moving and leaves them out below the threshold", () => {
    const band = bell({ gain: 6, dynamic: { enabled: true, range: -12 } });
    // -6 dB on a +6 dB bell: the band is flat for this frame.
    const moving = new CompositeCurve().get(compositeInput([band], { offsets: new Map([[1, -6]]) }));
    expectCurve(moving, () => 0, 9);
    const still = new CompositeCurve().get(compositeInput([band], { offsets: new Map([[1, 0.11]]) }));
    expectCurve(still, (f) => peakDb(f, 1000, 6, 1, FS));
  });

  it("adds every Stereo band's offset while one of them moves", () => {
    const a = bell({ id: 1, gain: 6, dynamic: { enabled: true, range: -12 } });
    const b = bell({ id: 2, freq: 4000, gain: -3, q: 2, dynamic: { enabled: true, range: 6 } });
    const offsets = new Map([[1, -4], [2, 0.05]]);
    const curve = new CompositeCurve().get(compositeInput([a, b], { offsets }));
    expectCurve(curve, (f) => peakDb(f, 1000, 2, 1, FS) + peakDb(f, 4000, -2.95, 2, FS));
  });
});

describe("band curve cache", () => {
  const W = 800;
  const H = 400;
  const base = () => bell({ id: 3, freq: 1000, gain: 3, q: 2, dynamic: { enabled: true, range: -6 } });

  it("samples the band alone like the composite", () => {
    const curve = new BandCurveCache().get(base(), 0, W, H, 320, ctx);
    expectCurve(curve, (f) => peakDb(f, 1000, 3, 2, FS));
    const moved = new BandCurveCache().get(base(), -6, W, H, 320, ctx);
    expectCurve(moved, (f) => peakDb(f, 1000, -3, 2, FS));
  });

  it.each([
    ["frequency in the 3rd decimal", { freq: 1000.001 }, {}, false],
    ["frequency in the 4th decimal", { freq: 1000.0004 }, {}, true],
    ["gain in the 3rd decimal", { gain: 3.001 }, {}, false],
    ["gain in the 4th decimal", { gain: 3.0004 }, {}, true],
    ["q in the 4th decimal", { q: 2.0001 }, {}, false],
    ["q in the 5th decimal", { q: 2.00004 }, {}, true],
    ["type", { type: "High Shelf" }, {}, false],
    ["slope", { slope: "Wall" }, {}, false],
    ["routing", { routing: "Side" }, {}, false],
    ["id", { id: 4 }, {}, false],
    ["bypass", { bypass: true }, {}, false],
    ["activity", { isActive: false }, {}, false],
    ["width in the 1st decimal", {}, { width: W + 0.1 }, false],
    ["width in the 2nd decimal", {}, { width: W + 0.04 }, true],
    ["height in the 1st decimal", {}, { height: H - 0.1 }, false],
    ["height in the 2nd decimal", {}, { height: H + 0.02 }, true],
    ["steps", {}, { steps: 720 }, false],
    ["gain scale in the 2nd decimal", {}, { gainScale: 100.01 }, false],
    ["gain scale in the 3rd decimal", {}, { gainScale: 100.004 }, true],
    ["processing rate", {}, { sampleRate: 88200 }, false],
  ] as const)("a change of %s: cache hit %s", (_case, bandChange, viewChange, hit) => {
    const cache = new BandCurveCache();
    const view = { width: W, height: H, steps: 320, gainScale: 100, sampleRate: FS, ...viewChange };
    const first = cache.get(base(), 0, W, H, 320, ctx);
    const second = cache.get({ ...base(), ...bandChange }, 0, view.width, view.height, view.steps, { sampleRate: view.sampleRate, gainScale: view.gainScale });
    expect(second === first).toBe(hit);
    expect(cache.size).toBe(hit ? 1 : 2);
  });

  it.each([
    [0.0004, true],
    [0.001, false],
  ])("keys an offset of %f as offset 0: %s", (offset, same) => {
    expect(bandCurveKey(base(), offset, W, H, 320, ctx) === bandCurveKey(base(), 0, W, H, 320, ctx)).toBe(same);
  });

  it("keeps the static curve and the full-range curve, and no passing offset", () => {
    const cache = new BandCurveCache();
    const still = cache.get(base(), 0, W, H, 320, ctx);
    expect(cache.get(base(), 0, W, H, 320, ctx)).toBe(still);
    const full = cache.get(base(), -6, W, H, 320, ctx);
    expect(cache.get(base(), -6, W, H, 320, ctx)).toBe(full);
    expect(cache.size).toBe(2);

    const passing = cache.get(base(), -2.5, W, H, 320, ctx);
    expect(cache.get(base(), -2.5, W, H, 320, ctx)).not.toBe(passing);
    expect(cache.size).toBe(2);
    // 1 kHz lies at 320 log10(50)/3 = 181.2 steps.
    expect(passing.db[181]).toBeCloseTo(peakDb(pointFreq(181, 320), 1000, 0.5, 2, FS), 9);
  });

  it("switches a band's curve with its bypass instead of keeping the flat one", () => {
    const cache = new BandCurveCache();
    const off = cache.get({ ...base(), bypass: true }, 0, W, H, 320, ctx);
    expect(Array.from(off.db).every((v) => v === 0)).toBe(true);
    const on = cache.get(base(), 0, W, H, 320, ctx);
    expect(on.db[181]).toBeCloseTo(peakDb(pointFreq(181, 320), 1000, 3, 2, FS), 9);
  });

  it(`is emptied once it holds more than ${BAND_CACHE_LIMIT} curves`, () => {
    const cache = new BandCurveCache();
    const at = (i: number) => ({ ...base(), freq: 100 + i });
    const first = cache.get(at(0), 0, W, H, 320, ctx);
    for (let i = 1; i < BAND_CACHE_LIMIT; i++) cache.get(at(i), 0, W, H, 320, ctx);
    expect(cache.size).toBe(128);
    expect(cache.get(at(0), 0, W, H, 320, ctx)).toBe(first);
    cache.get(at(BAND_CACHE_LIMIT), 0, W, H, 320, ctx);
    expect(cache.size).toBe(0);
    expect(cache.get(at(0), 0, W, H, 320, ctx)).not.toBe(first);
    expect(cache.size).toBe(1);
  });
});
