// Session files: the whole local editor state (both A/B slots, the current card, the globals) as
// one JSON document, and the way back: check, migrate, and turn it into store fields. The caller
// owns the download, the file reader, the bridge writes and the histories.

import { BAND_SLOTS, clampNumber, toBool } from "../store/bands";
import { DEFAULT_CARD_COLOR, DEFAULT_MASTER_NAME, MAX_INSTANCES, normaliseCard, type InstanceCard } from "../store/instances";
import { routingFromIndex, slopeFromIndex, typeFromIndex, type SlotName } from "../store/params";
import type { PageState } from "../store/state";
import { checkImportSize, failureNotice, parseAndCheck } from "./importCheck";

export const SESSION_VERSION = 2;
export const SESSION_EXTENSION = ".veqsession";
const PLACE = "Session";
const MAX_ID_CHARS = 128;
const MAX_NAME_CHARS = 128;
const MAX_COLOR_CHARS = 64;
const MAX_BAND_TEXT_CHARS = 64;
const MAX_SPECTRUM_BINS = 4096;

export interface SessionGlobals {
  masterVolume: number;
  masterBypass: boolean;
  characterMode: number;
}

export interface SessionDocument {
  version: typeof SESSION_VERSION;
  timestamp: string;
  activeSlot: SlotName;
  slots: Record<SlotName, InstanceCard[]>;
  instances: InstanceCard[];
  activeInstanceIndex: number;
  activeInstanceId: string;
  globalSettings: SessionGlobals;
}

/** Cards as they came out of a file: checked, not yet normalised. */
export type SessionCard = Record<string, unknown>;

export interface ImportedSession {
  version: typeof SESSION_VERSION;
  timestamp?: string;
  activeSlot: SlotName;
  slots: Record<SlotName, SessionCard[]>;
  instances: SessionCard[];
  activeInstanceIndex: number | string;
  activeInstanceId?: string;
  globalSettings: SessionGlobals;
}

export type SessionRead = { ok: true; session: ImportedSession } | { ok: false; message: string };

export type SessionSource = Pick<PageState, "instancesA" | "instancesB" | "activeSlot" | "currentInstanceId" | "outputGain" | "globalBypass" | "characterMode">;

export type SessionFields = Pick<
  PageState,
  "instancesA" | "instancesB" | "activeSlot" | "currentInstanceId" | "activeInstanceIndex" | "outputGain" | "globalBypass" | "characterMode"
>;

// ---- export ----

/** Live analyser data means nothing in another session and would only bloat the file. */
function exportCard(card: InstanceCard): InstanceCard {
  const copy: Record<string, unknown> = { ...card };
  delete copy.spectrum;
  delete copy.preSpectrum;
  return copy as unknown as InstanceCard;
}

export function buildSessionDocument(state: SessionSource, now: Date): SessionDocument {
  const A = state.instancesA.map(exportCard);
  const B = state.instancesB.map(exportCard);
  const instances = state.activeSlot === "B" ? B : A;
  const found = instances.findIndex((card) => card.id === state.currentInstanceId);
  const activeInstanceIndex = found >= 0 ? found : 0;
  return {
    version: SESSION_VERSION,
    timestamp: now.toISOString(),
    activeSlot: state.activeSlot,
    slots: { A, B },
    instances,
    activeInstanceIndex,
    activeInstanceId: instances[activeInstanceIndex]?.id ?? "master",
    globalSettings: { masterVolume: state.outputGain, masterBypass: state.globalBypass, characterMode: state.characterMode },
  };
}

export const sessionText = (doc: SessionDocument): string => JSON.stringify(doc, null, 2);

/** Colons and dots are not allowed in file names everywhere. */
export const sessionFileName = (now: Date): string => `VornelEQ_Session_${now.toISOString().replace(/[:.]/g, "-")}${SESSION_EXTENSION}`;

