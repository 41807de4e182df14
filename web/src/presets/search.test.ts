import { describe, expect, it } from "vitest";
import { normaliseBand, type Band } from "../store/bands";
import { indexPresets, presetBadge, presetSummary, presetTags, searchPresets, toggleTagQuery, type PresetFilter } from "./search";
import { overlayPresets, splitPresetName, type CataloguePreset, type PresetEntry } from "./userPresets";

const lowCut = (id: number, extra: object = {}): Band => normaliseBand({ id, type: "Low Cut", freq: 30, ...extra });
const hiCut = (id: number): Band => normaliseBand({ id, type: "Hi Cut", freq: 3000 });
const peak = (id: number, extra: object = {}): Band => normaliseBand({ id, type: "Peak", freq: 1000, gain: -2, ...extra });
const dynPeak = (id: number, extra: object = {}): Band => peak(id, { gain: 0, dynamic: { enabled: true, range: -3 }, ...extra });
const shelf = (id: number, extra: object = {}): Band => normaliseBand({ id, type: "High Shelf", freq: 8000, gain: 2, ...extra });

function factory(name: string, category: string, bands: Band[] = []): PresetEntry {
  return { name, display: name, category, bands, isUser: false, factoryCategory: category };
}

function user(name: string, bands: Band[] = []): PresetEntry {
  const { display, category } = splitPresetName(name);
  return { name, display, category, bands, isUser: true, factoryCategory: null };
}

describe("tags", () => {
  it.each([
    [factory("Pop Vocal Shine", "Vocals"), ["Vocal", "Air"]],
    // Trap is not rap, and "Hi-End" is not low end.
    [factory("Trap Hi-End Boost", "Mastering", [shelf(1)]), []],
    [factory("Rap Lead Bite Control", "Vocals"), ["Vocal", "Repair"]],
    [factory("Low-End Center Focus (M/S)", "Mastering", [lowCut(1), peak(2, { routing: "Side" })]), ["Low End", "M/S", "Cut"]],
    [factory("Hi-Hat Sizzle & De-Harsh", "Drums"), ["Drum", "Repair"]],
    [factory("De-Esser (Sibilance)", "Vocals", [dynPeak(1, { freq: 6500 })]), ["Vocal", "Dynamic"]],
    [factory("Kick/808 Sidechain Space", "Dynamic EQ", [dynPeak(1, { freq: 60 })]), ["Low End", "Drum", "Dynamic"]],
    [factory("Mid/Side Mastering Space", "Mastering", [lowCut(1), shelf(2, { routing: "Mid" })]), ["Bus", "M/S", "Cut"]],
    [factory("Default Setting", "Defaults"), []],
    [user("Lead [Vocals]"), ["Vocal"]],
    [user("SUB RUMBLE FIX [Mix Bus]", [lowCut(1)]), ["Low End", "Bus", "Repair", "Cut"]],
    [factory("Vocal Air & Presence (Dynamic)", "Vocals", [lowCut(1, { freq: 80 }), dynPeak(2, { freq: 5000 })]), ["Vocal", "Air", "Dynamic", "Cut"]],
  ])("%#: %s earns %j", (entry, tags) => {
    expect(presetTags(entry)).toEqual(tags);
  });

  it("shows at most three on a row", () => {
    const [item] = indexPresets([user("SUB RUMBLE FIX [Mix Bus]", [lowCut(1)])]);
    expect(item.rowTags).toEqual(["Low End", "Bus", "Repair"]);
  });
});

describe("badges", () => {
  it.each([
    [factory("Podcast Voice Over", "Vocals"), "V", "#00C8E8"],
    // The factory category decides before any word of the name.
    [factory("808 Glide Clear", "Instruments"), "I", "#F59E0B"],
    [factory("Trap Clap Crispness", "Drums"), "D", "#A78BFA"],
    [factory("Master Sub Fix", "Mastering"), "M", "#EC4899"],
    [factory("Dynamic De-Esser", "Dynamic EQ"), "Y", "#29D3A2"],
    [factory("Sub Sonic Filter", "Utility"), "B", "#22C55E"],
    [factory("Phone Filter", "Utility"), "U", "#5C667A"],
    [factory("Telephone", "Utility"), "U", "#5C667A"],
    [factory("Harshness Notch", "Utility"), "V", "#00C8E8"],
    [factory("Default Setting", "Defaults"), "·", "#5C667A"],
    [user("Modern Trap Lead"), "V", "#00C8E8"],
    [user("Trap Beat"), "·", "#5C667A"],
    [user("Custom Warmth"), "·", "#5C667A"],
    [user("My Kick [Drums]"), "D", "#A78BFA"],
    [user("Big Bass [Mix Bus]"), "B", "#22C55E"],
    [user("Drum Bus"), "D", "#A78BFA"],
    [user("Final Polish"), "M", "#EC4899"],
    [user("Nylon Guitar"), "A", "#F59E0B"],
    [user("Bright Keys"), "V", "#00C8E8"],
    [{ ...user("808 Glide Clear"), factoryCategory: "Instruments", category: "Instruments" }, "I", "#F59E0B"],
  ])("%#: %s is %s in %s", (entry, letter, colour) => {
    expect(presetBadge(entry)).toEqual({ letter, colour });
  });
});

