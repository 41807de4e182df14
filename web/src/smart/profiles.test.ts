import { describe, expect, it } from "vitest";
import { AUDIENCES, PROFILES, instanceSourceLabel, needsLabel, profileById, profilesFor, sourceKindOf, sourceLabel, type SourceKind } from "./profiles";

describe("the source kind from the instance's name", () => {
  it.each<[string, SourceKind]>([
    ["Kick 2", "kick"],
    ["BD_01", "kick"],
    ["Kicks", "kick"],
    ["808", "bass"],
    ["Sub Bass", "bass"],
    // "Bass Drum" names a bass before it names a drum: the first kind that matches wins.
    ["Bass Drum", "bass"],
    // "sub" inside another word is not a sub.
    ["Subtle Pad", "melody"],
    ["Snare Top", "snare"],
    ["Rim", "snare"],
    ["Claps", "clap"],
    ["hihat", "hi-hat"],
    ["Open Hat", "hi-hat"],
    ["Hats", "hi-hat"],
    ["Hi_Hat", "hi-hat"],
    ["Lead Vocals", "vocal"],
    ["Vox-2", "vocal"],
    ["Hook", "vocal"],
    // "rap" inside "Trap" is no rapper; the loop makes it a melody.
    ["Trap Loop", "melody"],
    ["Keyboard", "keys"],
    ["Rhodes", "keys"],
    ["Guitar DI", "guitar"],
    ["GTR L", "guitar"],
    ["Pluck Synth", "melody"],
    ["Drum Bus", "drums"],
    ["Percussion", "drums"],
    ["Master", "master"],
    ["Mix Bus", "master"],
    ["Main Out", "master"],
    ["Audio 3", "unknown"],
    ["", "unknown"],
  ])("%j is %s", (name, kind) => {
    expect(sourceKindOf(name)).toBe(kind);
  });

  it.each<[SourceKind, string, string]>([
    ["unknown", "Unlabeled source", "Unlabeled instance"],
    ["master", "Master / mix bus", "Master / mix bus"],
    ["hi-hat", "hi hat", "Hi-Hat"],
    ["kick", "kick", "Kick"],
  ])("%s reads %j in results and %j in the panel", (kind, result, panel) => {
    expect(sourceLabel(kind)).toBe(result);
    expect(instanceSourceLabel(kind)).toBe(panel);
  });

  it.each<[SourceKind, boolean]>([
    ["unknown", true],
    ["master", true],
    ["kick", false],
    ["vocal", false],
  ])("Stem Space on a %s source needs a label: %s", (kind, needed) => {
    expect(needsLabel(profileById("producer-stem-separation"), kind)).toBe(needed);
    expect(needsLabel(profileById("engineer-resonance-control"), kind)).toBe(false);
  });
});

describe("the profiles", () => {
  it("offers four goals to each audience, twelve in all, each with its own id", () => {
    expect(AUDIENCES.map((a) => profilesFor(a).length)).toEqual([4, 4, 4]);
    expect(new Set(PROFILES.map((p) => p.id)).size).toBe(12);
  });

  it("falls back to the first profile for an id it does not know", () => {
    expect(profileById("no-such-profile").id).toBe("producer-rnb");
  });
});
