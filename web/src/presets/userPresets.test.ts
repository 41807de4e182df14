import { describe, expect, it } from "vitest";
import { normaliseBand, type Band } from "../store/bands";
import {
  composePresetName,
  deleteUserPreset,
  overlayPresets,
  parseUserPresets,
  presetNameAfterDelete,
  pruneNames,
  pushRecent,
  putUserPreset,
  putUserPresets,
  readFavourites,
  readRecents,
  saveCategoryChoices,
  saveDialogStart,
  saveWouldOverwrite,
  serialiseUserPresets,
  splitPresetName,
  toggleFavourite,
  workspacePresets,
  type CataloguePreset,
  type PresetMap,
} from "./userPresets";

const peak = (id: number, gain: number): Band => normaliseBand({ id, type: "Peak", freq: 1000, gain, q: 1 });

const CATALOGUE: CataloguePreset[] = [
  { name: "Modern 808 Sub Bump", category: "Drums", bands: [peak(1, 4.5)] },
  { name: "Default Setting", category: "Defaults", bands: [] },
  { name: "Pop Vocal Shine", category: "Vocals", bands: [peak(1, 2)] },
  { name: "Phone Filter", category: "Utility", bands: [peak(1, 6)] },
];

const names = (map: PresetMap) => [...map.keys()];

describe("the category suffix", () => {
  it.each([
    ["Lead", "Vocals", "Lead [Vocals]"],
    ["Lead", "Other", "Lead"],
    ["  Lead  ", "Mix Bus", "Lead [Mix Bus]"],
    ["Lead [Live]", "Vocals", "Lead [Live] [Vocals]"],
    ["Lead [Live]", "Other", "Lead [Live]"],
  ])("%j in %j is stored as %j", (name, category, stored) => {
    expect(composePresetName(name, category)).toBe(stored);
  });

  it.each([
    ["Lead [Vocals]", "Lead", "Vocals"],
    ["Lead", "Lead", null],
    ["Lead [Live] [Vocals]", "Lead [Live]", "Vocals"],
    // Saved as "Other", a name ending in brackets reads back as suffixed.
    ["Lead [Live]", "Lead", "Live"],
    ["[Vocals]", "[Vocals]", null],
    ["Lead []", "Lead []", null],
    ["Lead[Vocals]", "Lead[Vocals]", null],
    ["Lead [Vocals] take 2", "Lead [Vocals] take 2", null],
    ["Snare Drum Crack (Dynamic)", "Snare Drum Crack (Dynamic)", null],
  ])("%j is shown as %j with the chip %j", (stored, display, category) => {
    expect(splitPresetName(stored)).toEqual({ display, category });
  });
});

describe("stored user presets", () => {
  it.each([null, "text", 5, [], [{ Lead: [] }]])("read %j as the single empty first workspace", (raw) => {
    const maps = parseUserPresets(raw);
    expect([...maps.keys()]).toEqual(["1"]);
    expect(maps.get("1")?.size).toBe(0);
  });

  it("keeps every workspace, drops what is not a preset, and normalises bands with solo off", () => {
    const maps = parseUserPresets({
      "1": { Lead: [{ id: 3, type: "Peak", gain: 3, solo: true }, { id: 3, type: "Bogus", gain: 99 }], Broken: "bands", "": [] },
      "1712000000000": { Kick: [] },
      junk: 7,
    });
    expect([...maps.keys()]).toEqual(["1", "1712000000000"]);
    expect(names(maps.get("1")!)).toEqual(["Lead"]);
    expect(maps.get("1")!.get("Lead")!.map((b) => [b.id, b.type, b.gain, b.solo])).toEqual([
      [1, "Peak", 30, false],
      [3, "Peak", 3, false],
    ]);
    expect(maps.get("1712000000000")!.get("Kick")).toEqual([]);
  });

  it("treats names that are object keys of the language as plain names, both ways", () => {
    const text = '{"1":{"__proto__":[{"id":1,"gain":2}],"constructor":[]}}';
    const maps = parseUserPresets(JSON.parse(text));
    expect(names(maps.get("1")!)).toEqual(["__proto__", "constructor"]);
    expect(maps.get("1")!.get("__proto__")!.map((b) => b.gain)).toEqual([2]);
    expect(workspacePresets(maps, "1").get("toString")).toBeUndefined();
    const again = parseUserPresets(JSON.parse(serialiseUserPresets(maps)));
    expect(again).toEqual(maps);
  });

  it("writes the stored shape: workspace id, then name, then bands", () => {
    const maps = putUserPreset(parseUserPresets(null), "1", "Lead [Vocals]", [peak(2, -3)]);
    expect(JSON.parse(serialiseUserPresets(maps))).toEqual({ "1": { "Lead [Vocals]": [peak(2, -3)] } });
  });
});

