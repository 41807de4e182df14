// The band record as the page, presets, session files and the A/B JSON share it, and the one
// normalisation every band passes through on its way in, whoever sent it.

export const BAND_TYPES = ["Low Cut", "Low Shelf", "Peak", "High Shelf", "Hi Cut"] as const;
export const SLOPES = ["12 dB/oct", "24 dB/oct", "48 dB/oct", "96 dB/oct", "Wall"] as const;
/** The order of the routing menus; the parameter order differs (see params.ts). */
export const ROUTINGS = ["Stereo", "Left", "Right", "Mid", "Side"] as const;

export type BandType = (typeof BAND_TYPES)[number];
export type Slope = (typeof SLOPES)[number];
export type Routing = (typeof ROUTINGS)[number];

export const BAND_SLOTS = 12;
export const PARKED_Q = 0.707;
export const PEAK_Q = 4.05;

export interface DynamicSettings {
  enabled: boolean;
  auto: boolean;
  threshold: number;
  range: number;
  attack: number;
  release: number;
  isTraditionalActive: boolean;
  isSpectralActive: boolean;
  spectralDensity: number;
  spectralTilt: boolean;
  sidechainSource: string;
}

export interface Band {
  id: number;
  type: BandType;
  freq: number;
  gain: number;
  q: number;
  slope: Slope;
  solo: boolean;
  bypass: boolean;
  routing: Routing;
  isActive: boolean;
  dynamic: DynamicSettings;
}

/** A partial edit of a band, as the editing controls produce it. */
export type BandChange = Partial<Omit<Band, "id" | "dynamic">> & { dynamic?: Partial<DynamicSettings> };

export function isCutType(type: string): boolean {
  return type === "Low Cut" || type === "Hi Cut";
}

export function defaultQFor(type: BandType): number {
  return type === "Peak" ? PEAK_Q : PARKED_Q;
}

