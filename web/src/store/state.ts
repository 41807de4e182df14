// The page's single store as plain data, and the pure steps that move it. Nothing here touches
// the DOM, the bridge or a clock: callers pass `now` and carry out the returned writes.

import {
  BAND_SLOTS,
  applyBandChange,
  isLiveBand,
  matchesParkedPattern,
  normaliseBand,
  parkedBand,
  clampNumber,
  type Band,
  type BandChange,
} from "./bands";
import {
  bandChangeWrites,
  bandFromParams,
  bandToParams,
  boolParam,
  characterFromValue,
  fftFromIndex,
  fftIndex,
  parkedParams,
  parseBandParamId,
  slotFromIndex,
  slotIndex,
  typeFromIndex,
  slopeFromIndex,
  routingFromIndex,
  type FftResolution,
  type ParamMap,
  type SlotName,
  type Write,
} from "./params";
import {
  MASTER_CARD_COLOR,
  MAX_INSTANCES,
  DEFAULT_MASTER_NAME,
  initialMasterCard,
  localCardDefaults,
  normaliseCard,
  normaliseCardList,
  type InstanceCard,
} from "./instances";

export const ECHO_WINDOW_MS = 1500;
export const AB_STATE_MAX_CHARS = 2 * 1024 * 1024;
export const CHARACTER_MODES = ["Pure", "Color", "Tube"] as const;

export type EditorSize = "compact" | "comfortable" | "large" | "full";
export type AnalyzerResponseMode = "smooth" | "precise";
export type BandSoloMode = "isolate" | "context";

export interface PageSettings {
  fftResolution: FftResolution;
  ecoMode: boolean;
  showFps: boolean;
  analyzerResponseMode: AnalyzerResponseMode;
  editorSize: EditorSize;
  meterHidden: boolean;
  bandSoloMode: BandSoloMode;
  targetLocked: boolean;
}

export const DEFAULT_SETTINGS: PageSettings = {
  fftResolution: "8192",
  ecoMode: false,
  showFps: false,
  analyzerResponseMode: "smooth",
  editorSize: "comfortable",
  meterHidden: false,
  bandSoloMode: "isolate",
  targetLocked: false,
};

export interface HistoryEntry {
  label: string;
  instances: InstanceCard[];
}

export interface SlotHistory {
  entries: HistoryEntry[];
  index: number;
}

export type EngineStats = Record<string, unknown> & { registrySize: number; editorFocused: boolean };

export interface PageState {
  instancesA: InstanceCard[];
  instancesB: InstanceCard[];
  /** The slot the page shows. */
  activeSlot: SlotName;
  /** The slot the native side has live ("active_slot"). */
  nativeSlot: SlotName;
  currentInstanceId: string;
  /** Mirrors the native "active_instance_id". */
  activeInstanceIndex: number;
  selectedBandId: number;
  peers: InstanceCard[];
  globalBypass: boolean;
  outputGain: number;
  gainScale: number;
  characterMode: number;
  phaseInvert: boolean;
  settings: PageSettings;
  history: Record<SlotName, SlotHistory>;
  presetName: string;
  /** What the native side last reported (or the page last asked for), per band slot 1-12. */
  shadowBands: Band[];
  /** The last value received per parameter id: the echo table. */
  lastReceived: Record<string, number>;
  /** Per band slot: until when native reports only update the shadow. */
  echoUntil: Record<number, number>;
  /** Per global parameter id: the values the page sent inside the echo window, oldest first. */
  sentGlobals: Record<string, { value: number; at: number }[]>;
  /** Per band slot: when an edit was made that a coming snapshot must not undo. */
  protectedEditAt: Record<number, number>;
  hydrated: boolean;
  interactionPending: boolean;
  lastFullStateSignature: string;
  lastLocalInstancesSignature: string;
  trackName: string;
  lastTrackInfo: [string, string] | null;
  hostWindowFocused: boolean;
}

export function initialState(settings: Partial<PageSettings> = {}, extra: Partial<PageState> = {}): PageState {
  const master = initialMasterCard();
  const entry: HistoryEntry = { label: "Initial state", instances: [master] };
  return {
    instancesA: [master],
    instancesB: [master],
    activeSlot: "A",
    nativeSlot: "A",
    currentInstanceId: "master",
    activeInstanceIndex: 0,
    selectedBandId: 3,
    peers: [],
    globalBypass: false,
    outputGain: 0,
    gainScale: 100,
    characterMode: 0,
    phaseInvert: false,
    settings: { ...DEFAULT_SETTINGS, ...settings },
    history: { A: { entries: [entry], index: 0 }, B: { entries: [entry], index: 0 } },
    presetName: "Default Setting",
    shadowBands: Array.from({ length: BAND_SLOTS }, (_, i) => parkedBand(i + 1)),
    lastReceived: {},
    echoUntil: {},
    sentGlobals: {},
    protectedEditAt: {},
    hydrated: false,
    interactionPending: false,
    lastFullStateSignature: "",
    lastLocalInstancesSignature: "",
    trackName: "",
    lastTrackInfo: null,
    hostWindowFocused: false,
    ...extra,
  };
}