describe("changing a workspace's presets", () => {
  const start = parseUserPresets({ "1": { A: [], B: [] }, "2": { A: [] } });

  it("adds to the one workspace only and leaves the maps it was given alone", () => {
    const next = putUserPreset(start, "2", "C", [{ id: 1, gain: 1, solo: true }]);
    expect(names(next.get("2")!)).toEqual(["A", "C"]);
    expect(next.get("2")!.get("C")![0].solo).toBe(false);
    expect(names(next.get("1")!)).toEqual(["A", "B"]);
    expect(names(start.get("2")!)).toEqual(["A"]);
  });

  it("creates the map of a workspace that had none", () => {
    expect(names(putUserPreset(start, "9", "New", []).get("9")!)).toEqual(["New"]);
  });

  it("overwrites an equal name in its place", () => {
    const next = putUserPresets(start, "1", [
      { name: "A", bands: [peak(1, 5)] },
      { name: "D", bands: [] },
    ]);
    expect(names(next.get("1")!)).toEqual(["A", "B", "D"]);
    expect(next.get("1")!.get("A")![0].gain).toBe(5);
  });

  it("deletes from the one workspace; an unknown name changes nothing", () => {
    const next = deleteUserPreset(start, "1", "A");
    expect(names(next.get("1")!)).toEqual(["B"]);
    expect(names(next.get("2")!)).toEqual(["A"]);
    expect(deleteUserPreset(start, "1", "Z")).toBe(start);
    expect(deleteUserPreset(start, "7", "A")).toBe(start);
  });

  it.each([
    ["Lead [Vocals]", "Lead [Vocals]", "Default Setting"],
    ["Lead [Vocals]", "Kick", "Lead [Vocals]"],
  ])("showing %j, deleting %j leaves the header on %j", (current, deleted, expected) => {
    expect(presetNameAfterDelete(current, deleted)).toBe(expected);
  });
});

describe("the overlaid library", () => {
  const user = new Map([
    ["Kick Tight [Drums]", [peak(1, -2)]],
    ["Phone Filter", [peak(1, 9)]],
    ["Lead", []],
  ]);
  const library = overlayPresets(CATALOGUE, user);

  it("lists the factory presets in order with a same-named user preset in its place, then the other user presets", () => {
    expect(library.entries.map((e) => [e.name, e.display, e.category, e.isUser, e.factoryCategory])).toEqual([
      ["Modern 808 Sub Bump", "Modern 808 Sub Bump", "Drums", false, "Drums"],
      ["Default Setting", "Default Setting", "Defaults", false, "Defaults"],
      ["Pop Vocal Shine", "Pop Vocal Shine", "Vocals", false, "Vocals"],
      ["Phone Filter", "Phone Filter", "Utility", true, "Utility"],
      ["Kick Tight [Drums]", "Kick Tight", "Drums", true, null],
      ["Lead", "Lead", null, true, null],
    ]);
  });

  it("takes the user's bands where a user preset has a factory name", () => {
    expect(library.byName.get("Phone Filter")!.bands[0].gain).toBe(9);
    expect(overlayPresets(CATALOGUE, new Map()).byName.get("Phone Filter")!.bands[0].gain).toBe(6);
  });
});

