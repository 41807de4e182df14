// What the user does with instances: switch the current one (own card or peer), switch A/B,
// copy and paste a slot, change a card from the master list, rename and reorder cards. Every
// change goes through the store first and then to the native side.

import { signal } from "@preact/signals";
import { pageState, updateState } from "../store/store";
import { currentCard, currentCardIndex, followSelection, isCurrentPeer, slotList, withPhaseInvert, type PageState } from "../store/state";
import type { InstanceCard } from "../store/instances";
import type { Band } from "../store/bands";
import { boolParam, slotIndex, type SlotName } from "../store/params";
import { applyWholeInstance } from "../bridge/sync";
import { callBridge, hasBridgeMethod } from "../bridge/vstBridge";
import { pushEntry } from "../frame/history";
import { pulseCurve } from "../graph/curvePulse";
import { TELEMETRY_BANDS } from "../graph/telemetry";
import { mergeSlotLists, moveInHistory, moveItem, pasteSlot, singleMove, indexAfterMove } from "./slots";
import { currentPeer, forgetPeer, network, requestPeerState, sendPeerBandList, setCurrentPeerDroppedHandler, setCurrentPeerHydratedHandler, setNetwork, switchPeerSlot, writePeerGlobal } from "../peers/peerSync";
import { hostIdOf } from "../peers/peerList";
import { orderKey, persistentCounts, renamePeer, reorderKeys } from "../peers/peerNames";
import { ACTIVATION_BURST_MS, SPECTRUM_REPEAT_MS, VISIBILITY_REPEAT_MS, networkVisible, shouldResend, spectrumTargetFor, switchAllowed, type Repeat } from "./targeting";
import { cleanName } from "./cardText";

type W = Window & Record<string, unknown>;
const win = () => window as unknown as W;

/** The instance master list's overlay. */
export const masterListOpen = signal(false);
/** The band dock's list of cards to edit. */
export const dockTargetListOpen = signal(false);
/** The slot copied with "Copy Slot", if any. */
export const copiedSlot = signal<InstanceCard[] | null>(null);

/** Storage writers, installed at start-up (order is shared, user names are per instance). */
export const instanceStorage = {
  saveOrder: (_order: string[]) => undefined as void,
  saveNames: (_names: Record<string, string>) => undefined as void,
};

// ---------------------------------------------------------------------------------------------
// What the native side is told about the network and the analyser

let lastVisible: Repeat<boolean> | null = null;

export function reportNetworkVisible(force = false): void {
  const s = pageState.peek();
  const visible = networkVisible(masterListOpen.peek(), isCurrentPeer(s));
  const t = performance.now();
  if (!shouldResend(lastVisible, visible, t, VISIBILITY_REPEAT_MS, force)) return;
  lastVisible = { value: visible, at: t };
  callBridge("setInstanceNetworkVisible", [visible], undefined);
}

let lastTarget: Repeat<string> | null = null;

function clearDynamicTelemetry(): void {
  const clear = win().updateDynamicGainReductions;
  if (typeof clear === "function") (clear as (g: number[]) => void)(new Array(TELEMETRY_BANDS + 1).fill(0));
}

/** The analyser shows the peer (or, for null, this instance). */
export function setSpectrumTarget(peer: InstanceCard | null): void {
  const host = peer ? hostIdOf(peer) : "";
  const target = spectrumTargetFor(host, peer?.supportsSelectedAnalyzer ?? true);
  const key = target.page ?? target.bridge;
  const t = performance.now();
  if (!shouldResend(lastTarget, key, t, SPECTRUM_REPEAT_MS)) return;
  lastTarget = { value: key, at: t };
  const pageHook = win().setVornelEQSelectedSpectrumTarget as ((id: string, token?: number) => void) | undefined;
  if (hasBridgeMethod("setSelectedPeerSpectrumTarget")) callBridge("setSelectedPeerSpectrumTarget", [target.bridge], undefined);
  else pageHook?.(target.bridge);
  if (target.page !== null) pageHook?.(target.page);
  if (target.clearTelemetry) clearDynamicTelemetry();
}

export const activationStats = { activations: 0, bursts: 0, coalesced: 0, lastAt: -Infinity };

function activatePeer(peer: InstanceCard, request: boolean): void {
  const t = performance.now();
  activationStats.activations++;
  if (t - activationStats.lastAt < ACTIVATION_BURST_MS) activationStats.coalesced++;
  else activationStats.bursts++;
  activationStats.lastAt = t;
  reportNetworkVisible(true);
  setSpectrumTarget(peer);
  callBridge("setRemoteBandSoloMode", [hostIdOf(peer), pageState.peek().settings.bandSoloMode === "context" ? 1 : 0], undefined);
  if (request) requestPeerState(hostIdOf(peer), "vornel-instance-activate");
}