// ---------------------------------------------------------------------------------------------
// Reading the store

export const slotList = (s: PageState, slot: SlotName): InstanceCard[] => (slot === "B" ? s.instancesB : s.instancesA);

function withSlotList(s: PageState, slot: SlotName, list: InstanceCard[]): PageState {
  return slot === "B" ? { ...s, instancesB: list } : { ...s, instancesA: list };
}

export function isCurrentPeer(s: PageState): boolean {
  if (/^remote_/i.test(s.currentInstanceId)) return true;
  return s.peers.some((p) => p.id === s.currentInstanceId) && !slotList(s, s.activeSlot).some((c) => c.id === s.currentInstanceId);
}

export function currentCardIndex(s: PageState): number {
  const list = slotList(s, s.activeSlot);
  const i = list.findIndex((c) => c.id === s.currentInstanceId);
  return i < 0 ? Math.min(Math.max(0, s.activeInstanceIndex), list.length - 1) : i;
}

export function currentCard(s: PageState): InstanceCard | undefined {
  if (isCurrentPeer(s)) return s.peers.find((p) => p.id === s.currentInstanceId);
  return slotList(s, s.activeSlot)[currentCardIndex(s)];
}

export const liveBands = (bands: Band[]): Band[] => bands.filter(isLiveBand);

function inEcho(s: PageState, slot: number, now: number): boolean {
  return (s.echoUntil[slot] ?? -Infinity) > now;
}

function replaceBand(bands: Band[], band: Band): Band[] {
  const rest = bands.filter((b) => b.id !== band.id);
  return isLiveBand(band) ? [...rest, band].sort((a, b) => a.id - b.id) : rest;
}

function updateCardAt(list: InstanceCard[], index: number, update: (c: InstanceCard) => InstanceCard): InstanceCard[] {
  if (index < 0 || index >= list.length) return list;
  const next = list.slice();
  next[index] = update(list[index]);
  return next;
}

/**
 * The output polarity is one for the whole plug-in: the store's value and every local card of
 * both slots carry it (so history snapshots hold it). Unchanged lists are kept as they are.
 */
export function withPhaseInvert(s: PageState, on: boolean): PageState {
  const stamp = (list: InstanceCard[]) => (list.every((c) => c.phaseInvert === on) ? list : list.map((c) => (c.phaseInvert === on ? c : { ...c, phaseInvert: on })));
  const instancesA = stamp(s.instancesA);
  const instancesB = stamp(s.instancesB);
  if (s.phaseInvert === on && instancesA === s.instancesA && instancesB === s.instancesB) return s;
  return { ...s, phaseInvert: on, instancesA, instancesB };
}

// ---------------------------------------------------------------------------------------------
// Full state

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

export interface AbState {
  instancesA: InstanceCard[];
  instancesB: InstanceCard[];
  activeSlot?: SlotName;
}

/** The A/B JSON if it is one the page can trust, else null (and the current lists stay). */
export function parseAbState(raw: unknown): AbState | null {
  if (typeof raw !== "string" || raw === "" || raw.length > AB_STATE_MAX_CHARS) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isObject(parsed) || parsed.version !== 1 || !Array.isArray(parsed.instancesA) || !Array.isArray(parsed.instancesB)) return null;
  return {
    instancesA: normaliseCardList(parsed.instancesA),
    instancesB: normaliseCardList(parsed.instancesB),
    activeSlot: parsed.activeSlot === "B" ? "B" : parsed.activeSlot === "A" ? "A" : undefined,
  };
}

const f3 = (v: number) => v.toFixed(3);
const f2 = (v: number) => v.toFixed(2);

function bandSignature(b: Band): string {
  const d = b.dynamic;
  return [b.id, f3(b.freq), f3(b.gain), f3(b.q), b.type, b.slope, b.bypass, b.solo, b.routing, d.enabled, d.auto, f2(d.threshold), f2(d.range), f2(d.attack), f2(d.release), d.sidechainSource].join(",");
}

export interface FullStateResult {
  state: PageState;
  /** Live band count to acknowledge, or null when nothing was applied. */
  acknowledge: number | null;
  firstHydration: boolean;
}

