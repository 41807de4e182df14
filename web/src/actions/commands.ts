// The editor's commands: undo, redo and history jumps, the band clipboard, bypass, card
// navigation and the editor size. The header's buttons and the keyboard both come here; they
// combine history, peers and instances, so they live above all three.

import { pageState } from "../store/store";
import { currentCard, isCurrentPeer, slotList, type EditorSize } from "../store/state";
import type { Band } from "../store/bands";
import { applyWholeInstance, setGlobal, setPageSetting } from "../bridge/sync";
import { showToast } from "../editing/ui";
import { addBandWithHistory, endInteraction, removeBandWithHistory } from "../editing/actions";
import { pushEntry } from "../frame/history";
import { HISTORY_TOAST_MS, stepHistory, type HistoryMove } from "../frame/historySteps";
import { cardTarget, duplicateFields, withCurrentCardBands } from "../frame/cardEdits";
import { flushPeerWrites, sendPeerBandList, writePeerGlobal } from "../peers/peerSync";
import { switchInstance } from "../instances/instanceActions";
import { pulseCurve } from "../graph/curvePulse";
import type { KeyboardActions } from "../frame/keyboard";
import { exportSession } from "./sessionActions";

export const PASTE_LABEL = "Paste bands";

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

/** The keyboard's table. The walkthrough's Shift+? is taken but does nothing until it exists. */
export const keyboardActions: KeyboardActions = {
  exportSession: () => exportSession(),
  walkthrough: () => undefined,
  toggleBypass,
  undo: () => void undo(),
  redo: () => void redo(),
  copyBands,
  pasteBands,
  removeBand: removeSelectedBand,
  duplicateBand: duplicateSelectedBand,
  toggleEditorSize,
  previousCard: () => moveToCard("previousCard"),
  nextCard: () => moveToCard("nextCard"),
  firstCard: () => moveToCard("firstCard"),
  lastCard: () => moveToCard("lastCard"),
};