setCurrentPeerHydratedHandler((card) => {
  updateState((s) => (s.selectedBandId > 0 && card.bands.some((b) => b.id === s.selectedBandId) ? s : followSelection(s, { ...s, selectedBandId: 0 }, true)));
  activatePeer(card, false);
});

// ---------------------------------------------------------------------------------------------
// Switching the current instance

function claimFocus(): void {
  const claim = win().__vornelEqClaimVisualFocus;
  if (typeof claim === "function") (claim as () => void)();
}

function showLocal(s: PageState, index: number, card: InstanceCard): void {
  const next: PageState = {
    ...s,
    currentInstanceId: card.id,
    activeInstanceIndex: index,
    selectedBandId: 0,
    globalBypass: card.bypassed,
    outputGain: card.outputGain,
    gainScale: card.gainScale,
    characterMode: card.characterMode,
  };
  pageState.value = followSelection(s, next, true);
  win().vornelEQ_currentInstanceIsRemote = false;
  win().vornelEQ_currentInstanceId = card.id;
  setSpectrumTarget(null);
  if (!masterListOpen.peek()) reportNetworkVisible(true);
  applyWholeInstance(index, slotList(s, s.activeSlot).length, card);
}

/** Makes a card (own slot card or "remote_" peer) the one the page edits; false when refused. */
export function switchInstance(id: string): boolean {
  const s = pageState.peek();
  if (!switchAllowed(s.settings.targetLocked, s.currentInstanceId, id)) return false;
  const locals = slotList(s, s.activeSlot);
  const index = locals.findIndex((c) => c.id === id);
  const peer = index < 0 ? s.peers.find((p) => p.id === id) : undefined;
  if (index < 0 && !peer) return false;
  claimFocus();
  if (peer) {
    pageState.value = followSelection(s, { ...s, currentInstanceId: peer.id, selectedBandId: 0 }, true);
    win().vornelEQ_currentInstanceIsRemote = true;
    win().vornelEQ_currentInstanceId = peer.id;
    activatePeer(peer, true);
    return true;
  }
  showLocal(s, index, locals[index]);
  return true;
}

/** The window has the focus again: the current peer is told again that it is watched. */
export function reactivateCurrentPeer(): void {
  const peer = currentPeer();
  if (peer) activatePeer(peer, true);
}

setCurrentPeerDroppedHandler(() => {
  const s = pageState.peek();
  const gone = s.currentInstanceId;
  forgetPeer(gone.replace(/^remote_/i, ""));
  const list = slotList(s, s.nativeSlot);
  const state: PageState = { ...s, activeSlot: s.nativeSlot, peers: s.peers.filter((p) => p.id !== gone) };
  showLocal(state, 0, list[0]);
});

// ---------------------------------------------------------------------------------------------
// A/B

/** The slot the header shows: the peer's own while a peer is current. */
export function displayedSlot(s: PageState): SlotName {
  return currentPeer(s)?.activeSlot ?? s.activeSlot;
}

export function switchSlot(slot: SlotName): void {
  const s = pageState.peek();
  if (displayedSlot(s) === slot) return;
  const peer = currentPeer(s);
  if (peer) {
    switchPeerSlot(peer, slot);
    setSpectrumTarget(peer);
    return;
  }
  const merged = mergeSlotLists(slotList(s, s.activeSlot), slotList(s, slot));
  if (merged.length === 0) return;
  let index = merged.findIndex((c) => c.id === s.currentInstanceId);
  if (index < 0) index = Math.min(Math.max(0, s.activeInstanceIndex), merged.length - 1);
  const card = merged[index];
  const lists = slot === "B" ? { instancesB: merged } : { instancesA: merged };
  const lastReceived = { ...s.lastReceived, global_bypass: boolParam(card.bypassed), master_out: card.outputGain, character_mode: card.characterMode, gain_scale: card.gainScale };
  const keepBand = card.bands.some((b) => b.id === s.selectedBandId);
  const next: PageState = {
    ...s,
    ...lists,
    activeSlot: slot,
    nativeSlot: slot,
    currentInstanceId: card.id,
    activeInstanceIndex: index,
    globalBypass: card.bypassed,
    outputGain: Math.min(24, Math.max(-24, card.outputGain)),
    gainScale: Math.min(200, Math.max(0, card.gainScale)),
    characterMode: Math.min(2, Math.max(0, card.characterMode)),
    lastReceived,
    selectedBandId: keepBand ? s.selectedBandId : card.bands[0]?.id ?? s.selectedBandId,
  };
  pageState.value = next;
  callBridge("setParameter", ["active_slot", slotIndex(slot)], undefined);
  applyWholeInstance(index, merged.length, card);
}