export function applyFullState(s: PageState, data: unknown, now: number): FullStateResult {
  const unchanged = { state: s, acknowledge: null, firstHydration: false };
  const source = isObject(data) && isObject(data.params) ? data.params : data;
  if (!isObject(source)) return unchanged;
  const params: Record<string, unknown> = { ...source };
  const sidechains: Record<string, unknown> = isObject(source.sidechainSources) ? { ...source.sidechainSources } : {};

  // A snapshot taken before a fresh edit reached the native side must not undo it.
  for (const [key, at] of Object.entries(s.protectedEditAt)) {
    const slot = Number(key);
    if (now - at >= ECHO_WINDOW_MS) continue;
    const desired = s.shadowBands[slot - 1];
    Object.assign(params, bandToParams(desired));
    sidechains[`band${slot}`] = desired.dynamic.sidechainSource;
  }

  const firstHydration = !s.hydrated;
  let next: PageState = { ...s, hydrated: true, protectedEditAt: {} };

  const lastReceived = { ...s.lastReceived };
  for (const [id, v] of Object.entries(params)) if (num(v) !== undefined) lastReceived[id] = v as number;
  next.lastReceived = lastReceived;

  const rawAb = isObject(data) ? data.abStateJson : undefined;
  const ab = parseAbState(rawAb);

  const globalBypass = num(params.global_bypass) !== undefined ? (params.global_bypass as number) > 0.5 : s.globalBypass;
  const outputGain = clampNumber(params.master_out, -24, 24, s.outputGain);
  const gainScale = clampNumber(params.gain_scale, 0, 200, s.gainScale);
  const characterMode = characterFromValue(params.character_mode, s.characterMode);
  const phaseInvert = num(params.global_phase_invert) !== undefined ? (params.global_phase_invert as number) > 0.5 : s.phaseInvert;
  const nativeSlot = num(params.active_slot) !== undefined ? slotFromIndex(params.active_slot) : s.nativeSlot;
  const count = num(params.instance_count) !== undefined ? Math.min(MAX_INSTANCES, Math.max(1, Math.round(params.instance_count as number))) : slotList(s, nativeSlot).length;
  const activeIndex = num(params.active_instance_id) !== undefined ? Math.min(count - 1, Math.max(0, Math.round(params.active_instance_id as number))) : s.activeInstanceIndex;
  const fftResolution = num(params.ui_fft_resolution) !== undefined ? fftFromIndex(params.ui_fft_resolution) : s.settings.fftResolution;
  const ecoMode = num(params.ui_eco_mode) !== undefined ? (params.ui_eco_mode as number) > 0.5 : s.settings.ecoMode;
  const showFps = num(params.ui_show_fps) !== undefined ? (params.ui_show_fps as number) > 0.5 : s.settings.showFps;

  const shadowBands: Band[] = [];
  for (let n = 1; n <= BAND_SLOTS; n++) {
    const band = bandFromParams(params, n, s.shadowBands[n - 1] ?? parkedBand(n), sidechains[`band${n}`]);
    shadowBands.push({ ...band, isActive: !matchesParkedPattern(band) });
  }
  next.shadowBands = shadowBands;
  const live = liveBands(shadowBands);

  const signature = [
    nativeSlot,
    globalBypass,
    f3(outputGain),
    f3(gainScale),
    characterMode,
    phaseInvert,
    count,
    activeIndex,
    fftResolution,
    ecoMode,
    showFps,
    typeof rawAb === "string" ? rawAb : "",
    ...live.map(bandSignature),
  ].join("|");
  if (signature === s.lastFullStateSignature) return { state: next, acknowledge: null, firstHydration };

  const peer = isCurrentPeer(s);
  next = {
    ...next,
    lastFullStateSignature: signature,
    globalBypass,
    outputGain,
    gainScale,
    characterMode,
    phaseInvert,
    nativeSlot,
    activeInstanceIndex: activeIndex,
    activeSlot: peer ? s.activeSlot : nativeSlot,
    settings: { ...s.settings, fftResolution, ecoMode, showFps },
  };

  const rebuild = (slot: SlotName): InstanceCard[] => {
    const fromAb = ab ? (slot === "B" ? ab.instancesB : ab.instancesA) : [];
    let list = fromAb.length > 0 ? fromAb : slotList(s, slot);
    list = list.slice(0, MAX_INSTANCES).map((c, i) => normaliseCard(c, localCardDefaults(i)));
    if (list.length === 0) list = [initialMasterCard()];
    if (slot === nativeSlot) {
      const at = Math.min(activeIndex, list.length - 1);
      list = updateCardAt(list, at, (c) => ({ ...c, bands: live, outputGain, gainScale, characterMode, bypassed: globalBypass }));
    }
    return list;
  };
  next.instancesA = rebuild("A");
  next.instancesB = rebuild("B");
  next = withPhaseInvert(next, phaseInvert);
  if (!peer) {
    const list = slotList(next, next.activeSlot);
    next.currentInstanceId = list[Math.min(activeIndex, list.length - 1)].id;
  }

  if (firstHydration) {
    next.history = {
      A: { entries: [{ label: "Native state", instances: next.instancesA }], index: 0 },
      B: { entries: [{ label: "Native state", instances: next.instancesB }], index: 0 },
    };
  }
  return { state: followSelection(s, next, firstHydration), acknowledge: live.length, firstHydration };
}