describe("summaries", () => {
  it.each([
    [factory("Modern 808 Sub Bump", "Drums", [lowCut(1), dynPeak(2), peak(3), hiCut(4)]), "4 bands / 1 dyn / 2 cut"],
    [factory("Modern 808 Sub Bump", "Drums", [lowCut(1), dynPeak(2, { bypass: true }), peak(3), hiCut(4)]), "3 bands / 2 cut"],
    [factory("Vocal Stack Width (M/S)", "Vocals", [lowCut(1), lowCut(2, { routing: "Side" }), peak(3, { routing: "Mid" }), shelf(4, { routing: "Side" })]), "4 bands / 2 cut / M/S"],
    [user("Quiet Side", [peak(1), shelf(2, { routing: "Side", isActive: false })]), "1 bands"],
    [factory("Brickwall Low Guard", "Utility", [lowCut(1, { slope: "Wall" })]), "1 bands / 1 cut"],
    [user("Muted", [peak(1, { bypass: true })]), "0 bands"],
    [factory("Default Setting", "Defaults"), "Factory preset / Defaults"],
    [user("Flat [Mix Bus]"), "User preset / Mix Bus"],
    [user("Flat"), "User preset"],
  ])("%#: %s reads %j", (entry, summary) => {
    expect(presetSummary(entry)).toBe(summary);
  });
});

describe("search and the filter row", () => {
  const catalogue: CataloguePreset[] = [
    { name: "Modern 808 Sub Bump", category: "Drums", bands: [lowCut(1), dynPeak(2), peak(3), hiCut(4)] },
    { name: "Default Setting", category: "Defaults", bands: [] },
    { name: "Pop Vocal Shine", category: "Vocals", bands: [shelf(1), peak(2)] },
    { name: "Vocal Air & Presence (Dynamic)", category: "Vocals", bands: [lowCut(1, { freq: 80 }), dynPeak(2, { freq: 5000 })] },
    { name: "Piano Clarity", category: "Instruments", bands: [peak(1)] },
    { name: "808 Glide Clear", category: "Instruments", bands: [lowCut(1)] },
    { name: "Mid/Side Mastering Space", category: "Mastering", bands: [lowCut(1), shelf(2, { routing: "Side" })] },
    { name: "Side Cymbal Guard (M/S)", category: "Dynamic EQ", bands: [dynPeak(1, { routing: "Side" }), dynPeak(2, { routing: "Side", freq: 10500 })] },
    { name: "Telephone", category: "Utility", bands: [lowCut(1, { freq: 300 }), hiCut(2), peak(3, { gain: 6 })] },
  ];
  const userPresets = new Map([
    ["Piano Clarity", [shelf(1)]],
    ["Sub Rumble Fix [Mix Bus]", [lowCut(1)]],
    ["Lead", [dynPeak(1)]],
  ]);
  const library = overlayPresets(catalogue, userPresets);
  const index = indexPresets(library.entries);
  const found = (query: string, filter: PresetFilter = "All") => searchPresets(index, query, filter).map((item) => item.entry.name);

  it.each([
    ["#dyn", ["Modern 808 Sub Bump", "Vocal Air & Presence (Dynamic)", "Side Cymbal Guard (M/S)", "Lead"]],
    ["#cut", ["Modern 808 Sub Bump", "Vocal Air & Presence (Dynamic)", "808 Glide Clear", "Mid/Side Mastering Space", "Telephone", "Sub Rumble Fix [Mix Bus]"]],
    ["#m/s", ["Mid/Side Mastering Space", "Side Cymbal Guard (M/S)"]],
    ["#low", ["Modern 808 Sub Bump", "808 Glide Clear", "Sub Rumble Fix [Mix Bus]"]],
    ["#Low End", ["Modern 808 Sub Bump", "808 Glide Clear", "Sub Rumble Fix [Mix Bus]"]],
    ["#end", []],
    ["#cutting", []],
    // Plain text looks into names, categories and inside tag names ("repair" holds "air").
    ["air", ["Pop Vocal Shine", "Vocal Air & Presence (Dynamic)", "Sub Rumble Fix [Mix Bus]"]],
    ["VOCAL", ["Pop Vocal Shine", "Vocal Air & Presence (Dynamic)", "Lead"]],
    ["mix bus", ["Sub Rumble Fix [Mix Bus]"]],
    ["  piano ", ["Piano Clarity"]],
    ["utility", ["Telephone"]],
    ["zzz", []],
  ])("%j finds %j", (query, names) => {
    expect(found(query)).toEqual(names);
  });

  it.each([
    ["All", library.entries.map((e) => e.name)],
    ["Vocals", ["Pop Vocal Shine", "Vocal Air & Presence (Dynamic)"]],
    ["Instruments", ["Piano Clarity", "808 Glide Clear"]],
    ["Drums", ["Modern 808 Sub Bump"]],
    ["Bass", ["Modern 808 Sub Bump", "808 Glide Clear", "Sub Rumble Fix [Mix Bus]"]],
    ["Mastering", ["Mid/Side Mastering Space"]],
    ["Dynamic EQ", ["Side Cymbal Guard (M/S)"]],
    ["Custom", ["Piano Clarity", "Sub Rumble Fix [Mix Bus]", "Lead"]],
  ] as const)("the %s filter keeps %j", (filter, names) => {
    expect(found("", filter)).toEqual(names);
  });

  it("applies the filter and the query together", () => {
    expect(found("#cut", "Bass")).toEqual(["Modern 808 Sub Bump", "808 Glide Clear", "Sub Rumble Fix [Mix Bus]"]);
    expect(found("#dyn", "Custom")).toEqual(["Lead"]);
  });

  it("indexes a library once", () => {
    expect(indexPresets(library.entries)).toBe(index);
  });
});

describe("the tag row", () => {
  it.each([
    ["", "Low End", "#low end"],
    ["#low end", "Low End", ""],
    [" #LOW END ", "Low End", ""],
    ["#dynamic", "M/S", "#m/s"],
    ["vocal", "Vocal", "#vocal"],
  ])("with %j in the field, %s leaves %j", (query, tag, expected) => {
    expect(toggleTagQuery(query, tag)).toBe(expected);
  });
});
