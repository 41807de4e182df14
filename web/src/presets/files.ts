// Preset files: one preset or the whole user bank as JSON, and reading either back. The caller
// owns the download, the file reader and adding the presets to the workspace.

import { normaliseBandList, type Band } from "../store/bands";
import { checkImportSize, failureNotice, parseAndCheck } from "../workspaces/importCheck";
import { bandsWithNames, checkBandList } from "../workspaces/sessionFile";

export const PRESET_FORMAT = "VornelEQ_Preset";
export const BANK_FORMAT = "VornelEQ_PresetBank";
export const PRESET_FILE_VERSION = 1;
export const PRESET_EXTENSION = ".vorneleq";
export const MAX_BANK_PRESETS = 256;
const MAX_PRESET_NAME_CHARS = 128;
const PLACE = "Preset";

export interface PresetDocument {
  format: typeof PRESET_FORMAT;
  version: typeof PRESET_FILE_VERSION;
  name: string;
  bands: Band[];
}

export interface BankDocument {
  format: typeof BANK_FORMAT;
  version: typeof PRESET_FILE_VERSION;
  presets: Record<string, Band[]>;
}

export interface FilePreset {
  name: string;
  bands: Band[];
}

export type PresetRead = { ok: true; presets: FilePreset[]; single: boolean } | { ok: false; message: string };

// ---- export ----

export const presetDocument = (name: string, bands: Band[]): PresetDocument => ({ format: PRESET_FORMAT, version: PRESET_FILE_VERSION, name, bands });

export function bankDocument(presets: FilePreset[]): BankDocument {
  // fromEntries defines own properties, so even an odd name cannot reach a prototype.
  return { format: BANK_FORMAT, version: PRESET_FILE_VERSION, presets: Object.fromEntries(presets.map((p) => [p.name, p.bands])) };
}

export const presetFileText = (doc: PresetDocument | BankDocument): string => JSON.stringify(doc, null, 2);

/** Anything but letters and digits could be a path separator or a reserved character somewhere. */
export const presetFileName = (name: string): string => `VornelEQ_${name.replace(/[^\p{L}\p{Nd}]/gu, "_")}${PRESET_EXTENSION}`;

export const bankFileName = (nowMs: number): string => `VornelEQ_PresetBank_${Math.floor(nowMs)}${PRESET_EXTENSION}`;

// ---- import ----

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** Names are kept trimmed, so "Air" and "Air " are one preset, not two that look alike. */
function nameFault(name: unknown): string | null {
  if (typeof name !== "string") return "Preset name must be text";
  const length = name.trim().length;
  return length < 1 || length > MAX_PRESET_NAME_CHARS ? `Preset name must be between 1 and ${MAX_PRESET_NAME_CHARS} characters` : null;
}

const quoted = (name: string): string => `"${name}"`;

// Solo is a listening aid of the moment, not part of a sound.
const presetBands = (bands: unknown): Band[] => normaliseBandList(bandsWithNames(bands)).map((band) => ({ ...band, solo: false }));

function readPresetContent(doc: unknown): PresetRead | string {
  if (!isRecord(doc)) return "Invalid preset file format";
  if (doc.version !== PRESET_FILE_VERSION) return `Unsupported preset version: ${String(doc.version)}`;
  if (doc.format === PRESET_FORMAT) {
    const fault = nameFault(doc.name) ?? checkBandList(doc.bands, `${PLACE} ${quoted(String(doc.name).trim())}`);
    if (fault) return fault;
    return { ok: true, single: true, presets: [{ name: (doc.name as string).trim(), bands: presetBands(doc.bands) }] };
  }
  if (doc.format === BANK_FORMAT) {
    if (!isRecord(doc.presets)) return "Invalid preset bank data: missing presets";
    const entries = Object.entries(doc.presets);
    if (entries.length < 1 || entries.length > MAX_BANK_PRESETS) return `Preset bank must contain 1 to ${MAX_BANK_PRESETS} presets`;
    const seen = new Set<string>();
    const presets: FilePreset[] = [];
    for (const [rawName, bands] of entries) {
      const name = rawName.trim();
      const fault = nameFault(rawName) ?? (seen.has(name) ? `Preset bank contains duplicate name ${quoted(name)}` : null) ?? checkBandList(bands, `${PLACE} ${quoted(name)}`);
      if (fault) return fault;
      seen.add(name);
      presets.push({ name, bands: presetBands(bands) });
    }
    return { ok: true, single: false, presets };
  }
  return `Unknown preset format: ${String(doc.format)}`;
}

/**
 * The text and size of a chosen file, to its presets or the notice to show. Every refusal of the
 * file's content, the size and structure included, reads as a failure to parse it; only a file
 * that could not be read at all (the caller's `PRESET_READ_FAILURE`) is told apart.
 */
export function readPresetFile(text: string, size: number): PresetRead {
  const fail = (reason: string): PresetRead => ({ ok: false, message: failureNotice("Preset import failed: ", `Failed to parse preset file: ${reason}`) });
  const sizeFault = checkImportSize(size, PLACE);
  if (sizeFault) return fail(sizeFault);
  const parsed = parseAndCheck(text, PLACE, (reason) => reason);
  if (!parsed.ok) return fail(parsed.message);
  const result = readPresetContent(parsed.value);
  return typeof result === "string" ? fail(result) : result;
}

export const PRESET_READ_FAILURE = "Preset import failed: Failed to read file";

export function presetImportedNotice(presets: FilePreset[], single: boolean): string {
  if (single && presets.length === 1) return `Preset imported: ${presets[0].name}`;
  return `${presets.length} preset${presets.length === 1 ? "" : "s"} imported`;
}