/**
 * The selected band stays selected when the shown instance or slot changes and has a band with
 * that id; otherwise the first band is. Only such switches (and the first hydration) move it, so
 * a band the user deselected stays deselected through routine state refreshes.
 */
export function followSelection(before: PageState, after: PageState, force = false): PageState {
  if (!force && before.currentInstanceId === after.currentInstanceId && before.activeSlot === after.activeSlot) return after;
  const bands = liveBands(currentCard(after)?.bands ?? []);
  if (bands.length === 0 || bands.some((b) => b.id === after.selectedBandId)) return after;
  const first = bands.reduce((a, b) => (b.id < a.id ? b : a));
  return { ...after, selectedBandId: first.id };
}

// ---------------------------------------------------------------------------------------------
// Single parameter updates from the native side

function setActiveCardOfNativeSlot(s: PageState, update: (c: InstanceCard) => InstanceCard): PageState {
  const list = slotList(s, s.nativeSlot);
  return withSlotList(s, s.nativeSlot, updateCardAt(list, Math.min(s.activeInstanceIndex, list.length - 1), update));
}

// How far the native side's value may lie from the page's for the same write: its grid.
const SENT_TOLERANCE: Record<string, number> = { master_out: 0.006, gain_scale: 0.051 };

/**
 * A report of a value the page itself sent earlier in the echo window, when it has sent another
 * since: the native side reported it between two of the page's writes and it arrived after the
 * second. Taking it would show a value the host no longer holds (arrow keys in quick succession).
 */
function isStaleOwnEcho(s: PageState, id: string, v: number, now: number): boolean {
  const recent = (s.sentGlobals[id] ?? []).filter((e) => now - e.at < ECHO_WINDOW_MS);
  if (recent.length < 2) return false;
  const tolerance = SENT_TOLERANCE[id] ?? 0.0001;
  if (Math.abs(recent[recent.length - 1].value - v) <= tolerance) return false;
  return recent.slice(0, -1).some((e) => Math.abs(e.value - v) <= tolerance);
}

