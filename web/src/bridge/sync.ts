// The page's side of the native conversation: the hooks the native side calls (each consuming
// what the injected script queued while it was missing), start-up requests, and every path by
// which a store change becomes a call on window.VSTBridge.

import { effect } from "@preact/signals";
import type { BandChange } from "../store/bands";
import { pageState, setEngineStats, engineStats, updateState } from "../store/store";
import {
  abStateJson,
  addBand,
  applyFullState,
  applyLocalInstances,
  applyParameterUpdate,
  applyTrackInfo,
  currentCardIndex,
  editBand,
  instancePayload,
  isCurrentPeer,
  mergeEngineStats,
  removeBand,
  setGlobalControl,
  slotList,
  type EditorSize,
  type GlobalControl,
  type PageSettings,
  type PageState,
} from "../store/state";
import type { InstanceCard } from "../store/instances";
import { callBridge, hasBridgeMethod, sendWrites } from "./vstBridge";
import {
  addPeerBand,
  currentPeer,
  editPeerBand,
  hydrateRemoteState,
  removePeerBand,
  updateRemoteInstanceDeltas,
  updateRemoteInstances,
  updateRemoteParameter,
  updateRemoteParameterBatch,
  writePeerGlobal,
} from "../peers/peerSync";
import { normaliseBand } from "../store/bands";

type W = Window & Record<string, unknown>;
const win = () => window as unknown as W;

const now = () => Date.now();

// ---------------------------------------------------------------------------------------------
// Full-state requests

export const DEFAULT_REQUEST_GAP_MS = 180;
export const STARTUP_RETRY_GAP_MS = 350;
export const STARTUP_RETRIES_MS = [500, 1000, 2000];

export const requestStats = { requested: 0, skipped: 0, lastAt: -Infinity, lastReason: "" };