export function copySlot(): void {
  const s = pageState.peek();
  if (isCurrentPeer(s)) return;
  copiedSlot.value = JSON.parse(JSON.stringify(slotList(s, s.activeSlot))) as InstanceCard[];
}

export function pasteCopiedSlot(): void {
  const copied = copiedSlot.peek();
  const s = pageState.peek();
  if (!copied || isCurrentPeer(s)) return;
  const list = pasteSlot(slotList(s, s.activeSlot), copied);
  const slot = s.activeSlot;
  // The polarity is the plug-in's, not the copied cards': it stays as it is.
  let next: PageState = withPhaseInvert(slot === "B" ? { ...s, instancesB: list } : { ...s, instancesA: list }, s.phaseInvert);
  next = { ...next, history: { ...next.history, [slot]: pushEntry(next.history[slot], slotList(next, slot), "Paste slot") } };
  pageState.value = next;
  pulseCurve();
  const index = currentCardIndex(next);
  const card = slotList(next, slot)[index];
  if (card) {
    updateState((st) => ({ ...st, globalBypass: card.bypassed, outputGain: card.outputGain, gainScale: card.gainScale, characterMode: card.characterMode }));
    applyWholeInstance(index, list.length, card);
  }
}

// ---------------------------------------------------------------------------------------------
// Card updates from the master list and the instance menu

export type CardChanges = Partial<Pick<InstanceCard, "bands" | "outputGain" | "bypassed" | "characterMode" | "isGlobalSolo" | "isVornelMonitor">>;

const ownInstanceId = (): string => {
  const id = win().__vstInstanceId;
  return typeof id === "string" ? id : "";
};

export function updateCard(id: string, changes: CardChanges): void {
  const s = pageState.peek();
  const peer = s.peers.find((p) => p.id === id);
  if (peer) {
    const c: CardChanges = { ...changes };
    if (!peer.supportsPeerAudio) {
      delete c.isGlobalSolo;
      delete c.isVornelMonitor;
    }
    const host = hostIdOf(peer);
    if (c.bands) sendPeerBandList(peer, c.bands);
    if (c.outputGain !== undefined) writePeerGlobal(peer, "master_out", c.outputGain);
    if (c.bypassed !== undefined) writePeerGlobal(peer, "global_bypass", c.bypassed);
    if (c.characterMode !== undefined) writePeerGlobal(peer, "character_mode", c.characterMode);
    if (c.isGlobalSolo !== undefined) {
      callBridge("setGlobalSolo", [host, c.isGlobalSolo], undefined);
      setSolo(id, c.isGlobalSolo);
    }
    if (c.isVornelMonitor !== undefined) {
      callBridge("setVornelMonitor", [host, c.isVornelMonitor], undefined);
      setMonitor((card) => card.id === id, c.isVornelMonitor);
    }
    return;
  }
  const list = slotList(s, s.activeSlot);
  const index = list.findIndex((c) => c.id === id);
  if (index < 0) return;
  const wasCurrent = s.currentInstanceId === id && !isCurrentPeer(s);
  const updated = { ...list[index], ...changes };
  let next: PageState = replaceLocal(s, index, updated);
  next = { ...next, history: { ...next.history, [s.activeSlot]: pushEntry(next.history[s.activeSlot], slotList(next, s.activeSlot), "Update instance") } };
  next = { ...next, currentInstanceId: id, activeInstanceIndex: index, globalBypass: updated.bypassed, outputGain: updated.outputGain, gainScale: updated.gainScale, characterMode: updated.characterMode };
  pageState.value = followSelection(s, next);
  if (changes.isGlobalSolo !== undefined) {
    callBridge("setGlobalSolo", [ownInstanceId(), changes.isGlobalSolo], undefined);
    setSolo(id, changes.isGlobalSolo);
  }
  if (changes.isVornelMonitor !== undefined) {
    callBridge("setVornelMonitor", [ownInstanceId(), changes.isVornelMonitor], undefined);
    setMonitor((card) => !/^remote_/i.test(card.id), changes.isVornelMonitor);
  }
  if (!wasCurrent || changes.bands) {
    applyWholeInstance(index, list.length, slotList(pageState.peek(), s.activeSlot)[index]);
    return;
  }
  callBridge("setParameter", ["master_out", updated.outputGain], undefined);
  callBridge("setParameter", ["global_bypass", boolParam(updated.bypassed)], undefined);
  callBridge("setParameter", ["character_mode", updated.characterMode], undefined);
}

function replaceLocal(s: PageState, index: number, card: InstanceCard): PageState {
  const list = slotList(s, s.activeSlot).slice();
  list[index] = card;
  return s.activeSlot === "B" ? { ...s, instancesB: list } : { ...s, instancesA: list };
}