export function applyParameterUpdate(s: PageState, id: string, value: unknown, now: number): PageState {
  if (typeof id !== "string" || num(value) === undefined) return s;
  const v = value as number;
  if (isStaleOwnEcho(s, id, v, now)) return s;
  if (s.lastReceived[id] === v) return s;
  let next: PageState = { ...s, lastReceived: { ...s.lastReceived, [id]: v } };
  const peer = isCurrentPeer(s);

  switch (id) {
    case "ui_window_focus":
      return { ...next, hostWindowFocused: v === 1 };
    case "global_bypass":
      next.globalBypass = v > 0.5;
      return setActiveCardOfNativeSlot(next, (c) => ({ ...c, bypassed: v > 0.5 }));
    case "master_out":
      next.outputGain = clampNumber(v, -24, 24, next.outputGain);
      return setActiveCardOfNativeSlot(next, (c) => ({ ...c, outputGain: next.outputGain }));
    case "character_mode":
      next.characterMode = characterFromValue(v, next.characterMode);
      return setActiveCardOfNativeSlot(next, (c) => ({ ...c, characterMode: next.characterMode }));
    case "gain_scale":
      next.gainScale = clampNumber(v, 0, 200, next.gainScale);
      return setActiveCardOfNativeSlot(next, (c) => ({ ...c, gainScale: next.gainScale }));
    case "global_phase_invert":
      return withPhaseInvert(next, v > 0.5);
    case "active_slot":
      next.nativeSlot = slotFromIndex(v);
      if (!peer) {
        next.activeSlot = next.nativeSlot;
        const list = slotList(next, next.activeSlot);
        next.currentInstanceId = list[Math.min(next.activeInstanceIndex, list.length - 1)].id;
      }
      return followSelection(s, next);
    case "active_instance_id": {
      const list = slotList(next, next.nativeSlot);
      next.activeInstanceIndex = Math.min(list.length - 1, Math.max(0, Math.round(v)));
      if (!peer) next.currentInstanceId = list[next.activeInstanceIndex].id;
      return followSelection(s, next);
    }
    case "instance_count":
      return next;
    case "ui_fft_resolution":
      return { ...next, settings: { ...next.settings, fftResolution: fftFromIndex(v) } };
    case "ui_eco_mode":
      return { ...next, settings: { ...next.settings, ecoMode: v > 0.5 } };
    case "ui_show_fps":
      return { ...next, settings: { ...next.settings, showFps: v > 0.5 } };
  }

  const parsed = parseBandParamId(id);
  if (!parsed) return next;
  const { slot, suffix } = parsed;
  const old = s.shadowBands[slot - 1];
  const field = suffix.slice(1);
  const raw: Record<string, unknown> = { ...old, dynamic: { ...old.dynamic } };
  const dyn = raw.dynamic as Record<string, unknown>;
  const dynamicKey: Record<string, string> = {
    dynamic_enabled: "enabled",
    dynamic_auto: "auto",
    dynamic_threshold: "threshold",
    dynamic_range: "range",
    dynamic_attack: "attack",
    dynamic_release: "release",
  };
  const mapped =
    field === "type" ? typeFromIndex(v)
    : field === "slope" ? slopeFromIndex(v)
    : field === "routing" ? routingFromIndex(v)
    : field === "bypass" || field === "solo" || field === "dynamic_enabled" || field === "dynamic_auto" ? v > 0.5
    : v;
  if (field in dynamicKey) dyn[dynamicKey[field]] = mapped;
  else raw[field] = mapped;
  const parsedBand = normaliseBand(raw);
  const band = { ...parsedBand, isActive: !matchesParkedPattern(parsedBand) };
  const shadowBands = s.shadowBands.slice();
  shadowBands[slot - 1] = band;
  next.shadowBands = shadowBands;
  if (inEcho(s, slot, now)) return next;

  next = setActiveCardOfNativeSlot(next, (c) => ({ ...c, bands: replaceBand(c.bands, band) }));
  // The shown card may be another one (a different slot on screen); it follows the same field.
  if (!peer && (next.activeSlot !== next.nativeSlot || currentCardIndex(next) !== next.activeInstanceIndex)) {
    const list = slotList(next, next.activeSlot);
    next = withSlotList(next, next.activeSlot, updateCardAt(list, currentCardIndex(next), (c) => {
      const mine = c.bands.find((b) => b.id === slot);
      if (!mine) return c;
      const changed = field in dynamicKey ? { ...mine, dynamic: { ...mine.dynamic, [dynamicKey[field]]: mapped } } : { ...mine, [field]: mapped };
      return { ...c, bands: replaceBand(c.bands, normaliseBand(changed)) };
    }));
  }
  return next;
}

// ---------------------------------------------------------------------------------------------
// Edits made in the page

export interface EditResult {
  state: PageState;
  writes: Write[];
}

function updateCurrentBands(s: PageState, update: (bands: Band[]) => Band[]): PageState {
  const slot = s.activeSlot;
  return withSlotList(s, slot, updateCardAt(slotList(s, slot), currentCardIndex(s), (c) => ({ ...c, bands: update(c.bands) })));
}

/** The shadow holds the desired band and the echo window opens, so late echoes cannot pull it back. */
function markDesired(s: PageState, band: Band, now: number): PageState {
  const shadowBands = s.shadowBands.slice();
  shadowBands[band.id - 1] = band;
  const protectedEditAt = !s.hydrated || s.interactionPending ? { ...s.protectedEditAt, [band.id]: now } : s.protectedEditAt;
  return { ...s, shadowBands, echoUntil: { ...s.echoUntil, [band.id]: now + ECHO_WINDOW_MS }, protectedEditAt };
}

/** An edit of band `bandId` of the current local card. Peers are edited elsewhere. */
export function editBand(s: PageState, bandId: number, change: BandChange, now: number): EditResult {
  const card = currentCard(s);
  if (!card || isCurrentPeer(s)) return { state: s, writes: [] };
  const old = card.bands.find((b) => b.id === bandId);
  if (!old) return { state: s, writes: [] };
  const desired = applyBandChange(old, change);
  // Cut changes force other fields; send those too so the native side matches what is shown.
  const effective: BandChange = { ...change };
  if (change.type !== undefined) {
    for (const key of ["gain", "q", "slope"] as const) if (desired[key] !== old[key]) (effective as Record<string, unknown>)[key] = desired[key];
    if (desired.dynamic.enabled !== old.dynamic.enabled) effective.dynamic = { ...(effective.dynamic ?? {}), enabled: desired.dynamic.enabled };
  }
  if (change.gain !== undefined) effective.gain = desired.gain;

  let state = s;
  const writes: Write[] = [];
  if (change.solo === true) {
    // One soloed band at a time.
    for (const other of card.bands) {
      if (other.id === bandId || !other.solo) continue;
      const unsolo = applyBandChange(other, { solo: false });
      state = markDesired(state, unsolo, now);
      state = updateCurrentBands(state, (bands) => bands.map((b) => (b.id === other.id ? unsolo : b)));
      writes.push(...bandChangeWrites(unsolo, { solo: false }));
    }
  }
  state = markDesired(state, desired, now);
  state = updateCurrentBands(state, (bands) => (isLiveBand(desired) ? bands.map((b) => (b.id === bandId ? desired : b)) : bands.filter((b) => b.id !== bandId)));
  writes.push(...bandChangeWrites(desired, effective));
  return { state, writes };
}