describe("the save dialog", () => {
  const user = new Map([
    ["Lead [Vocals]", []],
    ["Warm Keys [Keys]", []],
    ["Piano [Keys]", []],
    ["Flat", []],
  ]);
  const library = overlayPresets(CATALOGUE, user);

  it("offers the fixed categories, then those the workspace already uses, each once", () => {
    expect(saveCategoryChoices(user)).toEqual(["Vocals", "Drums", "Bass", "Mix Bus", "Mastering", "Other", "Keys"]);
    expect(saveCategoryChoices(new Map())).toEqual(["Vocals", "Drums", "Bass", "Mix Bus", "Mastering", "Other"]);
  });

  it.each([
    ["Default Setting", "", "Other"],
    ["Pop Vocal Shine", "Pop Vocal Shine", "Vocals"],
    ["Modern 808 Sub Bump", "Modern 808 Sub Bump", "Drums"],
    // "Utility" is a factory category, not one to save under.
    ["Phone Filter", "Phone Filter", "Other"],
    ["Warm Keys [Keys]", "Warm Keys", "Keys"],
    ["Flat", "Flat", "Other"],
    ["Gone [Mastering]", "Gone", "Mastering"],
  ])("showing %j it opens with the name %j in %j", (current, name, category) => {
    const start = saveDialogStart(current, library, user);
    expect([start.name, start.category]).toEqual([name, category]);
  });

  it.each([
    ["Lead", "Vocals", true],
    ["Lead", "Other", false],
    ["Flat", "Other", true],
    ["Pop Vocal Shine", "Other", true],
    ["Pop Vocal Shine", "Vocals", false],
    ["  Lead ", "Vocals", true],
    ["   ", "Other", false],
  ])("saving %j in %j warns of an overwrite: %s", (name, category, warns) => {
    expect(saveWouldOverwrite(library, name, category)).toBe(warns);
  });
});

describe("favourites and recents", () => {
  it.each([
    ['["Lead"]', '["Old"]', ["Lead"]],
    [null, '["Old","Pop Vocal Shine"]', ["Old", "Pop Vocal Shine"]],
    ["[]", '["Old"]', ["Old"]],
    ["not json", '["Old"]', ["Old"]],
    ['{"Lead":true}', '["Old"]', ["Old"]],
    [null, null, []],
    ['["A","A",3,"","B"]', null, ["A", "B"]],
  ])("new key %j and old key %j give %j", (stored, legacy, expected) => {
    expect(readFavourites(stored, legacy)).toEqual(expected);
  });

  it("adds a favourite at the end and removes it on the second toggle", () => {
    const once = toggleFavourite(["Lead"], "Pop Vocal Shine");
    expect(once).toEqual(["Lead", "Pop Vocal Shine"]);
    expect(toggleFavourite(once, "Lead")).toEqual(["Pop Vocal Shine"]);
  });

  it("puts the newest recent first, once, and keeps eight", () => {
    const eight = ["h", "g", "f", "e", "d", "c", "b", "a"];
    expect(pushRecent(eight, "i")).toEqual(["i", "h", "g", "f", "e", "d", "c", "b"]);
    expect(pushRecent(eight, "c")).toEqual(["c", "h", "g", "f", "e", "d", "b", "a"]);
    expect(pushRecent([], "a")).toEqual(["a"]);
    expect(readRecents(JSON.stringify(["i", ...eight]))).toEqual(["i", "h", "g", "f", "e", "d", "c", "b"]);
  });

  it("drops names that are no longer presets and hands back an unchanged list as it was", () => {
    const library = overlayPresets(CATALOGUE, new Map([["Lead", []]]));
    expect(pruneNames(["Lead", "Deleted", "Pop Vocal Shine", "Lead [Vocals]"], library)).toEqual(["Lead", "Pop Vocal Shine"]);
    const intact = ["Pop Vocal Shine", "Lead"];
    expect(pruneNames(intact, library)).toBe(intact);
  });
});