// ---- content check ----

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function textFault(value: unknown, label: string, max: number, emptyAllowed: boolean): string | null {
  if (typeof value !== "string") return `${label} must be text`;
  if (value.length > max) return emptyAllowed ? `${label} must be at most ${max} characters` : `${label} must be between 1 and ${max} characters`;
  if (value.length === 0 && !emptyAllowed) return `${label} must be between 1 and ${max} characters`;
  return null;
}

const optionalText = (value: unknown, label: string, max: number): string | null =>
  value === undefined ? null : textFault(value, label, max, true);

/**
 * A band list as a session card or a preset carries it. `place` names the owner ("Session slot A
 * instance 2", "Preset \"Air\""). A band that is not an object has no id to name it by, so its
 * position in the list stands in.
 */
export function checkBandList(bands: unknown, place: string): string | null {
  if (!Array.isArray(bands)) return `${place} bands must be an array`;
  if (bands.length > BAND_SLOTS) return `${place} exceeds the ${BAND_SLOTS}-band limit`;
  const seen = new Set<number>();
  for (let i = 0; i < bands.length; i++) {
    const band: unknown = bands[i];
    if (!isRecord(band)) return `${place} band ${i + 1} must be an object`;
    const id = band.id;
    const bandPlace = `${place} band ${String(id)}`;
    if (typeof id !== "number" || !Number.isInteger(id) || id < 1 || id > BAND_SLOTS) return `${bandPlace} has an invalid ID`;
    if (seen.has(id)) return `${place} contains duplicate band ID ${id}`;
    seen.add(id);
    // A number is the parameter's index; applying maps it to the name.
    for (const field of ["type", "slope", "routing"]) {
      if (isFiniteNumber(band[field])) continue;
      const fault = optionalText(band[field], `${bandPlace} ${field}`, MAX_BAND_TEXT_CHARS);
      if (fault) return fault;
    }
    if (band.dynamic !== undefined) {
      if (!isRecord(band.dynamic)) return `${bandPlace} Dynamic EQ must be an object`;
      const fault = optionalText(band.dynamic.sidechainSource, `${bandPlace} sidechain source`, MAX_ID_CHARS);
      if (fault) return fault;
    }
  }
  return null;
}

const SPECTRA: [string, string][] = [
  ["spectrum", "spectrum"],
  ["preSpectrum", "pre-EQ spectrum"],
];

// Every card field may be missing: applying fills in a default for each of them.
function checkCard(card: unknown, place: string): string | null {
  if (!isRecord(card)) return `${place} must be an object`;
  const faults = [
    card.id === undefined ? null : textFault(card.id, `${place} ID`, MAX_ID_CHARS, false),
    optionalText(card.name, `${place} name`, MAX_NAME_CHARS),
    optionalText(card.hostInstanceId, `${place} host instance ID`, MAX_ID_CHARS),
    optionalText(card.color, `${place} color`, MAX_COLOR_CHARS),
    card.bands === undefined ? null : checkBandList(card.bands, place),
  ];
  const fault = faults.find((f) => f !== null);
  if (fault) return fault;
  for (const [field, label] of SPECTRA) {
    const list = card[field];
    if (list === undefined) continue;
    if (!Array.isArray(list) || list.length > MAX_SPECTRUM_BINS || !list.every(isFiniteNumber)) return `${place} ${label} is invalid`;
  }
  return null;
}

function checkCardList(list: unknown, place: string, least: 0 | 1): string | null {
  if (!Array.isArray(list)) return `${place} must be an array`;
  if (list.length < least || list.length > MAX_INSTANCES) return `${place} must contain ${least === 1 ? "1 to" : "at most"} ${MAX_INSTANCES} instances`;
  // Ids are compared as the store will hold them, trimmed; a blank one gets a default by position.
  const ids = new Set<string>();
  for (let i = 0; i < list.length; i++) {
    const fault = checkCard(list[i], `${place} instance ${i + 1}`);
    if (fault) return fault;
    const id = (list[i] as SessionCard).id;
    if (typeof id !== "string" || id.trim() === "") continue;
    if (ids.has(id.trim())) return `${place} contains duplicate instance ID "${id.trim()}"`;
    ids.add(id.trim());
  }
  return null;
}