export function removeBand(s: PageState, bandId: number, now: number): EditResult {
  if (isCurrentPeer(s)) return { state: s, writes: [] };
  const parked = parkedBand(bandId);
  let state = markDesired(s, parked, now);
  state = updateCurrentBands(state, (bands) => bands.filter((b) => b.id !== bandId));
  const writes: Write[] = Object.entries(parkedParams(bandId)).map(([id, value]) => ({ kind: "param", id, value }));
  writes.push({ kind: "sidechain", bandId, source: "" });
  return { state, writes };
}

/** A new band in the lowest free slot; null when all twelve are live. */
export function addBand(s: PageState, fields: Partial<Band>, now: number): EditResult | null {
  const card = currentCard(s);
  if (!card || isCurrentPeer(s)) return null;
  const used = new Set(card.bands.filter(isLiveBand).map((b) => b.id));
  let slot = 0;
  for (let n = 1; n <= BAND_SLOTS && slot === 0; n++) if (!used.has(n)) slot = n;
  if (slot === 0) return null;
  const band = normaliseBand({ ...fields, id: slot, isActive: true, bypass: fields.bypass ?? false });
  let state = markDesired(s, band, now);
  state = updateCurrentBands(state, (bands) => replaceBand(bands, band));
  const writes: Write[] = Object.entries(bandToParams(band)).map(([id, value]) => ({ kind: "param", id, value }));
  writes.push({ kind: "sidechain", bandId: slot, source: band.dynamic.sidechainSource });
  return { state: { ...state, selectedBandId: slot }, writes };
}

export interface InstancePayload {
  id: string;
  name: string;
  parameters: ParamMap;
  sidechainSources: Record<string, string>;
}

/** One whole instance as a single native call's payload; each live band opens its echo window. */
export function instancePayload(s: PageState, card: InstanceCard, now: number): { state: PageState; payload: InstancePayload } {
  const live = new Map(liveBands(card.bands).map((b) => [b.id, b]));
  const parameters: ParamMap = {};
  const sidechainSources: Record<string, string> = {};
  let state = s;
  for (let n = 1; n <= BAND_SLOTS; n++) {
    const band = live.get(n);
    Object.assign(parameters, band ? bandToParams(band) : parkedParams(n));
    sidechainSources[`band${n}`] = band ? band.dynamic.sidechainSource : "";
    if (band) state = markDesired(state, band, now);
  }
  parameters.master_out = card.outputGain;
  parameters.global_bypass = boolParam(card.bypassed);
  parameters.character_mode = card.characterMode;
  parameters.gain_scale = card.gainScale;
  // The native side applies the instance without reporting it back: what it now holds is what
  // went out, so a later write of an earlier value is not taken for an echo.
  const { master_out, global_bypass, character_mode, gain_scale } = parameters;
  state = { ...state, lastReceived: { ...state.lastReceived, master_out, global_bypass, character_mode, gain_scale } };
  return { state, payload: { id: card.id, name: card.name, parameters, sidechainSources } };
}

// ---------------------------------------------------------------------------------------------
// Global controls

export type GlobalControl = "globalBypass" | "outputGain" | "gainScale" | "characterMode" | "phaseInvert" | "activeSlot" | "fftResolution" | "ecoMode" | "showFps";

export const GLOBAL_PARAM: Record<GlobalControl, string> = {
  globalBypass: "global_bypass",
  outputGain: "master_out",
  gainScale: "gain_scale",
  characterMode: "character_mode",
  phaseInvert: "global_phase_invert",
  activeSlot: "active_slot",
  fftResolution: "ui_fft_resolution",
  ecoMode: "ui_eco_mode",
  showFps: "ui_show_fps",
};

export function globalParamValue(control: GlobalControl, value: unknown): number {
  switch (control) {
    case "globalBypass":
    case "phaseInvert":
    case "ecoMode":
    case "showFps":
      return boolParam(value === true);
    case "outputGain":
      return clampNumber(value, -24, 24, 0);
    case "gainScale":
      return clampNumber(value, 0, 200, 100);
    case "characterMode":
      return characterFromValue(value, 0);
    case "activeSlot":
      return slotIndex(value === "B" ? "B" : "A");
    case "fftResolution":
      return fftIndex(value);
  }
}

