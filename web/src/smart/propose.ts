// From a capture's statistics to a handful of ordinary bands. A correction curve is built on the
// grid by the profile's strategy, limited by how much the measurement can be trusted, and then
// taken apart one bell or shelf at a time, strongest first; a final safety pass keeps the summed
// boosts and cuts within the profile family's limits.

import type { Summary } from "./analyse";
import { CORPUS, CORPUS_VERSION } from "./corpus";
import { GRID_FREQS, GRID_POINTS, STEP_DB, bell, clamp, median, octavesBetween, percentile, shapeOf, smooth } from "./grid";
import { INTENSITY_FACTOR, SOURCES, VOCAL_INTENT_ZONES, sourceKindOf, sourceLabel, type Intensity, type Profile, type SourceKind } from "./profiles";

export type SuggestionType = "Low Cut" | "Low Shelf" | "Peak" | "High Shelf";

export interface Suggestion {
  type: SuggestionType;
  freq: number;
  q: number;
  gain: number;
  slope?: "24 dB/oct";
  dynamic: { enabled: boolean; auto: boolean; threshold: number; range: number; attack: number; release: number };
  reason: string;
}

export interface Proposal {
  profileId: string;
  profileLabel: string;
  corpusVersion: string;
  sourceKind: SourceKind;
  sourceLabel: string;
  sourceAware: boolean;
  confidence: number;
  suggestions: Suggestion[];
}

export interface ProposalOptions {
  profile: Profile;
  instanceName: string;
  intensity: Intensity;
  dynamicDecisions: boolean;
}

type Curve = number[];
const points = <T>(f: (k: number) => T): T[] => Array.from({ length: GRID_POINTS }, (_, k) => f(k));
const inRange = (f: number, [lo, hi]: readonly [number, number]) => f >= lo && f <= hi;
const round = (v: number, decimals: number) => {
  const s = 10 ** decimals;
  return Math.round(v * s) / s;
};

function usesSourceAwareness(profile: Profile, kind: SourceKind): boolean {
  if (profile.strategy === "vocal") return kind === "vocal";
  return kind !== "unknown" && kind !== "master" && (profile.strategy === "reference" || profile.strategy === "stem-space");
}

/** The raw correction curve of the profile's strategy, in dB per grid point. */
function rawCorrection(s: Summary, profile: Profile, kind: SourceKind, aware: boolean): Curve {
  const centre = s.median;
  const localCentre = smooth(centre, 5, 2);
  const localUpper = smooth(s.upper, 5, 2);
  const e = points((k) => centre[k] - localCentre[k]);
  const u = points((k) => Math.max(0, s.upper[k] - localUpper[k]));
  const pc = s.pointConfidence;
  const pers = s.persistence;
  const source = SOURCES[kind];

  switch (profile.strategy) {
    case "reference": {
      const corpus = CORPUS[profile.corpus ?? "contemporaryPool"];
      const scale = profile.strength * (0.65 + 0.35 * corpus.calibrationWeight) * clamp((s.confidence - 0.25) / 0.75, 0, 1);
      const h = points((k) => (corpus.target[k] - centre[k]) * scale * (0.45 + 0.55 * pc[k]));
      const c = smooth(shapeOf(h), 2, 2);
      if (!aware) return c;
      return points((k) => {
        if (!inRange(GRID_FREQS[k], source.range)) return 0.22 * c[k];
        const movement = clamp(s.flux[k] / 2.2 + s.deviation[k] / 10, 0, 1);
        const r = -(Math.max(0, e[k]) * (0.58 + 0.42 * pers[k]) + u[k] * movement * 0.42) * 0.7 * (0.5 + 0.5 * pc[k]);
        return 0.22 * c[k] + 0.88 * r;
      });
    }
    case "resonance":
      return points((k) => {
        const movement = clamp(s.flux[k] / 2 + s.deviation[k] / 9, 0, 1);
        return -(Math.max(0, e[k]) * (0.55 + 0.45 * pers[k]) + u[k] * movement * 0.65) * profile.strength * (0.45 + 0.55 * pc[k]);
      });
    case "stem-space":
      return points((k) => {
        const f = GRID_FREQS[k];
        if (!inRange(f, source.range)) return 0;
        const w = -source.masking.reduce((sum, [c, width, amount]) => sum + amount * bell(f, c, width), 0);
        const level = clamp((centre[k] + 8) / 10, 0.2, 1);
        const excess = clamp(Math.max(0, e[k] - STEP_DB) / Math.max(1.4, 2.5 + s.mad[k]), 0, 1);
        return (w * level * excess - Math.max(0, e[k]) * 0.52 * (0.45 + 0.3 * pers[k] + 0.25 * pc[k])) * profile.strength;
      });
    case "vocal": {
      const intent = profile.intent ?? "polish";
      return points((k) => {
        const f = GRID_FREQS[k];
        const x = Math.max(0, e[k], u[k]);
        const q = clamp(1 - s.deviation[k] / 8, 0.3, 1);
        const z = clamp((x - 1.5 * STEP_DB) / Math.max(1.2, 2.2 + 0.5 * s.mad[k]), 0, 1);
        let sum = 0;
        for (const [c, width, amount] of VOCAL_INTENT_ZONES[intent]) {
          const j = amount * bell(f, c, width);
          sum += j > 0 ? j * q * pc[k] : j * z;
        }
        const watch = intent === "deharsh" ? bell(f, 5900, 2.05) : 0.36 * bell(f, 720, 3.4);
        sum -= x * watch * (0.55 + 0.45 * pers[k]);
        return sum * profile.strength;
      });
    }
  }
}

