// The page's conversation with its peers: their lists, states and parameters coming in, and the
// page's edits of a peer going out with their optimistic overlays, reconcile requests and the
// coalesced global writes.

import { pageState, updateState } from "../store/store";
import { applyBandChange, isLiveBand, type Band, type BandChange } from "../store/bands";
import { bandChangeWrites, bandToParams, parkedParams, type ParamMap, type Write } from "../store/params";
import type { InstanceCard } from "../store/instances";
import type { PageState } from "../store/state";
import { callBridge, hasBridgeMethod } from "../bridge/vstBridge";
import { RECONCILE_MS, applyPeerParams, emptyRuntime, hydratePeer, withBandOverlay, withSlotOverlay, withValueOverlay, type PeerRuntime } from "./overlays";
import { applyPeerDeltas, applyPeerList, hostIdOf, initialNetwork, MISSING_PEER_GRACE_MS, orderedPeers, type NetworkState } from "./peerList";
import { PEER_GLOBALS, enqueue, flushDelay, overlayKeyOf, peerGlobalValue, type PeerGlobal, type PeerWriteQueue } from "./peerWrites";

/** The least time between two state requests to one peer, unless a caller asks otherwise. */
export const STATE_REQUEST_GAP_MS = 180;

const now = () => Date.now();

/** Names, order and overlays of the peers; plain data, changed only through this module. */
export let network: NetworkState = initialNetwork();

export function setNetwork(next: NetworkState): void {
  network = next;
}

/** Called when the current peer vanished for good: the page goes back to its own card. */
let onCurrentPeerDropped: () => void = () => undefined;
export function setCurrentPeerDroppedHandler(handler: () => void): void {
  onCurrentPeerDropped = handler;
}

/** Called when names the user gave or forgot must be stored. */
let onNamesChanged: (userNames: Record<string, string>) => void = () => undefined;
export function setNamesChangedHandler(handler: (userNames: Record<string, string>) => void): void {
  onNamesChanged = handler;
}

export const currentPeer = (s: PageState = pageState.peek()): InstanceCard | undefined =>
  /^remote_/i.test(s.currentInstanceId) ? s.peers.find((p) => p.id === s.currentInstanceId) : undefined;

export const findPeerCard = (s: PageState, hostId: unknown): InstanceCard | undefined => {
  const id = typeof hostId === "string" ? hostId.trim().replace(/^(remote_)+/i, "") : "";
  return id === "" ? undefined : s.peers.find((p) => hostIdOf(p) === id);
};

const runtimeOf = (host: string): PeerRuntime => network.runtimes[host] ?? emptyRuntime();

function setRuntime(host: string, rt: PeerRuntime): void {
  network = { ...network, runtimes: { ...network.runtimes, [host]: rt } };
}

function replacePeer(s: PageState, card: InstanceCard): PageState {
  return { ...s, peers: s.peers.map((p) => (p.id === card.id ? card : p)) };
}

// ---------------------------------------------------------------------------------------------
// Lists

let lastList: unknown = null;
let missingTimer: ReturnType<typeof setTimeout> | undefined;

function afterList(result: { net: NetworkState; dropCurrent?: boolean }, namesBefore: Record<string, string>): void {
  const dropped = Object.keys(network.runtimes).filter((h) => !(h in result.net.runtimes));
  for (const host of dropped) clearTimeout(reconcileTimers.get(host)), reconcileTimers.delete(host);
  network = result.net;
  if (network.naming.userNames !== namesBefore) onNamesChanged(network.naming.userNames);
  clearTimeout(missingTimer);
  if (network.currentMissingSince !== null) {
    // Without another list in between, the grace time still has to end.
    const left = Math.max(0, network.currentMissingSince + MISSING_PEER_GRACE_MS - now());
    missingTimer = setTimeout(() => updateRemoteInstances(lastList), left);
  }
  if (result.dropCurrent) onCurrentPeerDropped();
}

