import { describe, expect, it } from "vitest";
import { normaliseBandList } from "../store/bands";
import {
  bankDocument,
  bankFileName,
  presetDocument,
  presetFileName,
  presetFileText,
  presetImportedNotice,
  readPresetFile,
  type FilePreset,
} from "./files";

type Doc = Record<string, any>;

const band = (id: number, extra: Doc = {}): Doc => ({ id, type: "Peak", freq: 2000, gain: -2, q: 1.5, ...extra });
const bytes = (text: string): number => new TextEncoder().encode(text).length;
const read = (doc: unknown) => {
  const text = JSON.stringify(doc);
  return readPresetFile(text, bytes(text));
};
const single = (fields: Doc = {}): Doc => ({ format: "VornelEQ_Preset", version: 1, name: "Air", bands: [band(1)], ...fields });
const bank = (presets: unknown): Doc => ({ format: "VornelEQ_PresetBank", version: 1, presets });
const namedBank = (n: number): Doc => bank(Object.fromEntries(Array.from({ length: n }, (_, i) => [`P${i + 1}`, [band(1)]])));

const parseReason = (text: string): string => {
  try {
    JSON.parse(text);
  } catch (error) {
    return (error as Error).message;
  }
  return "";
};

describe("preset file names", () => {
  it.each([
    ["Warm Vocal", "VornelEQ_Warm_Vocal.vorneleq"],
    ["Kick/Snare v2.1", "VornelEQ_Kick_Snare_v2_1.vorneleq"],
    ["Lead [Vocals]", "VornelEQ_Lead__Vocals_.vorneleq"],
    ["Café", "VornelEQ_Café.vorneleq"],
    ["a🎵b", "VornelEQ_a_b.vorneleq"],
  ])("%s", (name, fileName) => {
    expect(presetFileName(name)).toBe(fileName);
  });

  it("names a bank after the time in milliseconds", () => {
    expect(bankFileName(1709647629123)).toBe("VornelEQ_PresetBank_1709647629123.vorneleq");
  });
});

describe("preset export", () => {
  it("writes a single preset indented by two spaces", () => {
    const bands = normaliseBandList([band(2)]);
    const text = presetFileText(presetDocument("Air", bands));
    expect(text.startsWith('{\n  "format": "VornelEQ_Preset",\n  "version": 1,\n  "name": "Air",\n  "bands": [\n    {\n      "id": 2,')).toBe(true);
  });

  it("writes a bank as names to band lists, and reads it back unchanged", () => {
    const presets: FilePreset[] = [
      { name: "Air", bands: normaliseBandList([band(3, { type: "High Shelf", gain: 2 })]) },
      { name: "Mud Cut", bands: normaliseBandList([band(1, { type: "Low Cut", freq: 80 }), band(4, { gain: -4, freq: 300 })]) },
    ];
    const doc = bankDocument(presets);
    expect(doc).toEqual({ format: "VornelEQ_PresetBank", version: 1, presets: { Air: presets[0].bands, "Mud Cut": presets[1].bands } });
    const text = presetFileText(doc);
    expect(readPresetFile(text, bytes(text))).toEqual({ ok: true, single: false, presets });
  });
});