/**
 * The content rules for both versions. `version` and `instances` are always required. The rest
 * is checked only when present: version 1 files predate the A/B slots and the globals, so
 * `slots`, `activeSlot`, `activeInstanceIndex` and `globalSettings` may be missing there and are
 * filled in by the migration; a version 2 file missing any of them fails afterwards as not a
 * session. `activeInstanceId` and `timestamp` stay optional: the index stands in for the one,
 * and the other is only informative. Returns the first fault, or null.
 */
export function checkSessionContent(value: unknown): string | null {
  if (!isRecord(value)) return "Invalid session file format";
  if (value.version !== 1 && value.version !== 2) return `Unsupported session version: ${String(value.version)}`;
  const listFault = checkCardList(value.instances, `${PLACE} active instances`, 1);
  if (listFault) return listFault;
  if (value.slots !== undefined) {
    if (!isRecord(value.slots)) return "Session slots must be an object";
    for (const slot of ["A", "B"] as const) {
      const fault = checkCardList(value.slots[slot], `${PLACE} slot ${slot}`, 0);
      if (fault) return fault;
    }
  }
  if (value.activeSlot !== undefined && value.activeSlot !== "A" && value.activeSlot !== "B") return "Session active slot must be A or B";
  const index = value.activeInstanceIndex;
  if (index !== undefined && !isFiniteNumber(index)) {
    if (typeof index !== "string") return "Session active instance index is invalid";
    const fault = textFault(index, "Session active instance index", MAX_ID_CHARS, true);
    if (fault) return fault;
  }
  const textFaults = [
    optionalText(value.activeInstanceId, "Session active instance ID", MAX_ID_CHARS),
    optionalText(value.timestamp, "Session timestamp", MAX_ID_CHARS),
  ].find((f) => f !== null);
  if (textFaults) return textFaults;
  const globals = value.globalSettings;
  if (globals !== undefined) {
    if (!isRecord(globals)) return "Session global settings must be an object";
    if (!isFiniteNumber(globals.masterVolume)) return "Session master volume is invalid";
    if (typeof globals.masterBypass !== "boolean") return "Session master bypass is invalid";
    if (!isFiniteNumber(globals.characterMode)) return "Session Character mode is invalid";
  }
  return null;
}

// ---- migration ----

/**
 * Brings a checked version 1 document up to version 2. A file from before the A/B slots has
 * one list, which becomes both slots, shown as A.
 */
export function migrateSession(doc: Record<string, unknown>): Record<string, unknown> {
  if (doc.version !== 1) return doc;
  return {
    ...doc,
    version: SESSION_VERSION,
    activeSlot: doc.activeSlot ?? "A",
    slots: doc.slots ?? { A: doc.instances, B: doc.instances },
    activeInstanceIndex: doc.activeInstanceIndex ?? 0,
    globalSettings: doc.globalSettings ?? { masterVolume: 0, masterBypass: false, characterMode: 0 },
  };
}

/** The version 2 shape: the content rules plus every field that applying needs. */
export function asImportedSession(doc: unknown): ImportedSession | null {
  if (checkSessionContent(doc) !== null) return null;
  const d = doc as Record<string, unknown>;
  const complete = d.version === SESSION_VERSION && isRecord(d.slots) && d.activeSlot !== undefined && d.activeInstanceIndex !== undefined && d.globalSettings !== undefined;
  return complete ? (d as unknown as ImportedSession) : null;
}

