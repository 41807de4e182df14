import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyTelemetryMessage, DynamicTelemetry, readOffset, readOver, telemetryArray, Throttle } from "./telemetry";

const offsets = (t: DynamicTelemetry, n = 4) => Array.from(t.offsets.slice(1, n + 1));
const overs = (t: DynamicTelemetry, n = 4) => Array.from(t.over.slice(1, n + 1));

describe("reading one telemetry value", () => {
  it.each([
    [0.05, 0],
    [-0.059, 0],
    [0.06, 0.06],
    [-3.5, -3.5],
    [60, 48],
    [-50, -48],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    ["3", 0],
  ])("gain %s reads %s", (raw, db) => {
    expect(readOffset(raw)).toBe(db);
  });

  it.each([
    [6, 6],
    [-130, -120],
    [50, 48],
    [Number.NaN, -120],
    [null, -120],
  ])("over level %s reads %s", (raw, db) => {
    expect(readOver(raw)).toBe(db);
  });

  it.each([
    ["a list", [1, 2], 2],
    ["a typed array", new Float32Array(12), 12],
    ["empty", [], 0],
    ["128 bands", new Array(128).fill(0), 128],
  ])("accepts %s", (_case, value, length) => {
    expect(telemetryArray(value)?.length).toBe(length);
  });

  it.each([
    ["129 bands", new Array(129).fill(0)],
    ["an object with a length", { length: 3 }],
    ["text", "abc"],
    ["null", null],
    ["a data view", new DataView(new ArrayBuffer(8))],
  ])("refuses %s", (_case, value) => {
    expect(telemetryArray(value)).toBeNull();
  });
});

describe("dynamic gain offsets", () => {
  // Each step applies one gains array to the state left by the steps before it.
  it.each([
    {
      name: "stores moves, leaves what the array does not reach at 0",
      steps: [[-3, 0, 0.5]],
      want: [-3, 0, 0.5, 0],
      changed: [true],
    },
    {
      name: "ignores moves of 0.015 dB or less, takes larger ones",
      steps: [[-3, 0, 0.5], [-3.01, 0, 0.51], [-3.02, 0, 0.53]],
      want: [-3.02, 0, 0.53, 0],
      changed: [true, false, true],
    },
    {
      name: "sets bands beyond a shorter array to 0",
      steps: [[-3, 2, 0.5], [-3]],
      want: [-3, 0, 0, 0],
      changed: [true, true],
    },
    {
      name: "clears a leftover below 0.12 dB once no band moves that far",
      steps: [[0.5, 0.1], [0.05, 0.1]],
      want: [0, 0, 0, 0],
      changed: [true, true],
    },
    {
      name: "keeps a small value while another band really moves",
      steps: [[0.5, 0.1], [0.5, 0.1]],
      want: [0.5, 0.1, 0, 0],
      changed: [true, false],
    },
    {
      name: "drops everything small when nothing reaches 0.12 dB",
      steps: [[0.11, -0.1]],
      want: [0, 0, 0, 0],
      changed: [false],
    },
    {
      name: "an empty array means every band is at rest",
      steps: [[-6, 4], []],
      want: [0, 0, 0, 0],
      changed: [true, true],
    },
  ])("$name", ({ steps, want, changed }) => {
    const t = new DynamicTelemetry();
    expect(steps.map((gains) => t.applyGains(gains))).toEqual(changed);
    offsets(t).forEach((v, i) => expect(v).toBeCloseTo(want[i], 6));
  });

  it("refuses malformed arrays without touching what it holds", () => {
    const t = new DynamicTelemetry();
    t.applyGains([-4]);
    expect(t.applyGains(new Array(129).fill(1))).toBe(false);
    expect(t.applyGains({ 0: 5, length: 1 })).toBe(false);
    expect(t.offset(1)).toBe(-4);
  });

  it.each([
    ["band 5", 5, -2, true, { 5: -2 }],
    ["band 128", 128, 3, true, { 128: 3 }],
    ["band 0", 0, 3, false, {}],
    ["band 129", 129, 3, false, {}],
    ["a fractional band", 2.5, 3, false, {}],
    ["a band given as text", "3", 3, false, {}],
  ])("single-band form: %s", (_case, bandNo, gain, changed, stored) => {
    const t = new DynamicTelemetry();
    expect(t.applyGain(bandNo, gain)).toBe(changed);
    expect(Object.fromEntries([...t.offsets.entries()].filter(([, v]) => v !== 0))).toEqual(stored);
  });

  it("applies the same thresholds to the single-band form", () => {
    const t = new DynamicTelemetry();
    t.applyGain(2, -1);
    expect(t.applyGain(2, -1.01)).toBe(false);
    expect(t.applyGain(2, -1.02)).toBe(true);
    expect(t.applyGain(2, 0.1)).toBe(true);
    // 0.1 alone is under 0.12 dB: the band settles at rest.
    expect(t.offset(2)).toBe(0);
  });
});