/** The low cut's frequency when the level below it is near silence and the band above is not. */
function lowCutFor(s: Summary, candidate: number | null): number | null {
  if (candidate === null || s.confidence < 0.52) return null;
  const between = (lo: number, hi: number) => GRID_FREQS.flatMap((f, k) => (f >= lo && f <= hi && Number.isFinite(s.absoluteMedian[k]) ? [s.absoluteMedian[k]] : []));
  const below = between(Math.max(20, 0.38 * candidate), 0.78 * candidate);
  const above = between(1.35 * candidate, 4.2 * candidate);
  if (below.length < 2 || above.length < 3) return null;
  const floor = percentile(below, 0.8);
  return floor <= -52 && median(above) >= floor + 11 ? candidate : null;
}

const peakQ = (w: number): number => clamp(1 / (2 * Math.sinh((Math.LN2 * clamp(w, 0.18, 3.2)) / 2)), 0.42, 4.8);
const widthOfQ = (q: number): number => clamp((2 * Math.asinh(1 / (2 * q))) / Math.LN2, 0.18, 3.2);

const SAFETY_LIMITS = {
  mastering: { boost: 2.4, cut: 3.2, energy: 6.5 },
  engineer: { boost: 3.2, cut: 4.8, energy: 9 },
  artist: { boost: 3.5, cut: 5.2, energy: 10 },
  producer: { boost: 4.5, cut: 6, energy: 12 },
};

export function safetyLimits(profile: Profile) {
  return profile.id === "engineer-mastering-translation" ? SAFETY_LIMITS.mastering : SAFETY_LIMITS[profile.audience];
}

/** The approximate response of one band at frequency f (the low cut is left out). */
export function approximateResponse(b: Suggestion, f: number): number {
  const total = b.gain + (b.dynamic.enabled ? b.dynamic.range : 0);
  const octaves = Math.log2(f / b.freq);
  switch (b.type) {
    case "Peak":
      return total * bell(f, b.freq, widthOfQ(b.q));
    case "Low Shelf":
      return total / (1 + Math.exp(5 * octaves));
    case "High Shelf":
      return total / (1 + Math.exp(-5 * octaves));
    default:
      return 0;
  }
}

/** Scales every non-cut band so that the sum stays inside the profile's boost, cut and energy limits. */
export function applySafetyLimits(bands: Suggestion[], profile: Profile): Suggestion[] {
  const shaping = bands.filter((b) => b.type !== "Low Cut");
  const sum = GRID_FREQS.map((f) => shaping.reduce((acc, b) => acc + approximateResponse(b, f), 0));
  const boost = Math.max(0, ...sum);
  const cut = Math.min(0, ...sum);
  const energy = shaping.reduce((acc, b) => acc + (Math.abs(b.gain) + 0.72 * Math.abs(b.dynamic.range)) * (b.type === "Peak" ? Math.max(0.35, widthOfQ(b.q)) : 1.6), 0);
  const limits = safetyLimits(profile);
  const ratio = (limit: number, value: number) => (value === 0 ? 1 : limit / value);
  const scale = clamp(Math.min(ratio(limits.boost, boost), ratio(limits.cut, Math.abs(cut)), ratio(limits.energy, energy)), 0, 1);
  return bands
    .map((b) => (b.type === "Low Cut" ? b : { ...b, gain: round(b.gain * scale, 2), dynamic: { ...b.dynamic, range: round(b.dynamic.range * scale, 2) } }))
    .filter((b) => b.type === "Low Cut" || Math.abs(b.gain) + Math.abs(b.dynamic.range) >= 0.42)
    .sort((a, b) => a.freq - b.freq);
}

