// The frame's commands: undo, redo and history jumps, the band clipboard, bypass, card
// navigation and the editor size. The header's buttons and the keyboard both come here.

import { signal } from "@preact/signals";
import { pageState } from "../store/store";
import { currentCard, isCurrentPeer, slotList, type EditorSize } from "../store/state";
import type { Band } from "../store/bands";
import { applyWholeInstance, setGlobal, setPageSetting } from "../bridge/sync";
import { showToast } from "../editing/ui";
import { addBandWithHistory, endInteraction, removeBandWithHistory } from "../editing/actions";
import { pushEntry } from "./history";
import { HISTORY_TOAST_MS, stepHistory, type HistoryMove } from "./historySteps";
import { cardTarget, duplicateFields, withCurrentCardBands } from "./cardEdits";
import { flushPeerWrites, sendPeerBandList, writePeerGlobal } from "../instances/peerSync";
import { switchInstance } from "../instances/instanceActions";

export const PASTE_LABEL = "Paste bands";
export const CURVE_PULSE_MS = 800;

/** While true the curve shows a short pulse (after a paste). */
export const curvePulse = signal(false);
let pulseTimer: ReturnType<typeof setTimeout> | undefined;

export function pulseCurve(): void {
  clearTimeout(pulseTimer);
  curvePulse.value = false;
  // A new paste during a pulse starts it again from the beginning.
  requestAnimationFrame(() => {
    curvePulse.value = true;
    pulseTimer = setTimeout(() => (curvePulse.value = false), CURVE_PULSE_MS);
  });
}

export function moveHistory(move: HistoryMove): boolean {
  const before = pageState.peek();
  const step = stepHistory(before, move);
  if (!step) return false;
  pageState.value = step.state;
  applyWholeInstance(step.cardIndex, step.count, step.card);
  // The polarity is the plug-in's, not part of an instance: it goes out on its own.
  if (step.card.phaseInvert !== before.phaseInvert) setGlobal("phaseInvert", step.card.phaseInvert);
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
  writePeerGlobal(card, "global_bypass", !card.bypassed);
  flushPeerWrites();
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
    sendPeerBandList(card, bands);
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

/** Ctrl+arrows: the same switch as a click on a tab, refused under the target lock. */
export function moveToCard(action: "previousCard" | "nextCard" | "firstCard" | "lastCard"): void {
  const target = cardTarget(pageState.peek(), action);
  if (target) switchInstance(target.card.id);
}

/** F: between the largest and the smallest window. */
export function toggleEditorSize(): void {
  const size: EditorSize = pageState.peek().settings.editorSize === "full" ? "compact" : "full";
  setPageSetting("editorSize", size);
}
