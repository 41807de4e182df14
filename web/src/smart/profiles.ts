// The goals Smart EQ can work towards, grouped by who is asking, and what the instance's track
// name says about the source it listens to: each kind's useful range, the low cut it may want
// and the zones where it usually masks other parts of a mix.

import type { CorpusId } from "./corpus";

export type Audience = "producer" | "engineer" | "artist";
export const AUDIENCES: readonly Audience[] = ["producer", "engineer", "artist"];

export type VocalIntent = "polish" | "clarity" | "presence" | "deharsh";
export type Strategy = "reference" | "stem-space" | "resonance" | "vocal";

export interface Profile {
  audience: Audience;
  id: string;
  shortLabel: string;
  label: string;
  strategy: Strategy;
  intent?: VocalIntent;
  corpus?: CorpusId;
  strength: number;
  maxGainDb: number;
  maxBands: number;
  frequencyRange: readonly [number, number];
  allowBoosts: boolean;
  description: string;
}

export const PROFILES: readonly Profile[] = [
  { audience: "producer", id: "producer-rnb", shortLabel: "R&B", label: "R&B", strategy: "reference", corpus: "rnb", strength: 0.4, maxGainDb: 3, maxBands: 5, frequencyRange: [30, 15000], allowBoosts: true, description: "Warm low mids, controlled sub energy, and open vocal space." },
  { audience: "producer", id: "producer-hip-hop-pain", shortLabel: "Hip-Hop", label: "Hip-Hop", strategy: "reference", corpus: "hipHopPain", strength: 0.42, maxGainDb: 3.2, maxBands: 5, frequencyRange: [28, 15000], allowBoosts: true, description: "Forward drums, deep controlled lows, and emotional midrange clarity." },
  { audience: "producer", id: "producer-afrobeat", shortLabel: "Afrobeat", label: "Afrobeat", strategy: "reference", corpus: "afrobeat", strength: 0.3, maxGainDb: 2.2, maxBands: 4, frequencyRange: [32, 14500], allowBoosts: true, description: "Rhythmic low-end control with clear percussion and a smooth open top." },
  { audience: "producer", id: "producer-stem-separation", shortLabel: "Stem Space", label: "Stem Space", strategy: "stem-space", strength: 0.62, maxGainDb: 2.5, maxBands: 3, frequencyRange: [28, 15000], allowBoosts: false, description: "Carves spectral room around the selected Vornel-labeled stem; it does not split audio." },
  { audience: "engineer", id: "engineer-mix-balance", shortLabel: "Mix Balance", label: "Mix Balance", strategy: "reference", corpus: "contemporaryPool", strength: 0.28, maxGainDb: 2, maxBands: 4, frequencyRange: [30, 15000], allowBoosts: true, description: "Broad tonal correction with conservative, mix-safe moves." },
  { audience: "engineer", id: "engineer-mastering-translation", shortLabel: "Master Translation", label: "Mastering Translation", strategy: "reference", corpus: "contemporaryPool", strength: 0.2, maxGainDb: 1.4, maxBands: 4, frequencyRange: [32, 15000], allowBoosts: true, description: "Small, broad corrections designed to travel across playback systems." },
  { audience: "engineer", id: "engineer-resonance-control", shortLabel: "Resonance", label: "Resonance Control", strategy: "resonance", strength: 0.6, maxGainDb: 3.2, maxBands: 4, frequencyRange: [45, 15000], allowBoosts: false, description: "Finds persistent and moving spectral buildups, favoring dynamic cuts." },
  { audience: "engineer", id: "engineer-low-end-control", shortLabel: "Low-End", label: "Low-End Control", strategy: "reference", corpus: "contemporaryPool", strength: 0.36, maxGainDb: 2.6, maxBands: 4, frequencyRange: [24, 520], allowBoosts: false, description: "Focuses correction below 500 Hz without touching the upper mix." },
  { audience: "artist", id: "artist-vocal-polish", shortLabel: "Vocal Polish", label: "Lead Vocal Polish", strategy: "vocal", intent: "polish", strength: 0.52, maxGainDb: 2.5, maxBands: 4, frequencyRange: [65, 14500], allowBoosts: true, description: "Balances vocal weight, articulation, and air with restrained finishing moves." },
  { audience: "artist", id: "artist-vocal-clarity", shortLabel: "Clarity", label: "Vocal Clarity", strategy: "vocal", intent: "clarity", strength: 0.56, maxGainDb: 2.7, maxBands: 4, frequencyRange: [70, 12000], allowBoosts: true, description: "Controls mud and nasal buildup while supporting intelligibility." },
  { audience: "artist", id: "artist-vocal-presence", shortLabel: "Presence", label: "Vocal Presence", strategy: "vocal", intent: "presence", strength: 0.48, maxGainDb: 2.4, maxBands: 4, frequencyRange: [90, 14500], allowBoosts: true, description: "Brings a lead forward while watching the upper-mid harshness zone." },
  { audience: "artist", id: "artist-vocal-deharsh", shortLabel: "De-Harsh", label: "Vocal De-Harsh", strategy: "vocal", intent: "deharsh", strength: 0.68, maxGainDb: 2.8, maxBands: 4, frequencyRange: [2200, 10500], allowBoosts: false, description: "Targets measured upper-mid bite and sibilant movement with dynamic cuts." },
];

