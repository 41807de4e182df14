// The factory catalogue as written: categories in browser order, each its base presets
// followed by the presets added to it later.

import { DRUMS, DRUMS_ADDED } from "./data/drums";
import { DYNAMIC_EQ, DYNAMIC_EQ_ADDED } from "./data/dynamicEq";
import { INSTRUMENTS, INSTRUMENTS_ADDED } from "./data/instruments";
import { MASTERING, MASTERING_ADDED } from "./data/mastering";
import { UTILITY, UTILITY_ADDED } from "./data/utility";
import { VOCALS, VOCALS_ADDED } from "./data/vocals";
import type { RawFactoryBand, RawPresetList } from "./rawBand";

export const FACTORY_CATEGORIES = ["Drums", "Defaults", "Vocals", "Instruments", "Mastering", "Dynamic EQ", "Utility"] as const;
export type FactoryCategory = (typeof FACTORY_CATEGORIES)[number];

import { DEFAULT_PRESET_NAME } from "../workspaces/workspaces";

export { DEFAULT_PRESET_NAME };

/**
 * Appends additions to a category in their own order. A name the category already has keeps its
 * bands: users who saved a favourite or a session by that name must get what they got before.
 */
export function addPresets(category: Map<string, RawFactoryBand[]>, additions: RawPresetList): Map<string, RawFactoryBand[]> {
  for (const [name, bands] of Object.entries(additions)) {
    if (!category.has(name)) category.set(name, bands);
  }
  return category;
}

const WRITTEN: Record<FactoryCategory, [RawPresetList, RawPresetList]> = {
  Drums: [DRUMS, DRUMS_ADDED],
  // A flat EQ: also what a fresh instance and Reset start from.
  Defaults: [{ [DEFAULT_PRESET_NAME]: [] }, {}],
  Vocals: [VOCALS, VOCALS_ADDED],
  Instruments: [INSTRUMENTS, INSTRUMENTS_ADDED],
  Mastering: [MASTERING, MASTERING_ADDED],
  "Dynamic EQ": [DYNAMIC_EQ, DYNAMIC_EQ_ADDED],
  Utility: [UTILITY, UTILITY_ADDED],
};

/** The raw band lists by category, in catalogue order; fresh maps on every call. */
export function rawFactoryCatalogue(): Array<[FactoryCategory, Map<string, RawFactoryBand[]>]> {
  return FACTORY_CATEGORIES.map((name) => {
    const [base, added] = WRITTEN[name];
    return [name, addPresets(new Map(Object.entries(base)), added)];
  });
}