export function requestFullState(reason: string, minGapMs = DEFAULT_REQUEST_GAP_MS): boolean {
  const t = performance.now();
  if (t - requestStats.lastAt < minGapMs) {
    requestStats.skipped++;
    return false;
  }
  requestStats.lastAt = t;
  requestStats.requested++;
  requestStats.lastReason = reason;
  callBridge("requestFullState", [], undefined);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Start-up metrics

interface StartupMetrics {
  entryAt: number;
  firstFrameMs?: number;
  firstHydrationMs?: number;
}

export function recordStartupEntry(): void {
  const metrics: StartupMetrics = { entryAt: performance.now() };
  win().__vornelEqStartupMetrics = metrics;
  try {
    performance.mark("vornelEq-entry");
  } catch {
    // Marks are diagnostics only.
  }
  requestAnimationFrame(() => recordStartupMark("firstFrameMs", "vornelEq-first-frame"));
}

function recordStartupMark(key: "firstFrameMs" | "firstHydrationMs", mark: string): void {
  const metrics = win().__vornelEqStartupMetrics as StartupMetrics | undefined;
  if (!metrics || metrics[key] !== undefined) return;
  metrics[key] = performance.now() - metrics.entryAt;
  try {
    performance.mark(mark, { detail: { sinceEntryMs: metrics[key] } });
  } catch {
    // Marks are diagnostics only.
  }
}

// ---------------------------------------------------------------------------------------------
// Hooks

export function hydrateFullState(data: unknown): void {
  const result = applyFullState(pageState.peek(), data, now());
  // The native side just told us its count and index; echoing them back would be noise.
  if (result.acknowledge !== null) rememberInstancePair(result.state);
  pageState.value = result.state;
  if (result.firstHydration) recordStartupMark("firstHydrationMs", "vornelEq-first-hydration");
  if (result.acknowledge !== null) callBridge("acknowledgeFullStateApplied", [result.acknowledge], undefined);
}

export function updateUIParameter(id: unknown, value: unknown): void {
  if (typeof id !== "string") return;
  updateState((s) => applyParameterUpdate(s, id, value, now()));
}

let interactionToken = 0;
let interactionTimer: ReturnType<typeof setTimeout> | undefined;
let interactionStartedAt = -Infinity;
export const INTERACTION_TIMEOUT_MS = 1800;

/** Ends a pending interaction hydration; its answer, when it still comes, is then ignored. */
export function endInteractionPending(): void {
  clearTimeout(interactionTimer);
  interactionTimer = undefined;
  updateState((s) => (s.interactionPending ? { ...s, interactionPending: false } : s));
}

/** Whether a click's hydration is under way, and when (Date.now() time) the last one began. */
export function interactionHydration(): { pending: boolean; startedAt: number } {
  return { pending: pageState.peek().interactionPending, startedAt: interactionStartedAt };
}

/** Asks the native side for a fresh state before the click that woke this editor acts. */
export function requestInteractionHydration(): void {
  const token = ++interactionToken;
  if (!hasBridgeMethod("requestInteractionHydration")) {
    const claim = win().__vornelEqClaimVisualFocus;
    if (typeof claim === "function") (claim as () => void)();
    requestFullState("editor-click-fallback", 0);
    return;
  }
  updateState((s) => ({ ...s, interactionPending: true }));
  interactionStartedAt = now();
  clearTimeout(interactionTimer);
  interactionTimer = setTimeout(endInteractionPending, INTERACTION_TIMEOUT_MS);
  const answer = callBridge<unknown>("requestInteractionHydration", [token], undefined);
  Promise.resolve(answer).then(
    (ok) => {
      if (ok === false && token === interactionToken) endInteractionPending();
    },
    () => undefined,
  );
}

let rememberedTarget: HTMLElement | null = null;

export function updateInteractionHydrationReady(token: unknown): void {
  if (token !== interactionToken || !pageState.peek().interactionPending) return;
  endInteractionPending();
  const target = rememberedTarget;
  rememberedTarget = null;
  if (!target || !target.isConnected) return;
  const here = arbiter ? arbiter.userIsHere() : realtime.pointerInside;
  if (here || document.hasFocus() || pageState.peek().hostWindowFocused) target.click();
}

/**
 * The page's visual ownership and sleep live above this module; it registers here to receive
 * the native side's visual-focus, sleep-deadline and pointer-presence hooks and to answer
 * whether a press must first fetch fresh state.
 */
export interface VisualArbiter {
  visualFocusState(active: boolean, editorId: unknown, revision: unknown, activeEditorId: unknown): void;
  sleepDeadline(editorId: unknown): void;
  pointerPresence(inside: boolean): void;
  isVisualOwner(): boolean;
  /** The pointer is inside or this editor is the one the user last worked in. */
  userIsHere(): boolean;
}

let arbiter: VisualArbiter | null = null;
/** What the native side said before an arbiter was registered, replayed to it in order. */
let arbiterBacklog: ((a: VisualArbiter) => void)[] = [];

function toArbiter(call: (a: VisualArbiter) => void): void {
  if (arbiter) call(arbiter);
  else arbiterBacklog = [...arbiterBacklog.slice(-15), call];
}

/** Registers the visual arbiter (null removes it); returns its removal. */
export function setVisualArbiter(next: VisualArbiter | null): () => void {
  arbiter = next;
  if (next) {
    const backlog = arbiterBacklog;
    arbiterBacklog = [];
    for (const call of backlog) call(next);
  }
  return () => {
    if (arbiter === next) arbiter = null;
  };
}

function onVisualFocusState(active: unknown, editorId: unknown, revision: unknown, activeEditorId: unknown): void {
  realtime.visualFocus = [active, editorId, revision, activeEditorId];
  toArbiter((a) => a.visualFocusState(active === true, editorId, revision, activeEditorId));
}

function onVisualSleepDeadline(editorId: unknown): void {
  realtime.visualSleepDeadline = editorId;
  toArbiter((a) => a.sleepDeadline(editorId));
}

function onEditorPointerPresence(inside: unknown): void {
  realtime.pointerInside = inside === true;
  toArbiter((a) => a.pointerPresence(inside === true));
}

/** Without an arbiter, the native side's last word decides; until it speaks this editor owns. */
export function isVisualOwner(): boolean {
  if (arbiter) return arbiter.isVisualOwner();
  return realtime.visualFocus === null || realtime.visualFocus[0] === true;
}

/**
 * Capture-phase pointer-down: a press on an editor that does not own the visuals first fetches
 * fresh state, and presses on controls that need it wait for that state and are replayed.
 */
export function onPointerDownCapture(event: Event): void {
  realtime.pointerInside = true;
  const target = event.target instanceof Element ? event.target : null;
  if (pageState.peek().interactionPending) {
    const marked = target?.closest<HTMLElement>("[data-requires-hydration]");
    if (marked) {
      event.preventDefault();
      event.stopPropagation();
      const control = target?.closest<HTMLElement>("button, [role=menuitem], [data-instance-card]");
      rememberedTarget = control && (marked.contains(control) || control.contains(marked)) ? control : marked;
    }
    return;
  }
  if (isVisualOwner()) return;
  requestInteractionHydration();
  const s = pageState.peek();
  if (isCurrentPeer(s)) {
    const peer = s.peers.find((p) => p.id === s.currentInstanceId);
    if (peer) callBridge("requestRemoteState", [peer.hostInstanceId || peer.id], undefined);
  }
}

export function updateEngineStats(stats: unknown): void {
  const merged = mergeEngineStats(engineStats, stats);
  setEngineStats(merged.stats, merged.rerender);
}

/** Latest realtime data, kept as plain values for the drawing code that reads them per frame. */
export const realtime = {
  visualFocus: null as unknown[] | null,
  visualSleepDeadline: null as unknown,
  pointerInside: false,
};

function telemetryListeners(): Set<(...args: unknown[]) => void> {
  let set = win().__vornelEqTelemetryListeners as Set<(...args: unknown[]) => void> | undefined;
  if (!(set instanceof Set)) {
    set = new Set();
    win().__vornelEqTelemetryListeners = set;
  }
  return set;
}

/** Registers a listener for the dynamic telemetry the native side pushes; returns its removal. */
export function addTelemetryListener(listener: (kind: string, ...args: unknown[]) => void): () => void {
  const set = telemetryListeners();
  const entry = listener as (...args: unknown[]) => void;
  set.add(entry);
  return () => {
    telemetryListeners().delete(entry);
  };
}

function fanOut(kind: string) {
  return (...args: unknown[]) => {
    for (const listener of [...telemetryListeners()]) {
      try {
        listener(kind, ...args);
      } catch {
        // One broken panel must not starve the others.
      }
    }
  };
}

interface HookSpec {
  name: string;
  fn: (...args: unknown[]) => void;
  /** The global the injected script fills while the hook is missing, and how to replay it. */
  pending?: { global: string; replay: (value: unknown) => void; cleared?: unknown };
}

const hookSpecs: HookSpec[] = [
  { name: "updateEngineStats", fn: updateEngineStats },
  // Applied at start-up, after every other hook is in place (see startPage).
  { name: "hydrateFullState", fn: hydrateFullState },
  { name: "updateUIParameter", fn: updateUIParameter },
  // Peers: their lists, states and parameters belong to the instances feature.
  { name: "hydrateRemoteState", fn: (id, params) => hydrateRemoteState(id, params) },
  { name: "updateRemoteParameter", fn: (id, param, value) => updateRemoteParameter(id, param, value) },
  { name: "updateRemoteParameterBatch", fn: (id, params) => updateRemoteParameterBatch(id, params) },
  {
    name: "updateLocalInstances",
    fn: (data) => updateState((s) => applyLocalInstances(s, data)),
    pending: { global: "__vornelEqPendingLocalInstances", replay: (v) => updateState((s) => applyLocalInstances(s, v)) },
  },
  {
    name: "updateRemoteInstances",
    fn: (list) => updateRemoteInstances(list),
    pending: { global: "__vornelEqPendingRemoteInstances", replay: (v) => updateRemoteInstances(v) },
  },
  {
    name: "updateRemoteInstanceDeltas",
    fn: (list) => updateRemoteInstanceDeltas(list),
    pending: {
      global: "__vornelEqPendingRemoteInstanceDeltas",
      replay: (lists) => {
        if (Array.isArray(lists)) for (const list of lists) updateRemoteInstanceDeltas(list);
      },
      cleared: [],
    },
  },
  {
    name: "updateLocalTrackInfo",
    fn: (name, color) => updateState((s) => applyTrackInfo(s, name, color)),
    pending: {
      global: "__vornelEqPendingTrackInfo",
      replay: (info) => {
        const i = (typeof info === "object" && info !== null ? info : {}) as Record<string, unknown>;
        updateState((s) => applyTrackInfo(s, i.name ?? "", i.color ?? ""));
      },
    },
  },
  { name: "updateInteractionHydrationReady", fn: updateInteractionHydrationReady },
  {
    name: "updateVisualFocusState",
    fn: onVisualFocusState,
    pending: {
      global: "__vornelEqPendingVisualFocusState",
      replay: (p) => {
        const f = (typeof p === "object" && p !== null ? p : {}) as Record<string, unknown>;
        const revision = typeof f.focusRevision === "number" && Number.isFinite(f.focusRevision) ? f.focusRevision : undefined;
        onVisualFocusState(!!f.active, f.editorRuntimeId || f.vstInstanceId, revision, f.activeEditorRuntimeId);
      },
    },
  },
  {
    name: "updateVisualSleepDeadline",
    fn: onVisualSleepDeadline,
    pending: {
      global: "__vornelEqPendingVisualSleepDeadline",
      // The injected script queues the native payload whole; the hook takes the editor id.
      replay: (p) => {
        const d = (typeof p === "object" && p !== null ? p : {}) as Record<string, unknown>;
        onVisualSleepDeadline(d.editorRuntimeId || d.vstInstanceId);
      },
    },
  },
  {
    name: "updateEditorPointerPresence",
    fn: (inside) => onEditorPointerPresence(!!inside),
    pending: { global: "__vornelEqPendingEditorPointerPresence", replay: (inside) => onEditorPointerPresence(!!inside) },
  },
  // The spectrum hooks belong to graph/spectrum.ts and updateMeterValues to the output meter:
  // they exist while a view that shows them does.
  { name: "updateDynamicTelemetry", fn: fanOut("telemetry") },
  { name: "updateDynamicGainReductions", fn: fanOut("gains") },
  { name: "updateDynamicGainReduction", fn: fanOut("gain") },
];

function isPresent(v: unknown): boolean {
  return v !== undefined && v !== null;
}

/** Installs every hook, replaying what was queued for it; the returned function removes them. */
export function installHooks(): { uninstall: () => void; pendingFullState: unknown } {
  const w = win();
  for (const spec of hookSpecs) {
    w[spec.name] = spec.fn;
    if (!spec.pending) continue;
    const queued = w[spec.pending.global];
    w[spec.pending.global] = spec.pending.cleared ?? null;
    if (isPresent(queued) && !(Array.isArray(queued) && queued.length === 0 && spec.pending.cleared)) spec.pending.replay(queued);
  }
  const pendingFullState = w.__vornelEqPendingFullState;
  w.__vornelEqPendingFullState = null;
  return {
    pendingFullState,
    uninstall: () => {
      // The native side queues again in the pending globals until a new page installs them.
      for (const spec of hookSpecs) if (w[spec.name] === spec.fn) w[spec.name] = undefined;
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Edits out

export function editCurrentBand(bandId: number, change: BandChange): void {
  if (isCurrentPeer(pageState.peek())) {
    editPeerBand(bandId, change);
    return;
  }
  const result = editBand(pageState.peek(), bandId, change, now());
  pageState.value = result.state;
  sendWrites(result.writes);
}

export function removeCurrentBand(bandId: number): void {
  if (isCurrentPeer(pageState.peek())) {
    removePeerBand(bandId);
    return;
  }
  const result = removeBand(pageState.peek(), bandId, now());
  pageState.value = result.state;
  sendWrites(result.writes);
}

export function addCurrentBand(fields: Parameters<typeof addBand>[1]): void {
  if (isCurrentPeer(pageState.peek())) {
    const slot = addPeerBand(normaliseBand({ ...fields, id: 1, isActive: true, bypass: fields.bypass ?? false }));
    if (slot !== null) updateState((s) => ({ ...s, selectedBandId: slot }));
    return;
  }
  const result = addBand(pageState.peek(), fields, now());
  if (!result) return;
  pageState.value = result.state;
  sendWrites(result.writes);
}

/** One whole local instance in a single call (preset, history step, slot or instance switch…). */
export function applyWholeInstance(index: number, count: number, card: InstanceCard): void {
  const { state, payload } = instancePayload(pageState.peek(), card, now());
  pageState.value = state;
  if (hasBridgeMethod("applyLocalInstanceState")) {
    callBridge("applyLocalInstanceState", [index, count, payload], undefined);
    return;
  }
  callBridge("setParameter", ["instance_count", count], undefined);
  callBridge("setParameter", ["active_instance_id", index], undefined);
  for (const [id, value] of Object.entries(payload.parameters)) callBridge("setParameter", [id, value], undefined);
  for (const [key, source] of Object.entries(payload.sidechainSources)) callBridge("setBandSidechainSource", [Number(key.slice(4)), source], undefined);
}

const PEER_CONTROLS: Partial<Record<GlobalControl, "master_out" | "global_bypass" | "character_mode">> = {
  outputGain: "master_out",
  globalBypass: "global_bypass",
  characterMode: "character_mode",
};

export function setGlobal(control: GlobalControl, value: unknown): void {
  const before = pageState.peek();
  const peer = currentPeer(before);
  const peerParam = PEER_CONTROLS[control];
  if (peer && peerParam) {
    // The peer's own controls: the local instance's globals stay as they are.
    writePeerGlobal(peer, peerParam, value);
    return;
  }
  const { state, send } = setGlobalControl(before, control, value, now());
  pageState.value = state;
  if (!send) return;
  callBridge("setParameter", [send.id, send.value], undefined);
  if (control === "ecoMode") {
    for (const peer of state.peers) writePeerGlobal(peer, "ui_eco_mode", send.value);
  }
}

export const EDITOR_SCALES: Record<EditorSize, number> = { compact: 0.63, comfortable: 0.7, large: 0.78, full: 0.85 };

/** Sets the plug-in window to the stored size preset; at start and whenever the preset changes. */
export function applyEditorSize(): void {
  callBridge("resizeEditor", [EDITOR_SCALES[pageState.peek().settings.editorSize]], undefined);
}

/** Page settings that the native side also acts on. */
export function setPageSetting<K extends "editorSize" | "meterHidden" | "bandSoloMode">(key: K, value: PageSettings[K]): void {
  updateState((s) => ({ ...s, settings: { ...s.settings, [key]: value } }));
  const s = pageState.peek();
  if (key === "editorSize") applyEditorSize();
  if (key === "meterHidden") callBridge("setMeterVisible", [!s.settings.meterHidden], undefined);
  if (key === "bandSoloMode") {
    const mode = s.settings.bandSoloMode === "context" ? 1 : 0;
    callBridge("setBandSoloMode", [mode], undefined);
    if (isCurrentPeer(s)) {
      const peer = s.peers.find((p) => p.id === s.currentInstanceId);
      if (peer) callBridge("setRemoteBandSoloMode", [peer.hostInstanceId || peer.id, mode], undefined);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Store-driven pushes

let lastInstancePair: string | null = null;

function instancePair(s: PageState): [number, number] {
  const list = slotList(s, s.activeSlot);
  return [list.length, Math.min(list.length - 1, Math.max(0, currentCardIndex(s)))];
}

function rememberInstancePair(s: PageState): void {
  lastInstancePair = instancePair(s).join(":");
}

export const AB_PUSH_DELAY_MS = 100;

/** Follows the store and sends what the native side must mirror. Returns a stop function. */
export function startStorePushes(): () => void {
  let abTimer: ReturnType<typeof setTimeout> | undefined;
  let lastLists: unknown[] | null = null;
  let lastPushed = "";

  const stopInstances = effect(() => {
    const s = pageState.value;
    if (!s.hydrated || isCurrentPeer(s)) return;
    const [count, index] = instancePair(s);
    const pair = `${count}:${index}`;
    if (pair === lastInstancePair) return;
    lastInstancePair = pair;
    callBridge("setParameter", ["instance_count", count], undefined);
    callBridge("setParameter", ["active_instance_id", index], undefined);
  });

  const stopAb = effect(() => {
    const s = pageState.value;
    const lists = [s.activeSlot, s.currentInstanceId, s.instancesA, s.instancesB];
    const changed = lastLists === null || lists.some((v, i) => v !== lastLists![i]);
    lastLists = lists;
    if (!changed || !s.hydrated || isCurrentPeer(s) || !hasBridgeMethod("setABState")) return;
    clearTimeout(abTimer);
    abTimer = setTimeout(() => {
      const latest = pageState.peek();
      if (isCurrentPeer(latest)) return;
      const json = abStateJson(latest);
      if (json === lastPushed) return;
      lastPushed = json;
      callBridge("setABState", [json], undefined);
    }, AB_PUSH_DELAY_MS);
  });

  return () => {
    stopInstances();
    stopAb();
    clearTimeout(abTimer);
  };
}

/** Start-up steps 5 and 6: hooks, then the queued full state or a request with retries. */
export function startBridge(): () => void {
  const { uninstall, pendingFullState } = installHooks();
  const stopPushes = startStorePushes();
  const timers: ReturnType<typeof setTimeout>[] = [];
  if (isPresent(pendingFullState)) {
    hydrateFullState(pendingFullState);
  } else {
    requestFullState("startup", 0);
  }
  for (const at of STARTUP_RETRIES_MS) {
    timers.push(
      setTimeout(() => {
        if (!pageState.peek().hydrated) requestFullState("startup-retry", STARTUP_RETRY_GAP_MS);
      }, at),
    );
  }
  // Window focus belongs to the visual arbiter, which decides whether it asks for a state.
  window.addEventListener("pointerdown", onPointerDownCapture, true);
  return () => {
    timers.forEach(clearTimeout);
    window.removeEventListener("pointerdown", onPointerDownCapture, true);
    stopPushes();
    uninstall();
  };
}
