// What the preset browser shows per row (badge, summary, tags) and how its search and filter row
// pick rows. The library is indexed once per change of the preset list, so a keystroke only
// compares strings that are already lower case.
//
// Name keywords match at the start of a word, with hyphens read as spaces: "Vocals" and
// "Low-End" count as vocal and low end, while "Trap" is not rap and "Custom" not tom.
//
// "#" searches compare against the lower-case tag names ("vocal", "low end", "m/s", "cut", ...)
// and against every tag a preset has, not just the three its row shows, so "#cut" finds a preset
// whose cut band is its fourth tag.

import { isCutType, type Band } from "../store/bands";
import type { PresetEntry } from "./userPresets";

export const BROWSER_TAGS = ["Vocal", "Low End", "Drum", "Bus", "Repair", "Air", "Dynamic", "M/S", "Cut"] as const;
export type PresetTag = (typeof BROWSER_TAGS)[number];
export const ROW_TAG_LIMIT = 3;

export const PRESET_FILTERS = ["All", "Vocals", "Instruments", "Drums", "Bass", "Mastering", "Dynamic EQ", "Custom"] as const;
export type PresetFilter = (typeof PRESET_FILTERS)[number];

export interface Badge {
  letter: string;
  colour: string;
}

function words(text: string): string {
  return text.toLowerCase().replace(/-/g, " ");
}

/** A test for any of the keywords at a word start of a text already passed through `words`. */
function keywordTest(keywords: readonly string[]): (text: string) => boolean {
  const escaped = keywords.map((k) => words(k).replace(/[.*+?^${}()|[\]\\/]/g, "\\$&"));
  const pattern = new RegExp(`(?:^|[^a-z0-9])(?:${escaped.join("|")})`);
  return (text) => pattern.test(text);
}

const NAME_TAGS: readonly [PresetTag, (text: string) => boolean][] = [
  ["Vocal", keywordTest(["vocal", "voice", "spoken", "podcast", "rap", "lead", "de-esser", "sibilant"])],
  ["Low End", keywordTest(["808", "bass", "sub", "low end"])],
  ["Drum", keywordTest(["kick", "snare", "drum", "hat", "cymbal", "perc"])],
  ["Bus", keywordTest(["master", "bus", "final"])],
  ["Repair", keywordTest(["harsh", "mud", "box", "clean", "fix", "tamer", "control"])],
  ["Air", keywordTest(["air", "shine", "sparkle", "presence", "bright"])],
];

const BAND_TAGS: readonly [PresetTag, (band: Band) => boolean][] = [
  ["Dynamic", (band) => band.dynamic.enabled],
  ["M/S", (band) => band.routing === "Mid" || band.routing === "Side"],
  ["Cut", (band) => isCutType(band.type)],
];

/** Every tag the preset earns, in browser order; the row shows the first three. */
export function presetTags(entry: PresetEntry): PresetTag[] {
  const name = words(entry.name);
  const tags: PresetTag[] = [];
  for (const [tag, test] of NAME_TAGS) if (test(name)) tags.push(tag);
  for (const [tag, test] of BAND_TAGS) if (entry.bands.some(test)) tags.push(tag);
  return tags;
}

export function searchText(entry: PresetEntry): string {
  return `${entry.display} ${entry.category ?? ""}`.trim().toLowerCase();
}

const VOCAL_BADGE: Badge = { letter: "V", colour: "#00C8E8" };
const DRUM_BADGE: Badge = { letter: "D", colour: "#A78BFA" };
const MASTER_BADGE: Badge = { letter: "M", colour: "#EC4899" };
const UTILITY_BADGE: Badge = { letter: "U", colour: "#5C667A" };
/** The neutral grey of utility rows: a row without a kind should not draw the eye. */
const PLAIN_BADGE: Badge = { letter: "·", colour: "#5C667A" };

const CATEGORY_BADGES: Readonly<Record<string, Badge>> = {
  Vocals: VOCAL_BADGE,
  Instruments: { letter: "I", colour: "#F59E0B" },
  Drums: DRUM_BADGE,
  Mastering: MASTER_BADGE,
  "Dynamic EQ": { letter: "Y", colour: "#29D3A2" },
};

const isBassText = keywordTest(["bass", "sub", "low end", "808"]);

