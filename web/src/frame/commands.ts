// The frame's commands: undo, redo and history jumps, the band clipboard, bypass, card
// navigation and the editor size. The header's buttons and the keyboard both come here.

import { signal } from "@preact/signals";
import { pageState, updateState } from "../store/store";
import { currentCard, isCurrentPeer, slotList, type EditorSize } from "../store/state";
import type { Band } from "../store/bands";
import { applyWholeInstance, setGlobal, setPageSetting } from "../bridge/sync";
import { callBridge } from "../bridge/vstBridge";
import { showToast } from "../editing/ui";
import { addBandWithHistory, endInteraction, removeBandWithHistory } from "../editing/actions";
import { pushEntry } from "./history";
import { HISTORY_TOAST_MS, stepHistory, type HistoryMove } from "./historySteps";
import { cardTarget, duplicateFields, peerBandParams, showCard, withCurrentCardBands } from "./cardEdits";

export const PASTE_LABEL = "Paste bands";
export const CURVE_PULSE_MS = 800;

/** While true the curve shows a short pulse (after a paste). */
export const curvePulse = signal(false);
let pulseTimer: ReturnType<typeof setTimeout> | undefined;

function pulseCurve(): void {
  clearTimeout(pulseTimer);
  curvePulse.value = false;
  // A new paste during a pulse starts it again from the beginning.
  requestAnimationFrame(() => {
    curvePulse.value = true;
    pulseTimer = setTimeout(() => (curvePulse.value = false), CURVE_PULSE_MS);
  });
}

export function moveHistory(move: HistoryMove): boolean {
  const step = stepHistory(pageState.peek(), move);
  if (!step) return false;
  pageState.value = step.state;
  applyWholeInstance(step.cardIndex, step.count, step.card);
  showToast(step.toast, HISTORY_TOAST_MS);
  return true;
}

export const undo = () => moveHistory("undo");
export const redo = () => moveHistory("redo");
export const jumpToEntry = (index: number) => moveHistory({ jumpTo: index });

function peerHostId(): string | null {
  const s = pageState.peek();
  if (!isCurrentPeer(s)) return null;
  const peer = s.peers.find((p) => p.id === s.currentInstanceId);
  return peer ? peer.hostInstanceId || peer.id : null;
}

export function toggleBypass(): void {
  const s = pageState.peek();
  const card = currentCard(s);
  if (!card) return;
  const host = peerHostId();
  if (host === null) {
    setGlobal("globalBypass", !s.globalBypass);
    endInteraction();
    return;
  }
  const bypassed = !card.bypassed;
  updateState((st) => ({ ...st, peers: st.peers.map((p) => (p.id === card.id ? { ...p, bypassed } : p)) }));
  callBridge("setRemoteParametersBatch", [host, { global_bypass: bypassed ? 1 : 0 }], undefined);
}

let clipboard: Band[] | null = null;

export function copyBands(): void {
  const card = currentCard(pageState.peek());
  if (card) clipboard = card.bands.map((b) => ({ ...b, dynamic: { ...b.dynamic } }));
}

export function pasteBands(): void {
  const bands = clipboard;
  const s = pageState.peek();
  const card = currentCard(s);
  if (!bands || !card) return;
  const host = peerHostId();
  if (host !== null) {
    updateState((st) => ({ ...st, peers: st.peers.map((p) => (p.id === card.id ? { ...p, bands } : p)) }));
    callBridge("setRemoteParametersBatch", [host, peerBandParams(bands)], undefined);
    pulseCurve();
    return;
  }
  let next = withCurrentCardBands(s, bands);
  if (next === s) return;
  const slot = next.activeSlot;
  next = { ...next, history: { ...next.history, [slot]: pushEntry(next.history[slot], slotList(next, slot), PASTE_LABEL) } };
  pageState.value = next;
  const list = slotList(next, slot);
  const pasted = currentCard(next)!;
  applyWholeInstance(list.indexOf(pasted), list.length, pasted);
  pulseCurve();
}

export function removeSelectedBand(): void {
  const s = pageState.peek();
  if (isCurrentPeer(s)) return;
  removeBandWithHistory(s.selectedBandId);
}

export function duplicateSelectedBand(): void {
  const s = pageState.peek();
  if (isCurrentPeer(s)) return;
  const band = currentCard(s)?.bands.find((b) => b.id === s.selectedBandId);
  if (band) addBandWithHistory(duplicateFields(band));
}

export function moveToCard(action: "previousCard" | "nextCard" | "firstCard" | "lastCard"): void {
  const s = pageState.peek();
  const target = cardTarget(s, action);
  if (!target) return;
  pageState.value = showCard(s, target);
  if (target.localIndex >= 0) applyWholeInstance(target.localIndex, slotList(s, s.activeSlot).length, target.card);
}

/** F: between the largest and the smallest window. */
export function toggleEditorSize(): void {
  const size: EditorSize = pageState.peek().settings.editorSize === "full" ? "compact" : "full";
  setPageSetting("editorSize", size);
}
