// @vitest-environment node
// The page's response model against the processor's own curve (the vorneleq-native-curve tool),
// for the same band sets: the bands go out as the page writes them (bandToParams), come back as
// the processor holds them after its parameter quantisation, and both curves are compared on
// the processor's 512 log-spaced points.

import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { type Band, parkedBand, type Slope } from "../store/bands";
import { bandFromParams, bandToParams } from "../store/params";
import { processingRate, responseDb } from "./response";
import { makeBand, type BandFields } from "./testBands";

const POINTS = 512;
const HOST_RATE = 48000;

function findTool(): string | undefined {
  const candidates = [process.env.VORNEL_NATIVE_CURVE, fileURLToPath(new URL("../../../build/vorneleq-native-curve", import.meta.url))];
  return candidates.find((path): path is string => typeof path === "string" && path !== "" && existsSync(path));
}

const tool = findTool();
const SKIP_REASON = "skipped: no vorneleq-native-curve (set VORNEL_NATIVE_CURVE or run tools/build.sh vorneleq-native-curve)";

interface BandSet {
  bands: Band[];
  gainScale?: number;
}

interface NativeCurve {
  rate: number;
  params: Record<string, number>;
  frequencies: number[];
  curve: number[];
}

interface Compared {
  native: number[];
  page: number[];
  freqs: number[];
}

/** f_i = 10^(log10 20 + 3 i / (n - 1)): the processor's points. */
const gridFreq = (i: number) => Math.pow(10, Math.log10(20) + (3 * i) / (POINTS - 1));

/** The grid point nearest f, and f moved onto it to the parameter's 0.01 Hz. */
function onGrid(f: number): { index: number; freq: number } {
  const index = Math.round((Math.log10(f / 20) / 3) * (POINTS - 1));
  return { index, freq: Math.round(gridFreq(index) * 100) / 100 };
}

const sets: BandSet[] = [];
/** Registers a band set for the one run of the tool; the comparison is there after beforeAll. */
function bandSet(set: BandSet): () => Compared {
  const index = sets.push(set) - 1;
  return () => results[index];
}
let results: Compared[] = [];

function toolInput(set: BandSet): Record<string, number> {
  const input: Record<string, number> = { sampleRate: HOST_RATE, points: POINTS };
  for (const band of set.bands) Object.assign(input, bandToParams(band));
  if (set.gainScale !== undefined) input.gain_scale = set.gainScale;
  return input;
}

function compare(set: BandSet, native: NativeCurve): Compared {
  const bands = set.bands.map((b) => bandFromParams(native.params, b.id, parkedBand(b.id)));
  const ctx = { sampleRate: processingRate(native.rate), gainScale: native.params.gain_scale ?? 100 };
  const freqs = native.frequencies;
  return { native: native.curve, page: freqs.map((f) => responseDb(bands, f, ctx)), freqs };
}

function runTool(): void {
  const run = spawnSync(tool!, [], { input: JSON.stringify(sets.map(toolInput)), encoding: "utf8", timeout: 120_000, maxBuffer: 64 << 20 });
  if (run.error) throw run.error;
  if (run.status !== 0) throw new Error(`vorneleq-native-curve exited with ${run.status}: ${run.stderr}`);
  const curves = JSON.parse(run.stdout) as NativeCurve[];
  expect(curves).toHaveLength(sets.length);
  results = curves.map((curve, i) => compare(sets[i], curve));
}

const stereo = (fields: BandFields) => makeBand({ routing: "Stereo", bypass: false, ...fields });
const maxAbs = (values: number[]) => values.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
const differences = (c: Compared) => c.native.map((v, i) => v - c.page[i]);

const SLOPES: Slope[] = ["12 dB/oct", "24 dB/oct", "48 dB/oct", "96 dB/oct"];

