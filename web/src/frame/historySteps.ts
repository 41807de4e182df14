// Undo, redo and jumps through a slot's edit history, as pure steps on the store. The caller
// applies the returned card to the native side as one whole instance and shows the toast.

import { isLiveBand } from "../store/bands";
import type { InstanceCard } from "../store/instances";
import { isCurrentPeer, slotList, type PageState, type SlotHistory } from "../store/state";

export const HISTORY_TOAST_MS = 1400;

export type HistoryMove = "undo" | "redo" | { jumpTo: number };

export interface HistoryStep {
  state: PageState;
  /** The card to apply as a whole instance, with its index and the slot list's length. */
  card: InstanceCard;
  cardIndex: number;
  count: number;
  toast: string;
}

export const canUndo = (h: SlotHistory): boolean => h.index > 0;
export const canRedo = (h: SlotHistory): boolean => h.index < h.entries.length - 1;

function targetOf(h: SlotHistory, move: HistoryMove): number | null {
  const target = move === "undo" ? h.index - 1 : move === "redo" ? h.index + 1 : move.jumpTo;
  if (!Number.isInteger(target) || target < 0 || target >= h.entries.length || target === h.index) return null;
  return target;
}

function toastFor(h: SlotHistory, move: HistoryMove, target: number): string {
  if (move === "undo") return `Undid: ${h.entries[h.index].label}`;
  if (move === "redo") return `Redid: ${h.entries[target].label}`;
  return `${target < h.index ? "Jumped back to: " : "Jumped forward to: "}${h.entries[target].label}`;
}

/** The store after moving the shown slot's history; null when there is nothing to move to. */
export function stepHistory(s: PageState, move: HistoryMove): HistoryStep | null {
  if (isCurrentPeer(s)) return null;
  const slot = s.activeSlot;
  const h = s.history[slot];
  const target = targetOf(h, move);
  if (target === null) return null;
  const list = h.entries[target].instances;
  if (list.length === 0) return null;

  const kept = list.findIndex((c) => c.id === s.currentInstanceId);
  const cardIndex = kept >= 0 ? kept : Math.min(Math.max(0, s.activeInstanceIndex), list.length - 1);
  const card = list[cardIndex];
  const bands = card.bands.filter(isLiveBand);
  const selectedBandId = bands.some((b) => b.id === s.selectedBandId) ? s.selectedBandId : bands.length > 0 ? Math.min(...bands.map((b) => b.id)) : s.selectedBandId;

  const state: PageState = {
    ...s,
    ...(slot === "B" ? { instancesB: list } : { instancesA: list }),
    currentInstanceId: card.id,
    activeInstanceIndex: cardIndex,
    globalBypass: card.bypassed,
    outputGain: card.outputGain,
    gainScale: card.gainScale,
    characterMode: card.characterMode,
    selectedBandId,
    history: { ...s.history, [slot]: { ...h, index: target } },
  };
  return { state, card, cardIndex, count: list.length, toast: toastFor(h, move, target) };
}

/** Where every entry stands relative to the current one, for the history menu. */
export function historyMarkers(h: SlotHistory): { label: string; marker: "Now" | "Undo" | "Redo" }[] {
  return h.entries.map((e, i) => ({ label: e.label, marker: i === h.index ? "Now" : i < h.index ? "Undo" : "Redo" }));
}

/** Both slots' histories start again from what they hold now, under one description. */
export function restartHistories(s: PageState, label: string): PageState {
  return {
    ...s,
    history: {
      A: { entries: [{ label, instances: slotList(s, "A") }], index: 0 },
      B: { entries: [{ label, instances: slotList(s, "B") }], index: 0 },
    },
  };
}