export function updateRemoteInstances(list: unknown): void {
  lastList = list;
  const s = pageState.peek();
  const names = network.naming.userNames;
  const result = applyPeerList(s.peers, s.currentInstanceId, network, list, now());
  if (result.peers !== s.peers) pageState.value = { ...s, peers: result.peers };
  afterList(result, names);
}

export function updateRemoteInstanceDeltas(list: unknown): void {
  const s = pageState.peek();
  const names = network.naming.userNames;
  const result = applyPeerDeltas(s.peers, network, list, now());
  if (result.peers !== s.peers) pageState.value = { ...s, peers: result.peers };
  afterList(result, names);
}

/** The peers again in the stored order (after the user or another editor reordered them). */
export function reorderPeersFromStore(order: string[]): void {
  network = { ...network, order };
  updateState((s) => {
    const peers = orderedPeers(s.peers, order);
    return peers.every((p, i) => p === s.peers[i]) ? s : { ...s, peers };
  });
}

// ---------------------------------------------------------------------------------------------
// A peer's state and parameters

/** Re-activation without a new request; installed by the switching code. */
let onCurrentPeerHydrated: (card: InstanceCard) => void = () => undefined;
export function setCurrentPeerHydratedHandler(handler: (card: InstanceCard) => void): void {
  onCurrentPeerHydrated = handler;
}

export function hydrateRemoteState(sourceId: unknown, params: unknown): void {
  const s = pageState.peek();
  const peer = findPeerCard(s, sourceId);
  if (!peer) return;
  const host = hostIdOf(peer);
  const step = hydratePeer(peer, runtimeOf(host), params, now());
  if (!step) return;
  setRuntime(host, step.runtime);
  pageState.value = replacePeer(s, step.card);
  if (s.currentInstanceId === peer.id) onCurrentPeerHydrated(step.card);
}

export function updateRemoteParameterBatch(sourceId: unknown, params: unknown): void {
  if (typeof params !== "object" || params === null) return;
  const s = pageState.peek();
  const peer = findPeerCard(s, sourceId);
  if (!peer) return;
  const host = hostIdOf(peer);
  const step = applyPeerParams(peer, runtimeOf(host), params as Record<string, unknown>, now());
  if (!step) return;
  setRuntime(host, step.runtime);
  if (step.card !== peer) pageState.value = replacePeer(s, step.card);
}

export function updateRemoteParameter(sourceId: unknown, id: unknown, value: unknown): void {
  if (typeof id === "string") updateRemoteParameterBatch(sourceId, { [id]: value });
}

// ---------------------------------------------------------------------------------------------
// State requests and reconcile timers

export const stateRequestStats = { requested: 0, skipped: 0, lastReason: "" };
const lastRequestAt = new Map<string, number>();

export function requestPeerState(host: string, reason: string, minGapMs = STATE_REQUEST_GAP_MS): boolean {
  const t = performance.now();
  if (t - (lastRequestAt.get(host) ?? -Infinity) < minGapMs) {
    stateRequestStats.skipped++;
    return false;
  }
  lastRequestAt.set(host, t);
  stateRequestStats.requested++;
  stateRequestStats.lastReason = reason;
  callBridge("requestRemoteState", [host], undefined);
  return true;
}

const reconcileTimers = new Map<string, ReturnType<typeof setTimeout>>();

/** After the overlays lapse the peer's own word settles what is shown. */
export function startReconcile(host: string): void {
  clearTimeout(reconcileTimers.get(host));
  reconcileTimers.set(
    host,
    setTimeout(() => {
      reconcileTimers.delete(host);
      requestPeerState(host, "vornel-reconcile", 0);
    }, RECONCILE_MS),
  );
}

// ---------------------------------------------------------------------------------------------
// Edits of a peer

