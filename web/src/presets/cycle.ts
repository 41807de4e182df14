// Previous / next in the header: every factory preset in catalogue order, then the workspace's
// own presets, round and round.

import type { CataloguePreset, PresetMap } from "./userPresets";

/** A user preset that replaces a factory one is met at the factory place only. */
export function presetCycle(catalogue: readonly CataloguePreset[], userPresets: PresetMap): string[] {
  return [...new Set([...catalogue.map((preset) => preset.name), ...userPresets.keys()])];
}

/**
 * The name one step away from `current`, wrapping at both ends. A name outside the cycle sits
 * just before the first entry, so next gives the first and previous the last.
 */
export function stepPreset(cycle: readonly string[], current: string, direction: 1 | -1): string | null {
  if (cycle.length === 0) return null;
  const at = cycle.indexOf(current);
  const from = at === -1 ? (direction === 1 ? -1 : 0) : at;
  return cycle[(from + direction + cycle.length) % cycle.length];
}