/** The page's side of a global control change; the caller sends it when `shouldSend`. */
export function setGlobalControl(s: PageState, control: GlobalControl, value: unknown, now = Date.now()): { state: PageState; send: { id: string; value: number } | null } {
  const paramValue = globalParamValue(control, value);
  let next: PageState = { ...s };
  switch (control) {
    case "globalBypass":
      next.globalBypass = paramValue === 1;
      break;
    case "outputGain":
      next.outputGain = paramValue;
      break;
    case "gainScale":
      next.gainScale = paramValue;
      break;
    case "characterMode":
      next.characterMode = paramValue;
      break;
    case "phaseInvert":
      next = withPhaseInvert(next, paramValue === 1);
      break;
    case "activeSlot":
      next.activeSlot = paramValue === 1 ? "B" : "A";
      break;
    case "fftResolution":
      next.settings = { ...s.settings, fftResolution: fftFromIndex(paramValue) };
      break;
    case "ecoMode":
      next.settings = { ...s.settings, ecoMode: paramValue === 1 };
      break;
    case "showFps":
      next.settings = { ...s.settings, showFps: paramValue === 1 };
      break;
  }
  if (control === "globalBypass" || control === "outputGain" || control === "gainScale" || control === "characterMode") {
    const field =
      control === "globalBypass" ? { bypassed: next.globalBypass }
      : control === "outputGain" ? { outputGain: next.outputGain }
      : control === "gainScale" ? { gainScale: next.gainScale }
      : { characterMode: next.characterMode };
    next = withSlotList(next, next.activeSlot, updateCardAt(slotList(next, next.activeSlot), currentCardIndex(next), (c) => ({ ...c, ...field })));
  }
  if (!s.hydrated || isCurrentPeer(s)) return { state: next, send: null };
  const id = GLOBAL_PARAM[control];
  const echoed = s.lastReceived[id];
  if (echoed !== undefined && Math.abs(echoed - paramValue) <= 0.0001) {
    // The change came from the native side; answering it would start a loop.
    const lastReceived = { ...next.lastReceived };
    delete lastReceived[id];
    return { state: { ...next, lastReceived }, send: null };
  }
  // What the page sends is what the native side now holds. It does not echo values written
  // inside the page's own gesture, so without this a later write back to the last value it did
  // report (a double-click reset to a hydrated 0 dB) would pass for an echo and never leave.
  const sent = [...(next.sentGlobals[id] ?? []).filter((e) => now - e.at < ECHO_WINDOW_MS), { value: paramValue, at: now }];
  return {
    state: { ...next, lastReceived: { ...next.lastReceived, [id]: paramValue }, sentGlobals: { ...next.sentGlobals, [id]: sent } },
    send: { id, value: paramValue },
  };
}

// ---------------------------------------------------------------------------------------------
// Local instance list, track info, engine stats

export function localInstancesSignature(list: InstanceCard[], activeIndex: number): string {
  return JSON.stringify([activeIndex, list.map((c) => [c.id, c.name, c.color, c.outputGain, c.gainScale, c.characterMode, c.bypassed, c.activeSlot, c.mixerIndex, c.bands.map(bandSignature)])]);
}

function parseList(data: unknown): { entries: unknown[]; activeIndex: number | undefined } | null {
  let value = data;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (Array.isArray(value)) return { entries: value, activeIndex: undefined };
  if (isObject(value) && Array.isArray(value.instances)) return { entries: value.instances, activeIndex: num(value.activeInstanceIdx) };
  return null;
}

const PLACEHOLDER_MASTER_NAMES = ["master", "local instance", "vorneleq"];