describe.skipIf(!tool)(tool ? "page model against the native curve" : `page model against the native curve (${SKIP_REASON})`, () => {
  const cutCases = (["Low Cut", "Hi Cut"] as const).flatMap((type) =>
    SLOPES.flatMap((slope) =>
      [30, 250, 2000, 12000].map((corner) => {
        const { index, freq } = onGrid(corner);
        return { type, slope, index, get: bandSet({ bands: [stereo({ id: 2, type, slope, freq, gain: 9, q: 5 })] }) };
      }),
    ),
  );

  const shelfCases = (["Low Shelf", "High Shelf"] as const).flatMap((type) =>
    [-15, -6, 4.5, 12].flatMap((gain) =>
      [0.3, 0.707, 2.5].map((q, k) => {
        const corner = [90, 1200, 7000][k];
        return { type, gain, q, corner, get: bandSet({ bands: [stereo({ id: 5, type, freq: corner, gain, q })] }) };
      }),
    ),
  );

  const scaledShelves = [50, 150, 200].map((gainScale) => ({
    gainScale,
    get: bandSet({ gainScale, bands: [stereo({ id: 1, type: "Low Shelf", freq: 300, gain: 8, q: 0.9 }), stereo({ id: 12, type: "High Shelf", freq: 5000, gain: -10, q: 0.6 })] }),
  }));

  const mixture = bandSet({
    bands: [
      stereo({ id: 1, type: "Low Cut", slope: "48 dB/oct", freq: 45 }),
      stereo({ id: 3, type: "Low Shelf", freq: 180, gain: -5, q: 0.8 }),
      stereo({ id: 8, type: "High Shelf", freq: 9000, gain: 6, q: 0.707 }),
      stereo({ id: 11, type: "Hi Cut", slope: "24 dB/oct", freq: 16000 }),
    ],
  });

  const walls = (["Low Cut", "Hi Cut"] as const).map((type) => {
    // Between two points, so neither side reads the corner itself.
    const { index } = onGrid(type === "Low Cut" ? 120 : 6000);
    const freq = Math.round(Math.sqrt(gridFreq(index) * gridFreq(index + 1)) * 100) / 100;
    return { type, index, get: bandSet({ bands: [stereo({ id: 4, type, slope: "Wall", freq })] }) };
  });

  const bellCases = [3, 6, 12, -6, -12].flatMap((gain) =>
    [0.7, 2, 10].flatMap((q) =>
      [100, 1000, 10000].map((near) => {
        const { index, freq } = onGrid(near);
        return { gain, q, near, index, get: bandSet({ bands: [stereo({ id: 6, type: "Peak", freq, gain, q })] }) };
      }),
    ),
  );

  beforeAll(runTool, 150_000);

  it("evaluates both curves on the same 512 log-spaced frequencies", () => {
    const { freqs } = results[0];
    expect(freqs).toHaveLength(POINTS);
    freqs.forEach((f, i) => expect(f / gridFreq(i)).toBeCloseTo(1, 12));
  });

  it.each(cutCases)("a $type of $slope at grid point $index agrees in the pass band, at the corner and down to -100 dB", ({ type, index, get }) => {
    const { native, page } = get();
    // The corner is on a grid point to the parameter's 0.01 Hz: half the power there, on both
    // sides (the rounding of 30 Hz moves a 16-pole corner by a few thousandths of a dB).
    expect(Math.abs(page[index] + 3.0103)).toBeLessThan(0.01);
    expect(Math.abs(native[index] + 3.0103)).toBeLessThan(0.01);
    let compared = 0;
    for (let i = 0; i < POINTS; i++) {
      if (page[i] < -100) continue;
      compared++;
      // The processor holds each section's Q in single precision, which moves the curve by up
      // to 5e-7 dB. Deeper down the two evaluations' rounding may differ by more.
      const tolerance = page[i] > -3.02 ? 1e-5 : 1e-5 + 1e-6 * Math.abs(page[i]);
      expect(Math.abs(native[i] - page[i]), `${type} at ${gridFreq(i).toFixed(2)} Hz: native ${native[i]}, page ${page[i]}`).toBeLessThanOrEqual(tolerance);
    }
    expect(compared).toBeGreaterThan(40);
  });

  it.each(shelfCases)("a $type of $gain dB, q $q at $corner Hz agrees everywhere", ({ get }) => {
    expect(maxAbs(differences(get()))).toBeLessThan(1e-6);
  });

  it.each(scaledShelves)("two shelves at a gain scale of $gainScale percent agree everywhere", ({ gainScale, get }) => {
    const c = get();
    expect(maxAbs(differences(c))).toBeLessThan(1e-6);
    // The scale is applied at all: the low shelf's plateau reads 8 dB x scale at 20 Hz.
    expect(c.native[0]).toBeCloseTo((8 * gainScale) / 100, 1);
  });

  it("agrees on a sum of cuts and shelves", () => {
    const c = mixture();
    for (let i = 0; i < POINTS; i++) if (c.page[i] > -100) expect(Math.abs(c.native[i] - c.page[i])).toBeLessThan(1e-5);
  });

  it.each(walls)("a $type wall silences the same points on both sides", ({ type, index, get }) => {
    const { native, page } = get();
    const stopped = (i: number) => (type === "Low Cut" ? i <= index : i > index);
    for (let i = 0; i < POINTS; i++) {
      if (stopped(i)) {
        expect(native[i]).toBe(-240);
        expect(page[i]).toBe(-240);
      } else {
        expect(page[i]).toBe(0);
        // The processor draws the wall's pass side as its 24-pole Butterworth: at most 0 dB
        // (its single-precision Qs ripple by 1e-7), about -2.4 dB at the point next to the
        // corner, and within a few hundredths of a dB from half an octave away.
        expect(native[i]).toBeLessThanOrEqual(1e-6);
        const octaves = Math.abs(Math.log2(gridFreq(i) / gridFreq(type === "Low Cut" ? index : index + 1)));
        if (octaves > 0.5) expect(native[i]).toBeGreaterThan(-0.05);
      }
    }
  });

  // The processor widens boosts and adds a little gain to narrow ones; the page draws the plain
  // cookbook bell. At the centre both bells reach their own gain exactly, so the difference
  // there is the compensation, min(0.5, 0.1 log2(Q'/4)) for boosts with Q' = Q (1 + 0.01 G /
  // sqrt(max(Q, 1))) above 4, and nothing otherwise.
  it.each(bellCases)("a $gain dB bell of Q $q near $near Hz differs at its centre by its gain compensation", ({ gain, q, index, get }) => {
    const c = get();
    const widened = gain > 0.1 ? q * (1 + (0.01 * gain) / Math.sqrt(Math.max(q, 1))) : q;
    const compensation = gain > 0.1 && widened > 4 ? Math.min(0.5, 0.1 * Math.log2(widened / 4)) : 0;
    expect(c.page[index]).toBeCloseTo(gain, 4);
    expect(c.native[index] - c.page[index]).toBeCloseTo(compensation, 4);
  });

  it("puts a +12 dB Q 10 bell 0.14 dB higher at its centre, from Q' = 10.38", () => {
    const c = bellCases.find((b) => b.gain === 12 && b.q === 10 && b.near === 1000)!;
    const { native, page } = c.get();
    expect(native[c.index] - page[c.index]).toBeCloseTo(0.1 * Math.log2((10 * (1 + 0.12 / Math.sqrt(10))) / 4), 4);
    expect(native[c.index] - page[c.index]).toBeCloseTo(0.1375, 3);
  });

  it.each(bellCases)("a $gain dB bell of Q $q near $near Hz stays within the shape difference's bound", ({ gain, near, get }) => {
    const worst = maxAbs(differences(get()));
    // Bounds from measurement, with a little room. Below 10 kHz a cut differs only by the
    // processor's bandwidth form of alpha (a few thousandths of a dB); a boost also by its
    // widening, up to 0.59 dB for +12 dB at Q 0.7. Near 10 kHz the bandwidth form widens
    // every bell against the cookbook's (up to 0.44 dB for -12 dB at Q 0.7).
    const bound = near >= 10000 ? 0.5 : gain > 0 ? 0.6 : 0.01;
    expect(worst).toBeLessThan(bound);
  });
});
