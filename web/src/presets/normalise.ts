// Factory band lists are read once at load. They are older than the page's band record in places
// (flat dyn* fields) and are held to eight slots, so they get their own pass before use.

import { BAND_TYPES, clampNumber, isCutType, normaliseBand, normaliseDynamic, PARKED_Q, type Band, type BandType, type DynamicSettings } from "../store/bands";
import { rawFactoryCatalogue, type FactoryCategory } from "./catalogue";

/** Factory presets never use the four upper slots. */
export const FACTORY_SLOTS = 8;
/** A factory Peak written without q is a broad musical bell, not the page's narrow new-band default. */
export const FACTORY_PEAK_Q = 0.98;

const FLAT_DYNAMIC_FIELDS = ["dynEnabled", "dynAuto", "dynThreshold", "dynRange", "dynAttack", "dynRelease"] as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function readType(value: unknown): BandType {
  return BAND_TYPES.includes(value as BandType) ? (value as BandType) : "Peak";
}

function readDynamic(raw: Record<string, unknown>, type: BandType): DynamicSettings {
  if (!isRecord(raw.dynamic) && FLAT_DYNAMIC_FIELDS.some((field) => raw[field] !== undefined)) {
    return normaliseDynamic(
      { enabled: raw.dynEnabled, auto: raw.dynAuto, threshold: raw.dynThreshold, range: raw.dynRange, attack: raw.dynAttack, release: raw.dynRelease },
      type,
    );
  }
  return normaliseDynamic(raw.dynamic, type);
}

function readId(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.min(FACTORY_SLOTS, Math.max(1, Math.round(value))) : 1;
}

/** One written band as a page band, or null when it would be a bell that never moves the sound. */
function readFactoryBand(raw: Record<string, unknown>): Band | null {
  const type = readType(raw.type);
  const dynamic = readDynamic(raw, type);
  const gain = clampNumber(raw.gain, -30, 30, 0);
  if (type === "Peak" && Math.abs(gain) < 0.01 && !dynamic.enabled) return null;
  const q = isCutType(type) ? PARKED_Q : clampNumber(raw.q, 0.025, 40, type === "Peak" ? FACTORY_PEAK_Q : PARKED_Q);
  const freq = clampNumber(raw.freq, 20, 20000, type === "Hi Cut" ? 16000 : 1000);
  return { ...normaliseBand(raw), id: readId(raw.id), freq, q, dynamic };
}

/** A written factory band list as the page uses it: at most eight bands, unique ids, sorted by id. */
export function normaliseFactoryBands(raw: unknown): Band[] {
  if (!Array.isArray(raw)) return [];
  const taken = new Set<number>();
  const out: Band[] = [];
  for (const item of raw) {
    if (!isRecord(item)) continue;
    const band = readFactoryBand(item);
    if (!band) continue;
    if (taken.has(band.id)) {
      let free = 0;
      for (let id = 1; id <= FACTORY_SLOTS && free === 0; id++) if (!taken.has(id)) free = id;
      if (free === 0) continue;
      band.id = free;
    }
    taken.add(band.id);
    out.push(band);
  }
  return out.sort((a, b) => a.id - b.id);
}

export interface FactoryPreset {
  readonly name: string;
  readonly category: FactoryCategory;
  readonly bands: readonly Band[];
}

export interface FactoryCategoryPresets {
  readonly name: FactoryCategory;
  readonly presets: ReadonlyMap<string, readonly Band[]>;
}

export interface FactoryCatalogue {
  readonly categories: readonly FactoryCategoryPresets[];
  /** Every preset in catalogue order: the order of the browser and of previous / next. */
  readonly presets: readonly FactoryPreset[];
}

// Every apply starts from these lists; freezing them keeps one careless edit from changing a
// preset for the rest of the page's life.
function frozenBands(bands: Band[]): readonly Band[] {
  for (const band of bands) {
    Object.freeze(band.dynamic);
    Object.freeze(band);
  }
  return Object.freeze(bands);
}

let built: FactoryCatalogue | null = null;

export function factoryCatalogue(): FactoryCatalogue {
  if (built) return built;
  const categories: FactoryCategoryPresets[] = [];
  const presets: FactoryPreset[] = [];
  for (const [name, raw] of rawFactoryCatalogue()) {
    const normalised = new Map<string, readonly Band[]>();
    for (const [presetName, bands] of raw) {
      const list = frozenBands(normaliseFactoryBands(bands));
      normalised.set(presetName, list);
      presets.push(Object.freeze({ name: presetName, category: name, bands: list }));
    }
    categories.push(Object.freeze({ name, presets: normalised }));
  }
  built = Object.freeze({ categories: Object.freeze(categories), presets: Object.freeze(presets) });
  return built;
}