describe("over-threshold levels", () => {
  it("clamps, ignores wobbles of 0.05 dB or less, and idles bands beyond the array", () => {
    const t = new DynamicTelemetry();
    expect(t.applyOver([6, -130, 50])).toBe(true);
    expect(overs(t)).toEqual([6, -120, 48, -120]);
    expect(t.applyOver([6.05, -120, 48])).toBe(false);
    expect(t.applyOver([6.06, -120, 48])).toBe(true);
    expect(t.over[1]).toBeCloseTo(6.06, 9);
    expect(t.applyOver([6.06])).toBe(true);
    expect(overs(t)).toEqual([t.over[1], -120, -120, -120]);
  });
});

describe("telemetry messages", () => {
  it.each([
    ["telemetry with gains and over", "telemetry", [[-2], null, [5], null], true, [-2], [5]],
    ["telemetry without an over array", "telemetry", [[-2], null, null, null], true, [-2], [-120]],
    ["telemetry with only an over change", "telemetry", [[], null, [3], null], true, [0], [3]],
    ["gains", "gains", [[1.5]], true, [1.5], [-120]],
    ["gain", "gain", [1, -0.7], true, [-0.7], [-120]],
    ["an unknown kind", "noise", [[4]], false, [0], [-120]],
  ])("%s", (_case, kind, args, changed, wantOffsets, wantOver) => {
    const t = new DynamicTelemetry();
    expect(applyTelemetryMessage(t, kind, args)).toBe(changed);
    expect(offsets(t, 1)).toEqual(wantOffsets);
    expect(overs(t, 1)).toEqual(wantOver);
  });

  it("clears back to rest and says whether there was anything to clear", () => {
    const t = new DynamicTelemetry();
    expect(t.clear()).toBe(false);
    t.applyGains([-3, 2]);
    t.applyOver([4]);
    expect(t.clear()).toBe(true);
    expect(offsets(t)).toEqual([0, 0, 0, 0]);
    expect(overs(t)).toEqual([-120, -120, -120, -120]);
  });
});

describe("effective thresholds", () => {
  it("keeps each band's reported threshold, unknown past the array and for junk, and forgets them on clear", () => {
    const t = new DynamicTelemetry();
    expect(Number.isNaN(t.threshold[1])).toBe(true);
    expect(t.applyThreshold([-31.5, -120, Number.NaN, "x"])).toBe(true);
    expect([t.threshold[1], t.threshold[2]]).toEqual([-31.5, -120]);
    expect([t.threshold[3], t.threshold[4], t.threshold[5]].every(Number.isNaN)).toBe(true);
    expect(t.applyThreshold([-31.5, -120])).toBe(false);
    expect(t.applyThreshold([-31.49, -120])).toBe(true);
    expect(t.applyThreshold("not an array")).toBe(false);
    expect(t.clear()).toBe(true);
    expect(Number.isNaN(t.threshold[1])).toBe(true);
  });
});

describe("the panel copy throttle", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("publishes at once, then at most every 66 ms, folding requests in between", () => {
    const published: number[] = [];
    const throttle = new Throttle(() => published.push(Date.now()), 66, () => Date.now());
    const start = Date.now();
    const at = (t: number) => vi.advanceTimersByTime(start + t - Date.now());
    throttle.request();
    at(10);
    throttle.request();
    at(30);
    throttle.request();
    at(65);
    expect(published.map((t) => t - start)).toEqual([0]);
    at(66);
    expect(published.map((t) => t - start)).toEqual([0, 66]);
    at(200);
    throttle.request();
    expect(published.map((t) => t - start)).toEqual([0, 66, 200]);
  });

  it("drops a waiting publication when cancelled", () => {
    let published = 0;
    const throttle = new Throttle(() => published++, 66, () => Date.now());
    throttle.request();
    vi.advanceTimersByTime(20);
    throttle.request();
    throttle.cancel();
    vi.advanceTimersByTime(100);
    expect(published).toBe(1);
  });
});