/** Eight log steps from 20 Hz to 20 kHz for slots 1-8; slots 9-12 sit between them. */
export function slotDefaultFreq(slot: number): number {
  if (slot >= 9 && slot <= 12) return 20 * Math.pow(1000, [1, 4, 7, 10][slot - 9] / 11);
  const n = Math.min(8, Math.max(1, Math.round(slot) || 1));
  return 20 * Math.pow(1000, (n - 1) / 7);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function clampNumber(value: unknown, min: number, max: number, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : fallback;
}

/** Booleans as given; numbers as parameter values (> 0.5). Anything else is the default. */
export function toBool(value: unknown, fallback: boolean): boolean {
  if (typeof value === "boolean") return value;
  if (typeof value === "number" && Number.isFinite(value)) return value > 0.5;
  return fallback;
}

function oneOf<T extends string>(options: readonly T[], value: unknown, fallback: T): T {
  return options.includes(value as T) ? (value as T) : fallback;
}

/** Peer ids travel with any number of "remote_" prefixes; the bare id is what identifies them. */
export function stripRemotePrefix(value: unknown): string {
  let text = typeof value === "string" ? value.trim() : "";
  while (/^remote_/i.test(text)) text = text.slice("remote_".length);
  return text;
}

export function normaliseDynamic(raw: unknown, type: BandType): DynamicSettings {
  const d = isRecord(raw) ? raw : {};
  return {
    enabled: isCutType(type) ? false : toBool(d.enabled, false),
    auto: toBool(d.auto, false),
    threshold: clampNumber(d.threshold, -60, 0, -24),
    range: clampNumber(d.range, -24, 24, 0),
    attack: clampNumber(d.attack, 1, 100, 5),
    release: clampNumber(d.release, 10, 1000, 100),
    isTraditionalActive: toBool(d.isTraditionalActive, false),
    isSpectralActive: toBool(d.isSpectralActive, false),
    spectralDensity: clampNumber(d.spectralDensity, 0, 1, 0),
    spectralTilt: toBool(d.spectralTilt, false),
    sidechainSource: stripRemotePrefix(d.sidechainSource),
  };
}

export function normaliseBand(raw: unknown): Band {
  const b = isRecord(raw) ? raw : {};
  const type = oneOf(BAND_TYPES, b.type, "Peak");
  const cut = isCutType(type);
  const id = typeof b.id === "number" && Number.isFinite(b.id) ? Math.min(BAND_SLOTS, Math.max(1, Math.round(b.id))) : 1;
  return {
    id,
    type,
    freq: clampNumber(b.freq, 20, 20000, 1000),
    gain: cut ? 0 : clampNumber(b.gain, -30, 30, 0),
    q: cut ? PARKED_Q : clampNumber(b.q, 0.025, 40, defaultQFor(type)),
    slope: oneOf(SLOPES, b.slope, "24 dB/oct"),
    solo: toBool(b.solo, false),
    bypass: toBool(b.bypass, false),
    routing: oneOf(ROUTINGS, b.routing, "Stereo"),
    isActive: b.isActive !== false,
    dynamic: normaliseDynamic(b.dynamic, type),
  };
}

/** Band by band; a taken id moves to the lowest free slot, and a band with no slot left is dropped. */
export function normaliseBandList(raw: unknown): Band[] {
  if (!Array.isArray(raw)) return [];
  const taken = new Set<number>();
  const out: Band[] = [];
  for (const item of raw) {
    if (!isRecord(item)) continue;
    const band = normaliseBand(item);
    if (taken.has(band.id)) {
      let free = 0;
      for (let id = 1; id <= BAND_SLOTS && free === 0; id++) if (!taken.has(id)) free = id;
      if (free === 0) continue;
      band.id = free;
    }
    taken.add(band.id);
    out.push(band);
  }
  return out.sort((a, b) => a.id - b.id);
}

/** What an empty slot is written as, so the native side keeps it silent and recognisable. */
export function parkedBand(slot: number): Band {
  return {
    id: slot,
    type: "Peak",
    freq: slotDefaultFreq(slot),
    gain: 0,
    q: PARKED_Q,
    slope: "24 dB/oct",
    solo: false,
    bypass: true,
    routing: "Stereo",
    isActive: false,
    dynamic: normaliseDynamic({}, "Peak"),
  };
}

/** Whether a band as the native side reports it is an empty slot rather than a band. */
export function matchesParkedPattern(band: Band): boolean {
  return (
    band.bypass &&
    Math.abs(band.gain) < 0.01 &&
    Math.abs(band.freq - slotDefaultFreq(band.id)) < 0.1 &&
    band.type === "Peak" &&
    Math.abs(band.q - PARKED_Q) < 0.01 &&
    band.slope === "24 dB/oct" &&
    !band.solo &&
    band.routing === "Stereo" &&
    !band.dynamic.enabled
  );
}

export function isLiveBand(band: Band): boolean {
  return band.isActive !== false && !matchesParkedPattern(band);
}

/**
 * The desired band after an edit. Switching to a cut zeroes what a cut cannot have; leaving a
 * cut without a q picks the new type's usual q.
 */
export function applyBandChange(old: Band, change: BandChange): Band {
  const merged: Record<string, unknown> = { ...old, ...change, id: old.id };
  merged.dynamic = { ...old.dynamic, ...(change.dynamic ?? {}) };
  const newType = oneOf(BAND_TYPES, merged.type, "Peak");
  if (change.type !== undefined && isCutType(newType)) {
    merged.gain = 0;
    merged.q = PARKED_Q;
    (merged.dynamic as Record<string, unknown>).enabled = false;
    if (!isCutType(old.type) && change.slope === undefined) merged.slope = "24 dB/oct";
  } else if (change.type !== undefined && isCutType(old.type) && change.q === undefined) {
    merged.q = defaultQFor(newType);
  }
  return normaliseBand(merged);
}
