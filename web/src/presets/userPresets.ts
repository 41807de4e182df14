// The user's presets per workspace, the library the browser shows (factory overlaid by the active
// workspace's presets), the category suffix in user preset names, and the favourites and recents
// lists. Pure: storage texts come in and go out as strings, the caller reads and writes them.
//
// Maps rather than plain objects: preset names are user text, and a name such as "constructor"
// or "__proto__" must behave like any other name.

import { normaliseBandList, type Band } from "../store/bands";
import type { PresetMap, UserPresetMaps } from "../store/library";
import { DEFAULT_PRESET_NAME, DEFAULT_WORKSPACE_ID } from "../workspaces/workspaces";

export const FAVOURITES_KEY = "vornelEQ_preset_favorites_v1";
export const LEGACY_FAVOURITES_KEY = "vornelEQ_favorite_presets";
export const RECENTS_KEY = "vornelEQ_preset_recents_v1";

export const RECENTS_LIMIT = 8;
export const OTHER_CATEGORY = "Other";
export const SAVE_CATEGORIES: readonly string[] = ["Vocals", "Drums", "Bass", "Mix Bus", "Mastering", OTHER_CATEGORY];
export const OVERWRITE_WARNING = "⚠ A preset with this name already exists — saving will overwrite it.";

/** One factory preset as the catalogue lists it, in catalogue order. */
export interface CataloguePreset {
  name: string;
  category: string;
  bands: Band[];
}

export type { PresetMap, UserPresetMaps };