function sendPeerParams(host: string, params: ParamMap): void {
  if (Object.keys(params).length === 0) return;
  if (hasBridgeMethod("setRemoteParametersBatch")) callBridge("setRemoteParametersBatch", [host, params], undefined);
  else for (const [id, value] of Object.entries(params)) callBridge("setRemoteParameter", [host, id, value], undefined);
}

function sendPeerWrites(peer: InstanceCard, writes: Write[]): void {
  const host = hostIdOf(peer);
  const params: ParamMap = {};
  for (const w of writes) if (w.kind === "param") params[w.id] = w.value;
  sendPeerParams(host, params);
  // Sidechain audio crosses processes only where the peer has peer audio.
  if (!peer.supportsPeerAudio) return;
  for (const w of writes) if (w.kind === "sidechain") callBridge("setRemoteBandSidechainSource", [host, w.bandId, w.source], undefined);
}

/** The peer's bands with `bands` changed; each changed band is promised for a while. */
function promiseBands(peer: InstanceCard, changed: Band[], removed: number[]): void {
  const host = hostIdOf(peer);
  const t = now();
  let rt = runtimeOf(host);
  for (const b of changed) rt = withBandOverlay(rt, b.id, isLiveBand(b) ? b : null, t);
  for (const id of removed) rt = withBandOverlay(rt, id, null, t);
  setRuntime(host, rt);
  const gone = new Set([...removed, ...changed.filter((b) => !isLiveBand(b)).map((b) => b.id)]);
  const byId = new Map(peer.bands.map((b) => [b.id, b]));
  for (const b of changed) if (isLiveBand(b)) byId.set(b.id, b);
  const bands = [...byId.values()].filter((b) => !gone.has(b.id)).sort((a, b) => a.id - b.id);
  updateState((s) => replacePeer(s, { ...(s.peers.find((p) => p.id === peer.id) ?? peer), bands }));
  startReconcile(host);
}

/** One edit of a band of the current peer, sent as one batch. */
export function editPeerBand(bandId: number, change: BandChange): void {
  const peer = currentPeer();
  const old = peer?.bands.find((b) => b.id === bandId);
  if (!peer || !old) return;
  const desired = applyBandChange(old, change);
  const effective: BandChange = { ...change };
  if (change.type !== undefined) {
    for (const key of ["gain", "q", "slope"] as const) if (desired[key] !== old[key]) (effective as Record<string, unknown>)[key] = desired[key];
    if (desired.dynamic.enabled !== old.dynamic.enabled) effective.dynamic = { ...(effective.dynamic ?? {}), enabled: desired.dynamic.enabled };
  }
  const changed = [desired];
  const writes: Write[] = [];
  if (change.solo === true) {
    for (const other of peer.bands) {
      if (other.id === bandId || !other.solo) continue;
      const unsolo = applyBandChange(other, { solo: false });
      changed.push(unsolo);
      writes.push(...bandChangeWrites(unsolo, { solo: false }));
    }
  }
  writes.push(...bandChangeWrites(desired, effective));
  promiseBands(peer, changed, []);
  sendPeerWrites(peer, writes);
}

export function removePeerBand(bandId: number): void {
  const peer = currentPeer();
  if (!peer || !peer.bands.some((b) => b.id === bandId)) return;
  promiseBands(peer, [], [bandId]);
  sendPeerWrites(peer, [...Object.entries(parkedParams(bandId)).map(([id, value]): Write => ({ kind: "param", id, value })), { kind: "sidechain", bandId, source: "" }]);
}

/** A new band in the peer's lowest free slot; its slot, or null when all twelve are live. */
export function addPeerBand(band: Band): number | null {
  const peer = currentPeer();
  if (!peer) return null;
  const used = new Set(peer.bands.map((b) => b.id));
  let slot = 0;
  for (let n = 1; n <= 12 && slot === 0; n++) if (!used.has(n)) slot = n;
  if (slot === 0) return null;
  const placed = { ...band, id: slot, isActive: true };
  promiseBands(peer, [placed], []);
  sendPeerWrites(peer, [...Object.entries(bandToParams(placed)).map(([id, value]): Write => ({ kind: "param", id, value })), { kind: "sidechain", bandId: slot, source: placed.dynamic.sidechainSource }]);
  return slot;
}