export function applyLocalInstances(s: PageState, data: unknown): PageState {
  const parsed = parseList(data);
  if (!parsed || parsed.entries.length === 0) return s;
  const entries = parsed.entries.slice(0, MAX_INSTANCES);
  const activeIndex = Math.min(entries.length - 1, Math.max(0, Math.round(parsed.activeIndex ?? s.activeInstanceIndex)));
  // As with track info, the track's own card is the "master" card wherever it was moved.
  const ownIndex = Math.max(0, entries.findIndex((raw) => isObject(raw) && raw.id === "master"));
  let list = entries.map((raw, i) => {
    const e = isObject(raw) ? raw : {};
    const bands = (Array.isArray(e.bands) ? e.bands : []).map((b) => {
      if (!isObject(b)) return b;
      const mapped: Record<string, unknown> = { ...b };
      if (typeof b.type === "number") mapped.type = typeFromIndex(b.type);
      if (typeof b.slope === "number") mapped.slope = slopeFromIndex(b.slope);
      if (typeof b.routing === "number") mapped.routing = routingFromIndex(b.routing);
      if (b.isActive === undefined) mapped.isActive = !matchesParkedPattern(normaliseBand(mapped));
      return mapped;
    });
    const name = typeof e.name === "string" ? e.name.trim() : "";
    const placeholder = name === "" || PLACEHOLDER_MASTER_NAMES.includes(name.toLowerCase());
    const shownName = i === ownIndex && placeholder && s.trackName !== "" ? s.trackName : name || (i === 0 ? DEFAULT_MASTER_NAME : `Channel ${i + 1}`);
    return normaliseCard({ ...e, name: shownName, bands, color: e.color || MASTER_CARD_COLOR }, localCardDefaults(i, (p) => `Channel ${p}`));
  });
  if (s.hydrated) {
    // The page's own bands are newer than any list the native side assembled.
    const own = slotList(s, s.nativeSlot)[Math.min(s.activeInstanceIndex, slotList(s, s.nativeSlot).length - 1)];
    if (own) list = updateCardAt(list, activeIndex, (c) => ({ ...c, bands: own.bands, gainScale: own.gainScale }));
  }
  const signature = localInstancesSignature(list, activeIndex);
  if (signature === s.lastLocalInstancesSignature) return s;
  let next: PageState = withSlotList({ ...s, lastLocalInstancesSignature: signature, activeInstanceIndex: activeIndex }, s.nativeSlot, list.map((c) => ({ ...c, phaseInvert: s.phaseInvert })));
  if (!isCurrentPeer(s)) next = { ...next, currentInstanceId: list[activeIndex].id };
  return next;
}

export function applyTrackInfo(s: PageState, name: unknown, color: unknown): PageState {
  const n = typeof name === "string" ? name.trim() : "";
  const c = typeof color === "string" ? color.trim() : "";
  if (n === "" && c === "") return s;
  if (s.lastTrackInfo && s.lastTrackInfo[0] === n && s.lastTrackInfo[1] === c) return s;
  // The track's own card is the "master" card wherever the user moved it; only a list without
  // one falls back to its first card. Renaming both would overwrite the name of whichever card
  // was dragged to the front.
  const rename = (list: InstanceCard[]): InstanceCard[] => {
    const own = Math.max(0, list.findIndex((card) => card.id === "master"));
    return list.map((card, i) => (i === own ? { ...card, name: n || card.name, color: c && c.length <= 64 ? c : card.color } : card));
  };
  const history = (h: SlotHistory): SlotHistory => ({ ...h, entries: h.entries.map((e) => ({ ...e, instances: rename(e.instances) })) });
  return {
    ...s,
    lastTrackInfo: [n, c],
    trackName: n || s.trackName,
    instancesA: rename(s.instancesA),
    instancesB: rename(s.instancesB),
    history: { A: history(s.history.A), B: history(s.history.B) },
  };
}

export const INITIAL_ENGINE_STATS: EngineStats = { registrySize: 1, editorFocused: true };
const ENGINE_NUMBER_KEYS = [
  "registrySize",
  "spectrumHz",
  "editorHz",
  "fftSize",
  "tier",
  "sampleRate",
  "processingSampleRate",
  "audioBufferSize",
  "spectrumPayloadBins",
  "analyzerCaptureLeaseBlocks",
  "lastSpectrumAnalysisMs",
  "audioBlockMaxMs",
];
const ENGINE_RENDER_KEYS = ["sampleRate", "processingSampleRate", "registrySize", "editorFocused"];

/** Merges a stats update; `rerender` only when a value panels show changed. */
export function mergeEngineStats(old: EngineStats, incoming: unknown): { stats: EngineStats; rerender: boolean } {
  if (!isObject(incoming)) return { stats: old, rerender: false };
  const stats: EngineStats = { ...old };
  for (const [key, value] of Object.entries(incoming)) {
    if (key === "ecoMode" || key === "editorFocused") stats[key] = !!value;
    else if (ENGINE_NUMBER_KEYS.includes(key)) {
      const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
      if (Number.isFinite(n)) stats[key] = n;
    } else stats[key] = value;
  }
  return { stats, rerender: ENGINE_RENDER_KEYS.some((k) => stats[k] !== old[k]) };
}

/** The A/B JSON the native side keeps for the page. */
export function abStateJson(s: PageState): string {
  return JSON.stringify({ version: 1, activeSlot: s.activeSlot, currentInstanceId: s.currentInstanceId, instancesA: s.instancesA, instancesB: s.instancesB });
}