/** One global solo: the soloed card's flag, every other card's cleared. */
function setSolo(id: string, on: boolean): void {
  const apply = (c: InstanceCard) => (c.id === id ? { ...c, isGlobalSolo: on } : on && c.isGlobalSolo ? { ...c, isGlobalSolo: false } : c);
  updateState((st) => ({ ...st, instancesA: st.instancesA.map(apply), instancesB: st.instancesB.map(apply), peers: st.peers.map(apply) }));
}

/** The monitor: on for the cards `isTarget` picks, and then off for all others. */
function setMonitor(isTarget: (c: InstanceCard) => boolean, on: boolean): void {
  const apply = (c: InstanceCard) => (isTarget(c) ? { ...c, isVornelMonitor: on } : on && c.isVornelMonitor ? { ...c, isVornelMonitor: false } : c);
  updateState((st) => ({ ...st, instancesA: st.instancesA.map(apply), instancesB: st.instancesB.map(apply), peers: st.peers.map(apply) }));
}

/** A preset from the instance menu: its bands on that card, which becomes current. */
export function applyBandsToCard(id: string, presetName: string, bands: Band[]): void {
  updateCard(id, { bands });
  if (!/^remote_/i.test(id)) updateState((s) => ({ ...s, presetName, selectedBandId: bands[0]?.id ?? s.selectedBandId }));
}

// ---------------------------------------------------------------------------------------------
// Names and order

export function renameCard(id: string, raw: string): void {
  const name = cleanName(raw);
  if (name === null) return;
  const s = pageState.peek();
  const peer = s.peers.find((p) => p.id === id);
  if (peer) {
    setNetwork({ ...network, naming: renamePeer(network.naming, hostIdOf(peer), name) });
    instanceStorage.saveNames(network.naming.userNames);
    updateState((st) => ({ ...st, peers: st.peers.map((p) => (p.id === id ? { ...p, name } : p)) }));
    return;
  }
  const list = slotList(s, s.activeSlot);
  const index = list.findIndex((c) => c.id === id);
  if (index < 0 || list[index].name === name) return;
  let next = replaceLocal(s, index, { ...list[index], name });
  next = { ...next, history: { ...next.history, [s.activeSlot]: pushEntry(next.history[s.activeSlot], slotList(next, s.activeSlot), `Rename instance: ${name}`) } };
  pageState.value = next;
  callBridge("setInstanceProperties", [index, id, name], undefined);
}

/** Own cards in a new order; only a single move is taken. */
export function reorderLocalCards(ids: string[]): boolean {
  const s = pageState.peek();
  const move = singleMove(slotList(s, s.activeSlot), ids);
  if (!move) return false;
  const { from, to } = move;
  const current = currentCardIndex(s);
  const next: PageState = {
    ...s,
    instancesA: moveItem(s.instancesA, from, to),
    instancesB: moveItem(s.instancesB, from, to),
    history: { A: moveInHistory(s.history.A, from, to), B: moveInHistory(s.history.B, from, to) },
    activeInstanceIndex: isCurrentPeer(s) ? indexAfterMove(s.activeInstanceIndex, from, to) : indexAfterMove(current, from, to),
  };
  pageState.value = next;
  callBridge("reorderInstances", [from, to], undefined);
  return true;
}

/** Peers in a new order: their keys take their new places in the stored order. */
export function reorderPeerCards(ids: string[]): void {
  const s = pageState.peek();
  const counts = persistentCounts(s.peers);
  const byId = new Map(s.peers.map((p) => [p.id, p]));
  const keys = ids.map((id) => byId.get(id)).filter((p): p is InstanceCard => !!p).map((p) => orderKey(p, counts));
  const order = reorderKeys(network.order, keys);
  setNetwork({ ...network, order });
  instanceStorage.saveOrder(order);
  const rank = new Map(ids.map((id, i) => [id, i]));
  updateState((st) => ({ ...st, peers: st.peers.slice().sort((a, b) => (rank.get(a.id) ?? Infinity) - (rank.get(b.id) ?? Infinity)) }));
}

// ---------------------------------------------------------------------------------------------
// The master list and the target lock

export function openMasterList(): void {
  if (masterListOpen.peek()) return;
  masterListOpen.value = true;
  reportNetworkVisible(true);
}

export function closeMasterList(): void {
  if (!masterListOpen.peek()) return;
  masterListOpen.value = false;
  reportNetworkVisible(true);
}

export function setTargetLocked(locked: boolean): void {
  updateState((s) => (s.settings.targetLocked === locked ? s : { ...s, settings: { ...s.settings, targetLocked: locked } }));
}

/** The card the page edits, for views. */
export const shownCard = (s: PageState): InstanceCard | undefined => currentCard(s);
