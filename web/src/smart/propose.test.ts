import { describe, expect, it } from "vitest";
import { summarise } from "./analyse";
import { propose, applySafetyLimits, approximateResponse, type Suggestion } from "./propose";
import { profileById, type Intensity } from "./profiles";
import { bump, captureOf, pink } from "./testSpectra";
import { GRID_FREQS } from "./grid";

const options = (profileId: string, instanceName: string, intensity: Intensity = "standard", dynamicDecisions = true) => ({ profile: profileById(profileId), instanceName, intensity, dynamicDecisions });
const totalGain = (b: Suggestion) => b.gain + (b.dynamic.enabled ? b.dynamic.range : 0);
const octaves = (a: number, b: number) => Math.abs(Math.log2(a / b));

describe("a narrow resonance over a pink background", () => {
  it.each([
    ["engineer-resonance-control", "Audio 1", 7],
    ["engineer-resonance-control", "Audio 1", 21],
    ["artist-vocal-deharsh", "Lead Vox", 7],
    ["engineer-resonance-control", "Synth Lead", 3],
  ])("%s on %s (seed %i) cuts within a third of an octave of 2.5 kHz", (profileId, name, seed) => {
    const s = summarise(captureOf((f) => pink(f) + bump(f, 2500, 0.3, 10), 150, 1.5, seed));
    const cuts = propose(s, options(profileId, name)).suggestions.filter((b) => totalGain(b) < 0);
    const nearest = cuts.reduce<Suggestion | null>((best, b) => (best === null || octaves(b.freq, 2500) < octaves(best.freq, 2500) ? b : best), null);
    expect(nearest).not.toBeNull();
    expect(octaves(nearest!.freq, 2500)).toBeLessThanOrEqual(1 / 3);
    // Narrow: at most a third of an octave wide means q of about 4 or more.
    expect(nearest!.q).toBeGreaterThan(3);
  });

  it("leaves a plain pink spectrum alone under Resonance Control", () => {
    const s = summarise(captureOf(pink, 150, 1.5, 9));
    expect(propose(s, options("engineer-resonance-control", "Audio 1")).suggestions).toEqual([]);
  });
});

describe("Stem Space on a track named Kick 2", () => {
  const kick = (f: number) => -20 - 9 * Math.log2(Math.max(1, f / 60));
  it.each([
    ["buildups at 300 Hz and 1 kHz", (f: number) => kick(f) + bump(f, 300, 0.6, 6) + bump(f, 1000, 0.5, 4)],
    ["a buildup at 9 kHz, outside a kick's range", (f: number) => kick(f) + bump(f, 9000, 0.4, 12) + bump(f, 310, 0.5, 5)],
    ["a boomy 18 Hz and a boxy 450 Hz", (f: number) => kick(f) + bump(f, 18, 0.5, 10) + bump(f, 450, 0.4, 8)],
    ["many buildups", (f: number) => kick(f) + [90, 180, 400, 800, 1600, 3200].reduce((sum, c) => sum + bump(f, c, 0.3, 7), 0)],
  ])("%s: only cuts, inside 24-6500 Hz, at most 3 bands", (_, level) => {
    const s = summarise(captureOf(level));
    const proposal = propose(s, options("producer-stem-separation", "Kick 2"));
    expect(proposal.sourceKind).toBe("kick");
    expect(proposal.sourceAware).toBe(true);
    const bands = proposal.suggestions;
    expect(bands.length).toBeGreaterThan(0);
    expect(bands.length).toBeLessThanOrEqual(3);
    for (const b of bands) {
      expect(b.gain).toBeLessThanOrEqual(0);
      expect(b.dynamic.range).toBeLessThanOrEqual(0);
      expect(b.freq).toBeGreaterThanOrEqual(24);
      expect(b.freq).toBeLessThanOrEqual(6500);
    }
  });
});

describe("Mastering Translation stays small", () => {
  const spectra: Array<[string, (f: number) => number]> = [
    ["bright", (f) => -40 + 4 * Math.log2(f / 1000)],
    ["dark", (f) => -30 - 8 * Math.log2(f / 1000)],
    ["scooped", (f) => pink(f) - bump(f, 600, 2, 12)],
    ["boomy with a hard top", (f) => pink(f) + bump(f, 120, 1.2, 14) + bump(f, 9000, 1.5, 10)],
  ];
  const intensities: Intensity[] = ["standard", "bold"];
  it.each(spectra.flatMap(([name, level]) => intensities.map((i) => [name, i, level] as const)))("%s, %s: summed boost at most 2.4 dB, deepest cut at most 3.2 dB", (_, intensity, level) => {
    const proposal = propose(summarise(captureOf(level)), options("engineer-mastering-translation", "Mix Bus", intensity));
    expect(proposal.suggestions.length).toBeGreaterThan(0);
    const sum = GRID_FREQS.map((f) => proposal.suggestions.reduce((acc, b) => acc + approximateResponse(b, f), 0));
    expect(Math.max(...sum)).toBeLessThanOrEqual(2.4 + 0.02);
    expect(Math.min(...sum)).toBeGreaterThanOrEqual(-3.2 - 0.02);
    for (const b of proposal.suggestions) expect(Math.abs(totalGain(b))).toBeLessThanOrEqual(1.4 * (intensity === "bold" ? 1.28 : 1) + 0.01);
  });
});