describe("preset import refusals", () => {
  it.each<[string, unknown, string]>([
    ["a list", [single()], "Preset import failed: Failed to parse preset file: Invalid preset file format"],
    ["version 2", single({ version: 2 }), "Preset import failed: Failed to parse preset file: Unsupported preset version: 2"],
    ["no version, before the format is looked at", { format: "Other" }, "Preset import failed: Failed to parse preset file: Unsupported preset version: undefined"],
    ["an unknown format", single({ format: "OtherEQ_Preset" }), "Preset import failed: Failed to parse preset file: Unknown preset format: OtherEQ_Preset"],
    ["no format", single({ format: undefined }), "Preset import failed: Failed to parse preset file: Unknown preset format: undefined"],
    ["an empty name", single({ name: "" }), "Preset import failed: Failed to parse preset file: Preset name must be between 1 and 128 characters"],
    ["a blank name", single({ name: "   " }), "Preset import failed: Failed to parse preset file: Preset name must be between 1 and 128 characters"],
    ["a 129-character name", single({ name: "n".repeat(129) }), "Preset import failed: Failed to parse preset file: Preset name must be between 1 and 128 characters"],
    ["a numeric name", single({ name: 5 }), "Preset import failed: Failed to parse preset file: Preset name must be text"],
    ["no bands", single({ bands: undefined }), 'Preset import failed: Failed to parse preset file: Preset "Air" bands must be an array'],
    ["13 bands", single({ bands: Array.from({ length: 13 }, (_, i) => band((i % 12) + 1)) }), 'Preset import failed: Failed to parse preset file: Preset "Air" exceeds the 12-band limit'],
    ["band id 0", single({ bands: [band(0)] }), 'Preset import failed: Failed to parse preset file: Preset "Air" band 0 has an invalid ID'],
    ["a duplicate band id", single({ bands: [band(5), band(5)] }), 'Preset import failed: Failed to parse preset file: Preset "Air" contains duplicate band ID 5'],
    ["a bank without presets", bank(undefined), "Preset import failed: Failed to parse preset file: Invalid preset bank data: missing presets"],
    ["a bank whose presets are a list", bank([]), "Preset import failed: Failed to parse preset file: Invalid preset bank data: missing presets"],
    ["an empty bank", bank({}), "Preset import failed: Failed to parse preset file: Preset bank must contain 1 to 256 presets"],
    ["a bank of 257 presets", namedBank(257), "Preset import failed: Failed to parse preset file: Preset bank must contain 1 to 256 presets"],
    ["a bank with names equal once trimmed", bank({ Air: [], " Air ": [] }), 'Preset import failed: Failed to parse preset file: Preset bank contains duplicate name "Air"'],
    ["a bank with a blank name", bank({ Air: [], " ": [] }), "Preset import failed: Failed to parse preset file: Preset name must be between 1 and 128 characters"],
    ["a bank entry with a bad band", bank({ Air: [], Lead: [band(2), band(2)] }), 'Preset import failed: Failed to parse preset file: Preset "Lead" contains duplicate band ID 2'],
    ["a bank entry that is no list", bank({ Lead: { id: 1 } }), 'Preset import failed: Failed to parse preset file: Preset "Lead" bands must be an array'],
  ])("%s", (_case, doc, message) => {
    expect(read(doc)).toEqual({ ok: false, message });
  });

  it.each([
    ["2 MiB + 1 byte", "{}", 2 * 1024 * 1024 + 1, "Preset import failed: Failed to parse preset file: Preset file exceeds the 2 MB import limit"],
    ["a __proto__ key", '{"format": "VornelEQ_Preset", "__proto__": {"version": 1}}', 60, "Preset import failed: Failed to parse preset file: Preset contains a reserved key"],
    ["a non-finite number", '{"format": "VornelEQ_Preset", "version": 1e999}', 48, "Preset import failed: Failed to parse preset file: Preset contains a non-finite number"],
    ["a syntax error", '{"format": ', 11, `Preset import failed: Failed to parse preset file: ${parseReason('{"format": ')}`],
  ])("refuses %s before looking at the content", (_case, text, size, message) => {
    expect(readPresetFile(text, size)).toEqual({ ok: false, message });
  });
});

describe("preset import", () => {
  it("normalises the bands of a single preset, naming index numbers and turning solo off", () => {
    const result = read(single({ name: "  Air  ", bands: [band(6, { solo: true, gain: 45 }), band(2, { type: 4, gain: 6 })] }));
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.single).toBe(true);
    expect(result.presets.map((p) => p.name)).toEqual(["Air"]);
    expect(result.presets[0].bands.map((b) => [b.id, b.type, b.gain, b.solo])).toEqual([
      [2, "Hi Cut", 0, false],
      [6, "Peak", 30, false],
    ]);
  });

  it("accepts a bank of 256 presets and 128-character names", () => {
    const result = read(namedBank(256));
    expect(result.ok && result.presets.length).toBe(256);
    expect(read(single({ name: "n".repeat(128) })).ok).toBe(true);
  });

  it.each<[string, FilePreset[], boolean, string]>([
    ["a single preset", [{ name: "Air", bands: [] }], true, "Preset imported: Air"],
    ["a bank of one", [{ name: "Air", bands: [] }], false, "1 preset imported"],
    ["a bank of three", ["A", "B", "C"].map((name) => ({ name, bands: [] })), false, "3 presets imported"],
  ])("notice for %s", (_case, presets, isSingle, notice) => {
    expect(presetImportedNotice(presets, isSingle)).toBe(notice);
  });
});
