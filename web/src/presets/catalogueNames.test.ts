import { describe, expect, it } from "vitest";
import { addPresets, FACTORY_CATEGORIES, rawFactoryCatalogue } from "./catalogue";
import { lowCut, peak } from "./rawBand";
import { factoryCatalogue } from "./normalise";

const NAMES: Record<string, string[]> = {
  Drums: [
    "Modern 808 Sub Bump", "Trap 808 Distortion Control", "Hip-Hop Kick Punch", "RnB Smooth Kick", "Snare Drum Crack (Dynamic)",
    "Trap Clap Crispness", "Hi-Hat Sizzle & De-Harsh", "Live Drum Room Tame", "Drum Bus Glue (Dynamic)", "Overheads Air & Clarity",
    "Melodic R&B 808 Sub", "Hard-Hitting Trap 808", "Modern R&B Snare Warmth", "Clap Snap & Presence", "Crisp Modern Hats",
  ],
  Defaults: ["Default Setting"],
  Vocals: [
    "Pop Vocal Shine", "Rap Lead Edge", "Podcast Voice Over", "Modern Trap Lead", "R&B Smooth Presence",
    "Suno AI Vocal Clarity", "Suno AI De-Harsh", "Suno AI Warm Body", "Suno AI Mud & Box Clean", "Suno AI Air & Shine",
    "Pop Main Vocal", "Rap Aggressive", "Rock Screaming Lead", "Podcast Broadcast", "Female Ballad Air",
    "Male Baritone Depth", "Thick Doubled Vocal", "Crisp Whisper Track", "De-Esser (Sibilance)", "Backing Vocal Tuck",
    "Lo-Fi Telephone", "Warm Tape Vocal", "Female Pop Sparkle", "Trap Ad-Lib Telephone", "Vocal Mud Buster (Dynamic)",
    "Melodic Trap Lead", "Crisp R&B Lead Vocal", "Dark Filtered Ad-Libs", "Aggressive Rap Vocal", "Vocal Surgical Cleanup",
    "Rap Lead Bite Control", "Podcast Tight Voice", "Vocal Air & Presence (Dynamic)", "Vocal Harshness Control (Dynamic)", "Warm Vocal Ballad (Regular)",
    "Crisp Vocal Podcast (Regular)", "Silky Vocal Top-End (Dynamic)", "Male Low-End Clean-Up (Dynamic)", "RAP Modern Lead (Regular)", "Female Warm Presence (Regular)",
    "Intimate Lead Detail", "Nasal Resonance Control (Dynamic)", "Vocal Stack Width (M/S)", "Proximity Leveler (Smart)",
  ],
  Instruments: [
    "Acoustic Guitar Polish", "Electric Bass Definition", "Kick Drum Punch", "Snare Drum Snap", "Piano Clarity",
    "Dark Trap Melodies", "Piano Presence", "Lush R&B Pad", "Synth Bass Tightener", "Electric Guitar Lead",
    "Acoustic Guitar Shine", "Vintage Rhodes", "808 Glide Clear", "Strings Drama", "Brass Aggression",
    "Acoustic Guitar Warmth", "808 Sub Boom", "Snare Crack Enhancer", "Filtered Trap Keys", "Melodic Guitar Polish",
    "Smooth R&B Rhodes", "Pluck & Synth Lead Polish", "808 Cleanup Tight", "Kick Click And Weight", "Keys Wide Clean",
    "Acoustic Guitar Shine (Regular)", "Acoustic Guitar Woody Tame (Dynamic)", "Grand Piano Clarity (Regular)", "Piano Dynamic Resonance Trap (Dynamic)", "Synth Brass Bite (Dynamic)",
    "Electric Guitar Fizz Killer (Dynamic)", "RnB Piano Warmth (Regular)", "Nylon Guitar Sweetener (Regular)", "Synth Lead Edge Guard (Dynamic)", "Pad Width & Air (M/S)",
    "Bass Guitar Note Leveler (Dynamic)", "String Bus Silk",
  ],
  Mastering: [
    "Modern Rap Master", "R&B Master Sparkle", "Trap Hi-End Boost", "Lofi Master Warmth", "Pop Radio Ready",
    "Master Sub Fix", "Master Mid Honk Fix", "Club Banger Master", "Acoustic Master Clear", "Stereo Width Enhance (M/S)",
    "Master Bus Warm Glue", "Dynamic Sibilance Control", "Mid/Side Mastering Space", "Master Bus Gentle Polish", "Low End Tighten Master",
    "Harsh Master Control", "Transparent Streaming Polish", "Low-End Center Focus (M/S)", "Side Harshness Guard (Dynamic)", "Vocal Forward Master",
  ],
  "Dynamic EQ": [
    "Dynamic De-Esser", "AI Vocal De-Harsh", "Dynamic Low-End Control", "Vocal Air Expander (Shelf)", "Kick/808 Sidechain Space",
    "Vocal Presence Expander", "Snare Snap Expander", "Dynamic Mud Tamer", "Bass Punch Expander", "Plosive Compressor",
    "Dynamic Bass Tamer", "Dynamic Mid-Range Clarity", "Dynamic Vocal Air Expander", "Sidechain 808 Pocket", "Vocal Harshness Auto-Tuck",
    "Drum Bus Dynamic Smooth", "Smart Vocal Balance", "Piano Resonance Leveler", "Guitar Fizz Guard", "Side Cymbal Guard (M/S)",
    "Mid Vocal Pocket (M/S)", "Master Resonance Safety (Smart)",
  ],
  Utility: [
    "Phone Filter", "Telephone", "Old Radio", "AM Radio", "Sub Sonic Filter",
    "Sub Destroyer", "Boxiness Remover", "Harshness Notch", "Air Shelf (Sparkle)", "Low End Checker",
    "High End Checker", "Brickwall Low Guard", "Brickwall High Guard", "Mix Translation Bandpass", "Mid Only Cleanup",
    "Side Air Check", "Dynamic Low-End De-Rumble", "Mid-Range Harshness Auto-Notch (Dynamic)", "Master Bus Dynamic Air (Dynamic)",
  ],
};