/** The text and size of a chosen file, to the session to apply or the notice to show. */
export function readSessionFile(text: string, size: number): SessionRead {
  const fail = (message: string): SessionRead => ({ ok: false, message: failureNotice("Session import failed: ", message) });
  const sizeFault = checkImportSize(size, PLACE);
  if (sizeFault) return fail(sizeFault);
  const parsed = parseAndCheck(text, PLACE, () => "Failed to parse session file");
  if (!parsed.ok) return fail(parsed.message);
  const fault = checkSessionContent(parsed.value);
  if (fault) return fail(fault);
  const session = asImportedSession(migrateSession(parsed.value as Record<string, unknown>));
  return session ? { ok: true, session } : fail("That file is not a valid VornelEQ session");
}

// ---- applying ----

/** Band lists from a file with any index numbers for type, slope and routing turned into names. */
export function bandsWithNames(bands: unknown): unknown {
  if (!Array.isArray(bands)) return bands;
  return bands.map((band: unknown) => {
    if (!isRecord(band)) return band;
    const named: Record<string, unknown> = { ...band };
    if (typeof band.type === "number") named.type = typeFromIndex(band.type);
    if (typeof band.slope === "number") named.slope = slopeFromIndex(band.slope);
    if (typeof band.routing === "number") named.routing = routingFromIndex(band.routing);
    return named;
  });
}

/**
 * Positions count from 1, as the user sees the cards: the second card is "Instance 2". The
 * mixer index is the native slot number, which counts from 0 (the master sits at 0), so its
 * default is the card's index.
 */
function importCard(raw: SessionCard, index: number, globals: SessionGlobals): InstanceCard {
  const position = index + 1;
  const first = index === 0;
  const card = normaliseCard({ ...raw, bands: bandsWithNames(raw.bands) }, {
    id: first ? "master" : `imported_${position}`,
    name: first ? DEFAULT_MASTER_NAME : `Instance ${position}`,
    color: DEFAULT_CARD_COLOR,
  });
  const globalMode = Math.round(clampNumber(globals.characterMode, 0, 2, 0));
  return {
    ...card,
    bypassed: toBool(raw.bypassed, globals.masterBypass),
    outputGain: clampNumber(raw.outputGain, -24, 24, first ? clampNumber(globals.masterVolume, -24, 24, 0) : 0),
    characterMode: Math.round(clampNumber(raw.characterMode, 0, 2, globalMode)),
    mixerIndex: Math.round(clampNumber(raw.mixerIndex, 0, 4095, index)),
  };
}

function importCards(raw: SessionCard[], globals: SessionGlobals): InstanceCard[] {
  const source = raw.length > 0 ? raw.slice(0, MAX_INSTANCES) : [{}];
  return source.map((card, index) => importCard(card, index, globals));
}

function currentIndex(list: InstanceCard[], session: ImportedSession): number {
  const byId = (id: unknown): number => (typeof id === "string" && id.trim() !== "" ? list.findIndex((card) => card.id === id.trim()) : -1);
  const named = byId(session.activeInstanceId);
  if (named >= 0) return named;
  const at = session.activeInstanceIndex;
  if (typeof at === "string") return Math.max(0, byId(at));
  return Number.isInteger(at) && at >= 0 && at < list.length ? at : 0;
}

/** The store fields an applied session sets; the current card's controls become the globals. */
export function sessionToState(session: ImportedSession): SessionFields {
  const instancesA = importCards(session.slots.A, session.globalSettings);
  const instancesB = importCards(session.slots.B, session.globalSettings);
  const list = session.activeSlot === "B" ? instancesB : instancesA;
  const activeInstanceIndex = currentIndex(list, session);
  const card = list[activeInstanceIndex];
  return {
    instancesA,
    instancesB,
    activeSlot: session.activeSlot,
    currentInstanceId: card.id,
    activeInstanceIndex,
    outputGain: card.outputGain,
    globalBypass: card.bypassed,
    characterMode: card.characterMode,
  };
}