export interface PresetEntry {
  /** The name the preset is stored and applied under. */
  name: string;
  /** The name without its category suffix. */
  display: string;
  /** The chip of a user preset, else its factory category; null when neither. */
  category: string | null;
  bands: Band[];
  isUser: boolean;
  /** Set for every factory name, also when a user preset of that name replaces its bands. */
  factoryCategory: string | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Bands as a preset carries them, stored or onto a card: normalised (new objects, so frozen
    factory lists stay untouched), nobody soloed; solo is a listening aid of the moment. */
export function presetBands(raw: unknown): Band[] {
  return normaliseBandList(raw).map((band) => (band.solo ? { ...band, solo: false } : band));
}

export function initialUserPresets(): Map<string, PresetMap> {
  return new Map([[DEFAULT_WORKSPACE_ID, new Map()]]);
}

/**
 * The stored value, already parsed from JSON. Anything that is not a map of workspaces starts
 * over; inside it, a workspace that is not a map and a preset whose bands are not a list are
 * dropped rather than guessed at.
 */
export function parseUserPresets(raw: unknown): Map<string, PresetMap> {
  if (!isRecord(raw)) return initialUserPresets();
  const out = new Map<string, PresetMap>();
  for (const [workspaceId, presets] of Object.entries(raw)) {
    if (!isRecord(presets)) continue;
    const map = new Map<string, Band[]>();
    for (const [name, bands] of Object.entries(presets)) if (name !== "" && Array.isArray(bands)) map.set(name, presetBands(bands));
    out.set(workspaceId, map);
  }
  return out;
}

export function serialiseUserPresets(maps: UserPresetMaps): string {
  // fromEntries defines own properties, so no key can reach a prototype on the way out.
  return JSON.stringify(Object.fromEntries([...maps].map(([workspaceId, presets]) => [workspaceId, Object.fromEntries(presets)])));
}

export function workspacePresets(maps: UserPresetMaps, workspaceId: string): PresetMap {
  return maps.get(workspaceId) ?? new Map();
}

/** Adds or overwrites; an overwritten preset keeps its place in the list. */
export function putUserPresets(maps: UserPresetMaps, workspaceId: string, presets: Iterable<{ name: string; bands: unknown }>): Map<string, PresetMap> {
  const map = new Map(workspacePresets(maps, workspaceId));
  for (const preset of presets) if (preset.name !== "") map.set(preset.name, presetBands(preset.bands));
  return new Map(maps).set(workspaceId, map);
}

export function putUserPreset(maps: UserPresetMaps, workspaceId: string, name: string, bands: unknown): Map<string, PresetMap> {
  return putUserPresets(maps, workspaceId, [{ name, bands }]);
}

/** Unknown names leave the maps as they are (the same object, so callers can skip the write). */
export function deleteUserPreset(maps: UserPresetMaps, workspaceId: string, name: string): UserPresetMaps {
  const current = workspacePresets(maps, workspaceId);
  if (!current.has(name)) return maps;
  const map = new Map(current);
  map.delete(name);
  return new Map(maps).set(workspaceId, map);
}

/** Deleting the preset on show returns the header to the flat default. */
export function presetNameAfterDelete(currentName: string, deletedName: string): string {
  return currentName === deletedName ? DEFAULT_PRESET_NAME : currentName;
}

// ---- Category suffix ----

export function composePresetName(name: string, category: string): string {
  const base = name.trim();
  const chip = category.trim();
  return chip === "" || chip === OTHER_CATEGORY ? base : `${base} [${chip}]`;
}

/**
 * The last bracketed group is the category, so a name that itself ends in brackets keeps them
 * when saved with a category ("Lead [Live] [Vocals]"). Saved as "Other" such a name cannot be
 * told from a suffixed one and reads back with its brackets as the chip.
 */
export function splitPresetName(stored: string): { display: string; category: string | null } {
  const match = /^(.+) \[([^[\]]+)\]$/.exec(stored);
  return match ? { display: match[1], category: match[2] } : { display: stored, category: null };
}

// ---- The overlaid library ----

export interface PresetLibrary {
  entries: PresetEntry[];
  byName: ReadonlyMap<string, PresetEntry>;
}

/** Factory presets in catalogue order (a user preset of the same name takes over in place), then the other user presets. */
export function overlayPresets(catalogue: readonly CataloguePreset[], userPresets: PresetMap): PresetLibrary {
  const byName = new Map<string, PresetEntry>();
  const user = (name: string, bands: Band[], factoryCategory: string | null): PresetEntry => {
    const { display, category } = splitPresetName(name);
    return { name, display, category: category ?? factoryCategory, bands, isUser: true, factoryCategory };
  };
  for (const preset of catalogue) {
    if (byName.has(preset.name)) continue;
    const own = userPresets.get(preset.name);
    byName.set(
      preset.name,
      own
        ? user(preset.name, own, preset.category)
        : { name: preset.name, display: preset.name, category: preset.category, bands: preset.bands, isUser: false, factoryCategory: preset.category },
    );
  }
  for (const [name, bands] of userPresets) if (!byName.has(name)) byName.set(name, user(name, bands, null));
  return { entries: [...byName.values()], byName };
}

// ---- Saving ----

/** The fixed choices, then the categories the workspace's presets already use. */
export function saveCategoryChoices(userPresets: PresetMap): string[] {
  const choices = [...SAVE_CATEGORIES];
  for (const name of userPresets.keys()) {
    const { category } = splitPresetName(name);
    if (category !== null && !choices.includes(category)) choices.push(category);
  }
  return choices;
}

/**
 * How the save dialog opens. The current preset's category is only preselected when it is one
 * of the choices: a factory category such as "Utility" is not a save category.
 */
export function saveDialogStart(currentName: string, library: PresetLibrary, userPresets: PresetMap): { name: string; category: string; categories: string[] } {
  const entry = library.byName.get(currentName);
  const { display, category } = entry ?? splitPresetName(currentName);
  const categories = saveCategoryChoices(userPresets);
  return {
    name: currentName === DEFAULT_PRESET_NAME ? "" : display,
    category: category !== null && categories.includes(category) ? category : OTHER_CATEGORY,
    categories,
  };
}

export function canSavePreset(name: string): boolean {
  return name.trim() !== "";
}

/** Whether saving now would replace a preset the browser shows, factory or user. */
export function saveWouldOverwrite(library: PresetLibrary, name: string, category: string): boolean {
  return canSavePreset(name) && library.byName.has(composePresetName(name, category));
}

// ---- Favourites and recents ----

function readNameList(text: string | null): string[] {
  if (text === null) return [];
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(raw)) return [];
  return [...new Set(raw.filter((item): item is string => typeof item === "string" && item !== ""))];
}

/** The current key, or the older one while the current one holds nothing. */
export function readFavourites(stored: string | null, legacy: string | null): string[] {
  const current = readNameList(stored);
  return current.length > 0 ? current : readNameList(legacy);
}

export function readRecents(stored: string | null): string[] {
  return readNameList(stored).slice(0, RECENTS_LIMIT);
}

export function toggleFavourite(favourites: readonly string[], name: string): string[] {
  return favourites.includes(name) ? favourites.filter((n) => n !== name) : [...favourites, name];
}

export function pushRecent(recents: readonly string[], name: string): string[] {
  return [name, ...recents.filter((n) => n !== name)].slice(0, RECENTS_LIMIT);
}

/** The same list when every name still exists, so callers only write what changed. */
export function pruneNames(names: readonly string[], library: PresetLibrary): readonly string[] {
  const kept = names.filter((name) => library.byName.has(name));
  return kept.length === names.length ? names : kept;
}