/** A whole band list for a peer (preset, paste, reset): empty slots are parked first. */
export function sendPeerBandList(peer: InstanceCard, bands: Band[]): void {
  const live = bands.filter(isLiveBand);
  const ids = new Set(live.map((b) => b.id));
  const removed = [];
  for (let n = 1; n <= 12; n++) if (!ids.has(n)) removed.push(n);
  promiseBands(peer, live, removed);
  const params: ParamMap = {};
  for (const n of removed) Object.assign(params, parkedParams(n));
  for (const b of live) Object.assign(params, bandToParams(b));
  sendPeerParams(hostIdOf(peer), params);
}

// Global writes: coalesced per peer and parameter.
let queue: PeerWriteQueue = {};
let lastFlushAt: number | null = null;
let flushTimer: ReturnType<typeof setTimeout> | undefined;

export function flushPeerWrites(): void {
  clearTimeout(flushTimer);
  flushTimer = undefined;
  const pending = queue;
  queue = {};
  if (Object.keys(pending).length === 0) return;
  lastFlushAt = performance.now();
  for (const [host, params] of Object.entries(pending)) sendPeerParams(host, params as ParamMap);
}

/** A global of a peer: shown at once, promised, and sent with the next flush. */
export function writePeerGlobal(peer: InstanceCard, id: PeerGlobal, raw: unknown): void {
  const host = hostIdOf(peer);
  const value = peerGlobalValue(id, raw);
  const key = overlayKeyOf(id);
  if (key) {
    setRuntime(host, withValueOverlay(runtimeOf(host), key, value, now()));
    const field = key === "global_bypass" ? { bypassed: value === 1 } : key === "master_out" ? { outputGain: value } : { characterMode: value };
    updateState((s) => replacePeer(s, { ...(s.peers.find((p) => p.id === peer.id) ?? peer), ...field }));
    startReconcile(host);
  }
  queue = enqueue(queue, host, id, value);
  const wait = flushDelay(lastFlushAt, performance.now());
  if (wait === 0) flushPeerWrites();
  else if (flushTimer === undefined) flushTimer = setTimeout(flushPeerWrites, wait);
}

export function isPeerGlobal(id: string): id is PeerGlobal {
  return (PEER_GLOBALS as readonly string[]).includes(id);
}

/** A peer's A/B switch: promised, old promises dropped, then the peer is asked. */
export function switchPeerSlot(peer: InstanceCard, slot: "A" | "B"): void {
  const host = hostIdOf(peer);
  setRuntime(host, withSlotOverlay(runtimeOf(host), slot, now()));
  updateState((s) => replacePeer(s, { ...(s.peers.find((p) => p.id === peer.id) ?? peer), activeSlot: slot }));
  startReconcile(host);
  callBridge("applyRemoteABSlot", [host, slot === "B" ? 1 : 0], undefined);
  requestPeerState(host, "remote-ab-recall", 0);
}

/** Overlays and timers of a peer that is gone. */
export function forgetPeer(host: string): void {
  clearTimeout(reconcileTimers.get(host));
  reconcileTimers.delete(host);
  const runtimes = { ...network.runtimes };
  delete runtimes[host];
  network = { ...network, runtimes, currentMissingSince: null };
}

/** For tests: everything back to the start. */
export function resetPeerSync(): void {
  network = initialNetwork();
  queue = {};
  lastFlushAt = null;
  clearTimeout(flushTimer);
  flushTimer = undefined;
  clearTimeout(missingTimer);
  for (const t of reconcileTimers.values()) clearTimeout(t);
  reconcileTimers.clear();
  lastRequestAt.clear();
}
