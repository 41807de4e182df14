import { describe, expect, it } from "vitest";
import { normaliseBand } from "../store/bands";
import { presetCycle, stepPreset } from "./cycle";
import type { CataloguePreset } from "./userPresets";

const CATALOGUE: CataloguePreset[] = [
  { name: "Modern 808 Sub Bump", category: "Drums", bands: [normaliseBand({ id: 1, type: "Low Cut", freq: 25 })] },
  { name: "Default Setting", category: "Defaults", bands: [] },
  { name: "Pop Vocal Shine", category: "Vocals", bands: [normaliseBand({ id: 1, type: "High Shelf", gain: 2 })] },
  { name: "Telephone", category: "Utility", bands: [normaliseBand({ id: 1, type: "Hi Cut", freq: 3000 })] },
];

// "Pop Vocal Shine" is also a user preset here: it must be met once, at its factory place.
const USER = new Map([
  ["Lead [Vocals]", []],
  ["Pop Vocal Shine", []],
  ["Kick Tight", []],
]);

describe("previous / next", () => {
  const cycle = presetCycle(CATALOGUE, USER);

  it("runs through the factory presets in catalogue order, then the user presets, each once", () => {
    expect(cycle).toEqual(["Modern 808 Sub Bump", "Default Setting", "Pop Vocal Shine", "Telephone", "Lead [Vocals]", "Kick Tight"]);
  });

  it.each([
    ["Modern 808 Sub Bump", 1, "Default Setting"],
    ["Telephone", 1, "Lead [Vocals]"],
    ["Kick Tight", 1, "Modern 808 Sub Bump"],
    ["Modern 808 Sub Bump", -1, "Kick Tight"],
    ["Lead [Vocals]", -1, "Telephone"],
    ["Pop Vocal Shine", -1, "Default Setting"],
    ["Deleted Preset", 1, "Modern 808 Sub Bump"],
    ["Deleted Preset", -1, "Kick Tight"],
  ] as const)("from %s, step %i lands on %s", (current, step, expected) => {
    expect(stepPreset(cycle, current, step)).toBe(expected);
  });

  it("wraps from the last factory preset to the first when the workspace has no presets", () => {
    const factoryOnly = presetCycle(CATALOGUE, new Map());
    expect(stepPreset(factoryOnly, "Telephone", 1)).toBe("Modern 808 Sub Bump");
    expect(stepPreset(factoryOnly, "Modern 808 Sub Bump", -1)).toBe("Telephone");
  });

  it("has nowhere to go in an empty cycle", () => {
    expect(stepPreset([], "Default Setting", 1)).toBeNull();
  });
});