describe("factory catalogue names", () => {
  it("lists the seven categories in browser order with their sizes", () => {
    expect(FACTORY_CATEGORIES).toEqual(["Drums", "Defaults", "Vocals", "Instruments", "Mastering", "Dynamic EQ", "Utility"]);
    expect(factoryCatalogue().categories.map((c) => [c.name, c.presets.size])).toEqual([
      ["Drums", 15], ["Defaults", 1], ["Vocals", 44], ["Instruments", 37], ["Mastering", 20], ["Dynamic EQ", 22], ["Utility", 19],
    ]);
  });

  it.each(Object.entries(NAMES))("%s holds its presets in order", (category, names) => {
    const found = factoryCatalogue().categories.find((c) => c.name === category);
    expect([...found!.presets.keys()]).toEqual(names);
    expect([...rawFactoryCatalogue().find(([name]) => name === category)![1].keys()]).toEqual(names);
  });

  it("flattens to 158 distinct names in category order, each with its category", () => {
    const flat = factoryCatalogue().presets;
    expect(flat.map((p) => p.name)).toEqual(FACTORY_CATEGORIES.flatMap((c) => NAMES[c]));
    expect(new Set(flat.map((p) => p.name)).size).toBe(158);
    expect(flat.map((p) => p.category)).toEqual(FACTORY_CATEGORIES.flatMap((c) => NAMES[c].map(() => c)));
    expect(flat[0].bands).toBe(factoryCatalogue().categories[0].presets.get("Modern 808 Sub Bump"));
  });
});

describe("adding presets to a category", () => {
  const base = () => new Map([["Kick", [peak(1, 60, 3, 1)]], ["Snare", [peak(1, 200, 2, 1)]]]);

  it("appends new names after the existing ones, in the order given", () => {
    const grown = addPresets(base(), { Hats: [lowCut(1, 400, "24 dB/oct")], Clap: [peak(1, 1500, 2, 1)] });
    expect([...grown.keys()]).toEqual(["Kick", "Snare", "Hats", "Clap"]);
    expect(grown.get("Hats")![0].freq).toBe(400);
  });

  it("never replaces a preset already there, nor moves it", () => {
    const grown = addPresets(base(), { Tom: [peak(1, 120, 2, 1)], Kick: [peak(1, 80, -6, 2)] });
    expect([...grown.keys()]).toEqual(["Kick", "Snare", "Tom"]);
    expect(grown.get("Kick")).toEqual([peak(1, 60, 3, 1)]);
  });
});