export const STEM_SPACE_ID = "producer-stem-separation";
export const MASTERING_TRANSLATION_ID = "engineer-mastering-translation";
export const DEFAULT_PROFILE_ID = "producer-rnb";

export function profileById(id: string): Profile {
  return PROFILES.find((p) => p.id === id) ?? PROFILES[0];
}

export const profilesFor = (audience: Audience): Profile[] => PROFILES.filter((p) => p.audience === audience);

/** A zone of the spectrum: centre Hz, width in octaves, amount in dB. */
export type Zone = readonly [centre: number, width: number, amount: number];

export const VOCAL_INTENT_ZONES: Record<VocalIntent, readonly Zone[]> = {
  polish: [[240, 1.05, -1.7], [3100, 1.1, 1.45], [10500, 1.15, 0.85]],
  clarity: [[270, 1.05, -2.05], [860, 0.75, -1.15], [2850, 1.05, 1.65]],
  presence: [[420, 1, -0.9], [3500, 1.15, 1.8], [6800, 0.8, -0.8]],
  deharsh: [[3600, 1, -1.35], [6900, 1.1, -1.7]],
};

export type Intensity = "gentle" | "standard" | "bold";
export const INTENSITIES: readonly Intensity[] = ["gentle", "standard", "bold"];
export const INTENSITY_FACTOR: Record<Intensity, number> = { gentle: 0.68, standard: 1, bold: 1.28 };
export const INTENSITY_NAME: Record<Intensity, string> = { gentle: "Gentle", standard: "Standard", bold: "Bold" };

/** "fresh" replaces the instance's bands; "blend" adds into its free slots. */
export type Placement = "fresh" | "blend";
export const PLACEMENT_NAME: Record<Placement, string> = { fresh: "Replace", blend: "Add" };

// ---------------------------------------------------------------------------------------------
// Source kinds

export type SourceKind = "bass" | "kick" | "snare" | "clap" | "hi-hat" | "vocal" | "keys" | "guitar" | "melody" | "drums" | "master" | "unknown";

export interface SourceProfile {
  range: readonly [number, number];
  lowCut: number | null;
  masking: readonly Zone[];
}