/** The suggestions for a capture's statistics under the chosen profile and options. */
export function propose(s: Summary, options: ProposalOptions): Proposal {
  const { profile, intensity, dynamicDecisions } = options;
  const kind = sourceKindOf(options.instanceName);
  const aware = usesSourceAwareness(profile, kind);
  const source = SOURCES[kind];
  const range: [number, number] = aware
    ? [Math.max(profile.frequencyRange[0], source.range[0]), Math.min(profile.frequencyRange[1], source.range[1])]
    : [profile.frequencyRange[0], profile.frequencyRange[1]];

  const usable = s.frames >= 12 && s.confidence >= 0.34;
  const trust = clamp((s.confidence - 0.28) / 0.72, 0, 1);
  const limit = Math.min(4, profile.maxGainDb * INTENSITY_FACTOR[intensity] * trust);
  const boostsAllowed = profile.allowBoosts && profile.strategy !== "resonance" && profile.strategy !== "stem-space" && !(aware && profile.strategy !== "vocal");

  const raw = usable ? rawCorrection(s, profile, kind, aware) : new Array<number>(GRID_POINTS).fill(0);
  const curve = raw.map((v, k) => {
    if (!inRange(GRID_FREQS[k], range)) return 0;
    const kept = boostsAllowed ? v : Math.min(0, v);
    return clamp(kept * (0.28 + 0.72 * s.pointConfidence[k]), -limit, limit);
  });

  const bands: Suggestion[] = [];
  const candidate = aware ? source.lowCut : profile.intent === "polish" || profile.intent === "clarity" ? 68 : null;
  const lowCut = usable ? lowCutFor(s, candidate) : null;
  if (lowCut !== null) {
    bands.push({ type: "Low Cut", freq: lowCut, q: 0.707, gain: 0, slope: "24 dB/oct", dynamic: { enabled: false, auto: false, threshold: -24, range: 0, attack: 5, release: 100 }, reason: `${kind} low-frequency cleanup` });
  }

  const maxBands = Math.min(profile.maxBands, 12);
  const spacing = profile.strategy === "resonance" ? 0.42 : 0.58;
  const tight = profile.strategy === "resonance" || profile.strategy === "stem-space" || profile.intent === "deharsh";
  const centres: number[] = [];
  while (bands.length < maxBands) {
    let best = -1;
    let bestScore = -Infinity;
    for (let k = 1; k < GRID_POINTS - 1; k++) {
      const f = GRID_FREQS[k];
      if (!inRange(f, range) || centres.some((c) => octavesBetween(c, f) <= spacing)) continue;
      const motion = Math.max(s.persistence[k], clamp(s.flux[k] / 2 + s.deviation[k] / 10 + 0.2 * (1 - s.persistence[k]), 0, 1));
      const score = Math.abs(curve[k]) * (0.55 + 0.45 * s.pointConfidence[k]) * (0.82 + 0.18 * motion);
      if (score > bestScore) {
        bestScore = score;
        best = k;
      }
    }
    if (best < 0) break;
    const k = best;
    const amount = curve[k];
    const threshold = (intensity === "gentle" ? 0.9 : 0.7) + 0.3 * Math.max(2 * STEP_DB, 0.7 * s.mad[k]);
    if (Math.abs(amount) < threshold || bestScore < 0.72 * threshold) break;

    const sameSide = (j: number) => Math.sign(curve[j]) === Math.sign(amount) && Math.abs(curve[j]) >= 0.42 * Math.abs(amount);
    let left = k;
    while (left > 0 && sameSide(left - 1)) left--;
    let right = k;
    while (right < GRID_POINTS - 1 && sameSide(right + 1)) right++;
    const f = GRID_FREQS[k];
    const width = Math.max(0.18, Math.log2(GRID_FREQS[right] / GRID_FREQS[left]));
    const type: SuggestionType = f < 105 && width > 1.35 ? "Low Shelf" : f > 7200 && width > 1.35 ? "High Shelf" : "Peak";
    const q = type === "Peak" ? peakQ(width) : 0.7;

    const movement = clamp(s.flux[k] / 1.8 + s.deviation[k] / 8 + 0.24 * (1 - s.persistence[k]), 0, 1);
    const needed = tight ? 0.22 : aware ? 0.32 : 0.5;
    const moving = movement >= needed || (tight && s.persistence[k] < 0.72);
    const dynamic = dynamicDecisions && amount < 0 && width < 1.75 && moving;
    let gain = amount;
    let dyn: Suggestion["dynamic"] = { enabled: false, auto: false, threshold: -24, range: 0, attack: 5, release: 100 };
    if (dynamic) {
      const share = clamp(0.5 + 0.32 * movement + 0.12 * (1 - s.persistence[k]), 0.5, 0.86);
      gain = amount * (1 - share);
      const absolute = s.absoluteMedian[k];
      dyn = {
        enabled: true,
        auto: true,
        threshold: round(Number.isFinite(absolute) ? clamp(absolute - 6, -60, -6) : -24, 1),
        range: round(amount * share, 2),
        attack: f >= 3500 ? 3 : f <= 160 ? 18 : 8,
        release: f >= 3500 ? 85 : f <= 160 ? 180 : 125,
      };
    }
    const what = profile.strategy === "vocal" ? "vocal" : aware ? kind : "spectral";
    const reason = dynamic ? `Moving ${what} buildup` : amount < 0 ? "Persistent tonal buildup" : "Broad tonal support";
    bands.push({ type, freq: Math.round(f), q: round(q, 3), gain: round(gain, 2), dynamic: dyn, reason });
    centres.push(f);

    const spread = Math.max(0.35, width);
    for (let j = 0; j < GRID_POINTS; j++) curve[j] -= amount * bell(GRID_FREQS[j], f, spread);
  }

  return {
    profileId: profile.id,
    profileLabel: profile.label,
    corpusVersion: CORPUS_VERSION,
    sourceKind: kind,
    sourceLabel: sourceLabel(kind),
    sourceAware: aware,
    confidence: s.confidence,
    suggestions: applySafetyLimits(bands, profile),
  };
}
