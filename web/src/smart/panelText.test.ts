import { describe, expect, it } from "vitest";
import { dotColour, footerText, frequencyText, idleStatus, positionText, profileDescription, roleKeyTarget, signedDb } from "./panelText";
import { profileById, type SourceKind } from "./profiles";
import { DEFAULT_OPTIONS } from "./smartRun";

describe("what the panel says about a profile on this source", () => {
  it.each<[string, SourceKind, string]>([
    ["producer-afrobeat", "unknown", "Conservative Afrobeat target, anchored to the full contemporary pool."],
    ["producer-stem-separation", "kick", "Cut-only room shaping for a clearly labeled Vornel source."],
    ["artist-vocal-clarity", "hi-hat", "Designed for vocals; the selected source is Hi-Hat."],
    ["artist-vocal-clarity", "master", "Designed for vocals; the selected source is Master / mix bus."],
    ["artist-vocal-clarity", "vocal", "Controls mud and nasal buildup while supporting intelligibility."],
    ["artist-vocal-clarity", "unknown", "Controls mud and nasal buildup while supporting intelligibility."],
    ["engineer-mix-balance", "drums", "Broad tonal correction with conservative, mix-safe moves."],
  ])("%s on a %s source", (id, kind, text) => {
    expect(profileDescription(profileById(id), kind)).toBe(text);
  });

  it.each<[string, SourceKind, string]>([
    ["producer-stem-separation", "unknown", "Name the Vornel instance kick, bass, vocal, drums, keys, guitar, or melody."],
    ["producer-stem-separation", "bass", "Carves spectral room around the selected Vornel-labeled stem; it does not split audio."],
    ["engineer-resonance-control", "unknown", "Finds persistent and moving spectral buildups, favoring dynamic cuts."],
  ])("between runs the status of %s on a %s source reads %j", (id, kind, detail) => {
    expect(idleStatus(profileById(id), kind)).toEqual({ title: profileById(id).shortLabel, detail });
  });

  it.each([
    ["producer-rnb", { placement: "fresh", intensity: "standard" }, "Replace / Standard"],
    ["engineer-mix-balance", { placement: "blend", intensity: "bold" }, "Add / Bold"],
    ["producer-stem-separation", { placement: "blend", intensity: "gentle" }, "Source context is automatic"],
  ] as const)("the footer of %s with %j", (id, change, text) => {
    expect(footerText(profileById(id), { ...DEFAULT_OPTIONS, ...change })).toBe(text);
  });
});

describe("panel details", () => {
  it.each([
    ["ArrowRight", 0, 1],
    ["ArrowRight", 2, 0],
    ["ArrowLeft", 0, 2],
    ["ArrowDown", 1, 2],
    ["ArrowUp", 1, 0],
    ["Home", 2, 0],
    ["End", 0, 2],
    ["Enter", 1, null],
  ] as const)("%s from role %i goes to %s", (key, from, to) => {
    expect(roleKeyTarget(key, from, 3)).toBe(to);
  });

  it.each([
    ["error", "#F87171"],
    ["complete", "#39F3BC"],
    ["listening", "#00C8E8"],
    ["idle", "#00C8E8"],
  ] as const)("the status dot after %s is %s", (phase, colour) => {
    expect(dotColour(phase)).toBe(colour);
  });

  it.each([
    [72, "72 Hz"],
    [2490, "2.49 kHz"],
    [2000, "2 kHz"],
    [11559, "11.6 kHz"],
    [20000, "20 kHz"],
    [10000, "10 kHz"],
  ])("%i Hz reads %s", (hz, text) => {
    expect(frequencyText(hz)).toBe(text);
  });

  it.each([
    [-2.66, "\u22122.7 dB"],
    [1.04, "+1.0 dB"],
    [0, "0.0 dB"],
  ])("%f dB reads %s", (db, text) => {
    expect(signedDb(db)).toBe(text);
  });

  it("numbers the goal as two digits of four", () => {
    expect([0, 3].map(positionText)).toEqual(["01 / 04", "04 / 04"]);
  });
});