const TEXT_BADGES: readonly [(text: string) => boolean, Badge][] = [
  [keywordTest(["vocal", "voice", "spoken", "podcast", "rap", "trap lead", "ai vocal"]), VOCAL_BADGE],
  [keywordTest(["kick", "drum", "snare", "hat", "cymbal", "tom", "perc"]), DRUM_BADGE],
  [isBassText, { letter: "B", colour: "#22C55E" }],
  [keywordTest(["master", "final", "bus"]), MASTER_BADGE],
  [keywordTest(["acoustic", "guitar", "piano", "string", "orchestra", "melody"]), { letter: "A", colour: "#F59E0B" }],
  [keywordTest(["de-esser", "presence", "harsh", "sibilant", "bright"]), VOCAL_BADGE],
  [keywordTest(["phone", "filter", "utility"]), UTILITY_BADGE],
];

export function presetBadge(entry: PresetEntry): Badge {
  const byCategory = entry.factoryCategory !== null ? CATEGORY_BADGES[entry.factoryCategory] : undefined;
  if (byCategory) return byCategory;
  const text = words(searchText(entry));
  return TEXT_BADGES.find(([test]) => test(text))?.[1] ?? PLAIN_BADGE;
}

export function presetSummary(entry: PresetEntry): string {
  if (entry.bands.length === 0) {
    const kind = entry.isUser ? "User preset" : "Factory preset";
    return entry.category ? `${kind} / ${entry.category}` : kind;
  }
  const live = entry.bands.filter((band) => band.isActive !== false && !band.bypass);
  const parts = [`${live.length} bands`];
  const dynamic = live.filter((band) => band.dynamic.enabled).length;
  const cuts = live.filter((band) => isCutType(band.type)).length;
  if (dynamic > 0) parts.push(`${dynamic} dyn`);
  if (cuts > 0) parts.push(`${cuts} cut`);
  if (live.some((band) => band.routing === "Mid" || band.routing === "Side")) parts.push("M/S");
  return parts.join(" / ");
}

export interface IndexedPreset {
  entry: PresetEntry;
  tags: PresetTag[];
  rowTags: PresetTag[];
  badge: Badge;
  summary: string;
  /** Lower case, for matching only. */
  searchText: string;
  tagKeys: string[];
  isBass: boolean;
}

const indexCache = new WeakMap<readonly PresetEntry[], IndexedPreset[]>();

/** Built once per entries list; pass the same list again to get the same index back. */
export function indexPresets(entries: readonly PresetEntry[]): IndexedPreset[] {
  const cached = indexCache.get(entries);
  if (cached) return cached;
  const index = entries.map((entry) => {
    const tags = presetTags(entry);
    const text = searchText(entry);
    return {
      entry,
      tags,
      rowTags: tags.slice(0, ROW_TAG_LIMIT),
      badge: presetBadge(entry),
      summary: presetSummary(entry),
      searchText: text,
      tagKeys: tags.map((tag) => tag.toLowerCase()),
      isBass: isBassText(words(text)),
    };
  });
  indexCache.set(entries, index);
  return index;
}

function passesFilter(item: IndexedPreset, filter: PresetFilter): boolean {
  switch (filter) {
    case "All":
      return true;
    case "Custom":
      return item.entry.isUser;
    case "Bass":
      return item.isBass;
    default:
      return item.entry.factoryCategory === filter;
  }
}

function matchesQuery(item: IndexedPreset, query: string): boolean {
  if (query.startsWith("#")) {
    // A tag equal to the rest also starts with it.
    const rest = query.slice(1).trim();
    return item.tagKeys.some((key) => key.startsWith(rest));
  }
  return item.searchText.includes(query) || item.tagKeys.some((key) => key.includes(query));
}

export function isSearching(query: string): boolean {
  return query.trim() !== "";
}

export function searchPresets(index: readonly IndexedPreset[], query: string, filter: PresetFilter = "All"): IndexedPreset[] {
  const q = query.trim().toLowerCase();
  return index.filter((item) => passesFilter(item, filter) && matchesQuery(item, q));
}

/** A tag button fills the search with its "#" query, or empties it when that query is already there. */
export function toggleTagQuery(query: string, tag: string): string {
  const tagQuery = `#${tag.toLowerCase()}`;
  return query.trim().toLowerCase() === tagQuery ? "" : tagQuery;
}
