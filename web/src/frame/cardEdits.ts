// Whole-card steps the shortcuts take on the store: pasting a band list, duplicating a band,
// and moving to another card of the combined list (local cards, then peers).

import { BAND_SLOTS, isLiveBand, normaliseBand, type Band } from "../store/bands";
import { bandToParams, parkedParams, type ParamMap } from "../store/params";
import { currentCardIndex, followSelection, isCurrentPeer, slotList, type PageState } from "../store/state";
import type { InstanceCard } from "../store/instances";
import { cardStep } from "./keymap";

export const DUPLICATE_FREQ_FACTOR = 1.5;
export const MAX_FREQ = 20000;

/** The current local card with `bands` in place of its own. */
export function withCurrentCardBands(s: PageState, bands: Band[]): PageState {
  const list = slotList(s, s.activeSlot);
  const at = currentCardIndex(s);
  if (at < 0 || at >= list.length) return s;
  const next = list.slice();
  next[at] = { ...list[at], bands: bands.filter(isLiveBand).map((b) => normaliseBand(b)) };
  return s.activeSlot === "B" ? { ...s, instancesB: next } : { ...s, instancesA: next };
}

/** A peer receives a band list as parameter edits: every slot, the missing ones parked. */
export function peerBandParams(bands: Band[]): ParamMap {
  const byId = new Map(bands.filter(isLiveBand).map((b) => [b.id, b]));
  const params: ParamMap = {};
  for (let n = 1; n <= BAND_SLOTS; n++) {
    const band = byId.get(n);
    Object.assign(params, band ? bandToParams(band) : parkedParams(n));
  }
  return params;
}

/** The fields of a duplicate of `band`: half an octave and a bit higher, never above 20 kHz. */
export function duplicateFields(band: Band): Partial<Band> {
  const { id: _id, ...rest } = band;
  return { ...rest, solo: false, freq: Math.min(MAX_FREQ, band.freq * DUPLICATE_FREQ_FACTOR) };
}

export interface CardTarget {
  card: InstanceCard;
  /** Index in the local list, or -1 for a peer. */
  localIndex: number;
}

/** The card a navigation shortcut lands on, or null when it stays where it is. */
export function cardTarget(s: PageState, action: "previousCard" | "nextCard" | "firstCard" | "lastCard"): CardTarget | null {
  const locals = slotList(s, s.activeSlot);
  const combined = [...locals, ...s.peers];
  const current = isCurrentPeer(s) ? locals.length + s.peers.findIndex((p) => p.id === s.currentInstanceId) : currentCardIndex(s);
  const to = cardStep(action, current, combined.length);
  if (to < 0 || to === current) return null;
  return { card: combined[to], localIndex: to < locals.length ? to : -1 };
}

/** The store showing the target card; a local one also becomes the native side's active card. */
export function showCard(s: PageState, target: CardTarget): PageState {
  const next: PageState =
    target.localIndex >= 0 ? { ...s, currentInstanceId: target.card.id, activeInstanceIndex: target.localIndex, globalBypass: target.card.bypassed, outputGain: target.card.outputGain, gainScale: target.card.gainScale, characterMode: target.card.characterMode } : { ...s, currentInstanceId: target.card.id };
  return followSelection(s, next);
}