export const SOURCES: Record<SourceKind, SourceProfile> = {
  kick: { range: [24, 6500], lowCut: null, masking: [[310, 1.15, 1.45], [1050, 0.8, 0.65]] },
  bass: { range: [22, 3200], lowCut: null, masking: [[260, 1.05, 1.1], [780, 0.9, 0.6]] },
  snare: { range: [75, 14500], lowCut: 72, masking: [[260, 1.1, 0.85], [850, 0.85, 0.7]] },
  clap: { range: [95, 15500], lowCut: 90, masking: [[300, 1.15, 0.95], [980, 0.8, 0.6]] },
  "hi-hat": { range: [220, 17000], lowCut: 240, masking: [[520, 1.4, 1.4], [2600, 1.05, 0.65]] },
  vocal: { range: [65, 16000], lowCut: 68, masking: [[260, 1.05, 1.15], [760, 0.75, 0.75]] },
  keys: { range: [35, 15500], lowCut: 32, masking: [[290, 1.2, 1.05], [2700, 1.15, 0.65]] },
  guitar: { range: [55, 15500], lowCut: 48, masking: [[240, 1.05, 0.95], [2300, 1.05, 0.7]] },
  melody: { range: [35, 16000], lowCut: 30, masking: [[280, 1.25, 1], [2500, 1.1, 0.65]] },
  drums: { range: [25, 17000], lowCut: null, masking: [[360, 1.25, 0.85], [1150, 1, 0.55]] },
  master: { range: [28, 16000], lowCut: null, masking: [] },
  unknown: { range: [28, 16000], lowCut: null, masking: [[320, 1.2, 0.8]] },
};

// Kinds whose words are short or common enough to turn up inside other words ("sub" in
// "subtle", "rap" in "trap") must stand alone; the rest match anywhere in the name.
const WHOLE_WORD_KINDS: ReadonlyArray<[SourceKind, string[]]> = [
  ["bass", ["808", "sub", "bass"]],
  ["kick", ["kick", "bd"]],
  ["snare", ["snare", "rim"]],
  ["clap", ["clap"]],
  ["hi-hat", ["hi hat", "hi-hat", "hi_hat", "hihat", "open hat", "closed hat", "hat", "hats"]],
  ["vocal", ["vocal", "vox", "lead vocal", "hook", "verse", "artist", "rap"]],
];
const ANYWHERE_KINDS: ReadonlyArray<[SourceKind, string[]]> = [
  ["keys", ["piano", "key", "keys", "rhodes", "organ"]],
  ["guitar", ["guitar", "gtr"]],
  ["melody", ["melody", "loop", "sample", "synth", "pad", "pluck", "bell"]],
  ["drums", ["drum", "perc", "kit"]],
  ["master", ["master", "mix bus", "stereo out", "main out"]],
];

const escape = (word: string) => word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// A word stands alone between anything that is not a letter or digit, so "Kick_In" and
// "Vox-2" count; a plural "s" is part of the same word ("Vocals", "Kicks").
const WHOLE_WORD_PATTERNS = WHOLE_WORD_KINDS.map(([kind, words]) => [kind, new RegExp(`(?<![a-z0-9])(?:${words.map(escape).join("|")})s?(?![a-z0-9])`)] as const);

export function sourceKindOf(name: string): SourceKind {
  const text = name.toLowerCase();
  for (const [kind, pattern] of WHOLE_WORD_PATTERNS) if (pattern.test(text)) return kind;
  for (const [kind, words] of ANYWHERE_KINDS) if (words.some((w) => text.includes(w))) return kind;
  return "unknown";
}

/** How results name the source. */
export function sourceLabel(kind: SourceKind): string {
  if (kind === "unknown") return "Unlabeled source";
  if (kind === "master") return "Master / mix bus";
  return kind.replace(/-/g, " ");
}

/** How the panel names the current instance's source. */
export function instanceSourceLabel(kind: SourceKind): string {
  if (kind === "unknown") return "Unlabeled instance";
  if (kind === "master") return "Master / mix bus";
  return kind.replace(/(^|[-\s])([a-z])/g, (_, sep: string, c: string) => sep + c.toUpperCase());
}

/** Stem Space has nothing to make room around without a labelled source. */
export const needsLabel = (profile: Profile, kind: SourceKind): boolean => profile.strategy === "stem-space" && (kind === "unknown" || kind === "master");
