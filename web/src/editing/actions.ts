// The editing controls' one way into the store: band edits, additions and removals, the end of
// an interaction (which commits the edit history) and parameter gestures. Views call these and
// nothing else to change bands.

import type { Band, BandChange } from "../store/bands";
import { pageState, updateState } from "../store/store";
import { currentCard, isCurrentPeer, slotList, type PageState } from "../store/state";
import { addCurrentBand, editCurrentBand, removeCurrentBand } from "../bridge/sync";
import { callBridge } from "../bridge/vstBridge";
import { addBandLabel, commitInteraction, pushEntry, removeBandLabel } from "../frame/history";
import { currentPeer, flushPeerWrites } from "../peers/peerSync";
import { hostIdOf } from "../peers/peerList";

export function selectBand(id: number): void {
  updateState((s) => (s.selectedBandId === id ? s : { ...s, selectedBandId: id }));
}

export function currentBand(id: number, s: PageState = pageState.peek()): Band | undefined {
  return currentCard(s)?.bands.find((b) => b.id === id);
}

/** An edit of a band of the current instance; edits of a band that has gone are dropped. */
export function updateBand(id: number, change: BandChange): void {
  if (!currentBand(id)) return;
  editCurrentBand(id, change);
}

/** A discrete step under its own name (presets, additions, removals). */
export function pushHistory(label: string): void {
  updateState((s) => {
    if (isCurrentPeer(s)) return s;
    const slot = s.activeSlot;
    const h = pushEntry(s.history[slot], slotList(s, slot), label);
    return h === s.history[slot] ? s : { ...s, history: { ...s.history, [slot]: h } };
  });
}

/** A new band in the lowest free slot, selected and recorded; false when all twelve are in use. */
export function addBandWithHistory(fields: Partial<Band>): boolean {
  const before = pageState.peek();
  addCurrentBand(fields);
  if (pageState.peek() === before) return false;
  pushHistory(addBandLabel(fields.freq ?? 1000));
  return true;
}

/**
 * Several new bands as one step (a preset chain): each in the lowest free slot, the first of them
 * selected, one history entry. Answers the slots the bands went to; bands past the twelfth slot
 * are not made.
 */
export function addBandsWithHistory(list: readonly Partial<Band>[], label: (created: number) => string): number[] {
  const created: number[] = [];
  for (const fields of list) {
    const before = pageState.peek();
    addCurrentBand(fields);
    const after = pageState.peek();
    if (after === before) break;
    created.push(after.selectedBandId);
  }
  if (created.length === 0) return created;
  selectBand(created[0]);
  pushHistory(label(created.length));
  return created;
}

export function removeBandWithHistory(id: number): void {
  if (!currentBand(id)) return;
  removeCurrentBand(id);
  pushHistory(removeBandLabel(id));
}

/** A drag, knob turn or field edit has ended: the history takes what it changed. */
export function endInteraction(): void {
  flushPeerWrites();
  updateState((s) => {
    if (isCurrentPeer(s)) return s;
    const slot = s.activeSlot;
    const h = commitInteraction(s.history[slot], slotList(s, slot));
    return h === s.history[slot] ? s : { ...s, history: { ...s.history, [slot]: h } };
  });
}

// Gestures: begun once per interaction and parameter, ended once; a begun set is remembered so
// that a lost pointer or a closing control can end whatever is still open. While a peer is the
// current instance the gesture is the peer's, and it ends on that peer even after a switch.
const openGestures = new Map<string, string | null>();

export function beginGesture(parameterId: string): void {
  if (openGestures.has(parameterId)) return;
  const peer = currentPeer();
  const host = peer ? hostIdOf(peer) : null;
  openGestures.set(parameterId, host);
  if (host === null) callBridge("beginParameterGesture", [parameterId], undefined);
  else callBridge("beginRemoteParameterGesture", [host, parameterId], undefined);
}

export function endGesture(parameterId: string): void {
  if (!openGestures.has(parameterId)) return;
  const host = openGestures.get(parameterId) ?? null;
  openGestures.delete(parameterId);
  if (host === null) callBridge("endParameterGesture", [parameterId], undefined);
  else {
    // The knob's last values leave before the gesture closes.
    flushPeerWrites();
    callBridge("endRemoteParameterGesture", [host, parameterId], undefined);
  }
}

export function endAllGestures(): void {
  for (const id of [...openGestures.keys()]) endGesture(id);
}

export function openGestureIds(): string[] {
  return [...openGestures.keys()];
}