describe("the safety limits", () => {
  const peak = (freq: number, gain: number, q: number, range = 0): Suggestion => ({
    type: "Peak",
    freq,
    q,
    gain,
    dynamic: { enabled: range !== 0, auto: range !== 0, threshold: -30, range, attack: 8, release: 125 },
    reason: "",
  });
  // q = sqrt(2) is a one-octave bell: 2 asinh(1 / (2 sqrt 2)) / ln 2 = 1.
  const Q1 = Math.SQRT2;

  it.each([
    ["a +6 dB bell under Mastering Translation is held to +2.4", "engineer-mastering-translation", [peak(2000, 6, Q1)], [2.4]],
    ["a -6 dB bell under Mastering Translation is held to -3.2", "engineer-mastering-translation", [peak(2000, -6, Q1)], [-3.2]],
    ["a +6 dB bell under a producer profile is held to +4.5", "producer-rnb", [peak(2000, 6, Q1)], [4.5]],
    ["a -6 dB bell under an artist profile is held to -5.2", "artist-vocal-clarity", [peak(2000, -6, Q1)], [-5.2]],
    ["a +3 dB bell under an engineer profile passes as it is", "engineer-mix-balance", [peak(2000, 3, Q1)], [3]],
    // Four far-apart two-octave bells: energy 4 x 1.6 x 2 = 12.8 against 6.5, scale 0.508.
    ["spread energy under Mastering Translation", "engineer-mastering-translation", [20, 200, 2000, 20000].map((f) => peak(f, 1.6, 0.667)), [0.81, 0.81, 0.81, 0.81]],
    // A dynamic bell counts its range: -2 static and -4 dynamic reach -6, scaled by 3.2/6.
    ["a dynamic bell's range", "engineer-mastering-translation", [peak(2000, -2, Q1, -4)], [-1.07]],
    // Scaled below 0.42 dB in all, a bell is dropped.
    ["a bell scaled to nothing", "engineer-mastering-translation", [peak(2000, -6, Q1), peak(200, 0.5, Q1)], [-3.2]],
  ])("%s", (_, profileId, bands, gains) => {
    const out = applySafetyLimits(bands, profileById(profileId));
    expect(out.map((b) => b.gain)).toEqual(gains.map((g) => expect.closeTo(g, 2)));
  });

  it("leaves a low cut as it is and sorts the bands by frequency", () => {
    const lowCut: Suggestion = { type: "Low Cut", freq: 72, q: 0.707, gain: 0, slope: "24 dB/oct", dynamic: { enabled: false, auto: false, threshold: -24, range: 0, attack: 5, release: 100 }, reason: "snare low-frequency cleanup" };
    const out = applySafetyLimits([peak(2000, -6, Q1), lowCut], profileById("engineer-mastering-translation"));
    expect(out.map((b) => [b.type, b.freq, b.gain])).toEqual([["Low Cut", 72, 0], ["Peak", 2000, -3.2]]);
  });
});

describe("what the proposal is built from", () => {
  it("proposes nothing from a capture it cannot trust", () => {
    // Twelve frames give A = 12/72: confidence far below 0.34.
    const s = summarise(captureOf((f) => pink(f) + bump(f, 2500, 0.3, 10), 12));
    expect(s.confidence).toBeLessThan(0.34);
    expect(propose(s, options("engineer-resonance-control", "Audio 1")).suggestions).toEqual([]);
  });

  it("keeps Low-End Control below 520 Hz and boost-free", () => {
    const s = summarise(captureOf((f) => pink(f) + bump(f, 120, 1.2, 14) + bump(f, 4000, 1, 8)));
    const bands = propose(s, options("engineer-low-end-control", "Mix")).suggestions;
    expect(bands.length).toBeGreaterThan(0);
    for (const b of bands) {
      expect(b.freq).toBeLessThanOrEqual(520);
      expect(totalGain(b)).toBeLessThan(0);
    }
  });

  it("proposes a 24 dB/oct low cut for a labelled snare with nothing below its candidate", () => {
    // Near silence (-85 dB) below 60 Hz, a full body above it.
    const snare = (f: number) => (f < 60 ? -85 : -25 - 3 * Math.log2(f / 1000)) + bump(f, 900, 0.5, 6);
    const proposal = propose(summarise(captureOf(snare, 150, 0.5)), options("producer-rnb", "Snare Top"));
    expect(proposal.suggestions[0]).toMatchObject({ type: "Low Cut", freq: 72, slope: "24 dB/oct", gain: 0, reason: "snare low-frequency cleanup" });
    expect(proposal.suggestions.slice(1).every((b) => totalGain(b) < 0)).toBe(true);
  });

  it.each([
    [true, true],
    [false, false],
  ])("with dynamic decisions %s a moving buildup becomes a dynamic band: %s", (decisions, dynamic) => {
    const s = summarise(captureOf((f) => pink(f) + bump(f, 2500, 0.3, 10), 150, 4, 13));
    const cut = propose(s, options("engineer-resonance-control", "Audio 1", "standard", decisions)).suggestions.find((b) => octaves(b.freq, 2500) < 1 / 3)!;
    expect(cut.dynamic.enabled).toBe(dynamic);
    if (dynamic) {
      // Attack and release of the upper range; the threshold follows the measured level.
      expect(cut.dynamic).toMatchObject({ auto: true, attack: 8, release: 125 });
      expect(cut.dynamic.range).toBeLessThan(0);
      expect(cut.dynamic.threshold).toBeGreaterThanOrEqual(-60);
      expect(cut.dynamic.threshold).toBeLessThanOrEqual(-6);
      expect(cut.reason).toBe("Moving spectral buildup");
    }
  });
});
