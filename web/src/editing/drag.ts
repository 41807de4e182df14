// The maths of dragging a band's handle: where the handle goes for a pointer position, what
// frequency and gain that means, and which of those go to the store at each paced commit.

import { freqToX, gainMargin, gainToY, xToFreq, yToGain } from "../graph/axes";
import type { BandChange } from "../store/bands";

/** The pointer must travel this far (screen px) before a press becomes a drag. */
export const DRAG_START_PX = 4;
/** Bells and shelves stay this far inside the stage's sides; cuts may reach the edges. */
export const SIDE_INSET_PX = 20;
/** A pointer this close to the top or bottom margin pins the handle to the gain limit. */
export const PIN_DISTANCE_PX = 2;
export const FINE_FACTOR = 0.1;
export const GAIN_LIMIT_DB = 30;
/** The store and the native side hear about a drag at most this often. */
export const COMMIT_INTERVAL_MS = 32;
/** Smaller moves are not worth a parameter write. */
export const COMMIT_EPSILON = 0.0001;

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

export interface DragAnchor {
  cut: boolean;
  /** Pointer at the anchor, screen px (client coordinates). */
  pointerX: number;
  pointerY: number;
  /** The same pointer in stage layout px. */
  pointerLayoutY: number;
  /** Handle centre at the anchor, stage layout px. */
  handleX: number;
  handleY: number;
  /** The band's frequency and gain at the anchor, kept while the pointer has not moved that way
      (a round trip through the mappings would send noise to the native side). */
  freq: number;
  gain: number;
  /** Stage layout size. */
  width: number;
  height: number;
  /** Layout px per screen px (layout width / on-screen width). */
  ratio: number;
  /** Whether the anchor was taken with Shift held. */
  fine: boolean;
}

export interface DragPointer {
  x: number;
  y: number;
  shift: boolean;
}

export interface DragPosition {
  x: number;
  y: number;
  freq: number;
  gain: number;
}

export function dragStarted(press: { x: number; y: number }, pointer: { x: number; y: number }): boolean {
  return Math.hypot(pointer.x - press.x, pointer.y - press.y) >= DRAG_START_PX;
}

/** Where the pointer is on the stage, layout px, vertically. */
export function pointerLayoutY(anchor: DragAnchor, pointer: DragPointer): number {
  return anchor.pointerLayoutY + (pointer.y - anchor.pointerY) * anchor.ratio;
}

/**
 * The handle for a pointer position. `offsetDb` is the band's current dynamic offset: the handle
 * is drawn at gain + offset, so the gain is the position's dB less the offset.
 */
export function dragPosition(anchor: DragAnchor, pointer: DragPointer, offsetDb = 0): DragPosition {
  const { width, height } = anchor;
  const scale = anchor.ratio * (pointer.shift ? FINE_FACTOR : 1);
  const inset = anchor.cut ? 0 : Math.min(SIDE_INSET_PX, width / 2);
  const x = pointer.x === anchor.pointerX ? anchor.handleX : clamp(anchor.handleX + (pointer.x - anchor.pointerX) * scale, inset, width - inset);
  const freq = pointer.x === anchor.pointerX ? anchor.freq : xToFreq(x, width);
  if (anchor.cut) return { x, y: gainToY(0, height), freq, gain: anchor.gain };
  if (pointer.y === anchor.pointerY) return { x, y: anchor.handleY, freq, gain: anchor.gain };

  const m = gainMargin(height);
  const top = m;
  const bottom = height - m;
  let y: number;
  const py = pointerLayoutY(anchor, pointer);
  if (!pointer.shift && py <= top + PIN_DISTANCE_PX) y = top;
  else if (!pointer.shift && py >= bottom - PIN_DISTANCE_PX) y = bottom;
  else y = clamp(anchor.handleY + (pointer.y - anchor.pointerY) * scale, top, bottom);
  const offset = Number.isFinite(offsetDb) ? offsetDb : 0;
  const gain = clamp(yToGain(y, height) - offset, -GAIN_LIMIT_DB, GAIN_LIMIT_DB);
  return { x, y, freq, gain };
}

/**
 * A new anchor at the handle's current place. Taken whenever Shift is pressed or released during
 * a drag, so the handle carries on from where it is instead of jumping to where the other scale
 * would have put it.
 */
export function reanchor(anchor: DragAnchor, pointer: DragPointer, live: DragPosition): DragAnchor {
  return {
    ...anchor,
    pointerX: pointer.x,
    pointerY: pointer.y,
    pointerLayoutY: pointerLayoutY(anchor, pointer),
    handleX: live.x,
    handleY: live.y,
    freq: live.freq,
    gain: live.gain,
    fine: pointer.shift,
  };
}

/** The anchor of a handle at (freq, gain + offset) pressed at a pointer position. */
export function anchorFor(
  band: { freq: number; gain: number; cut: boolean },
  offsetDb: number,
  pointer: { x: number; y: number; layoutY: number; shift: boolean },
  stage: { width: number; height: number; ratio: number },
): DragAnchor {
  return {
    cut: band.cut,
    pointerX: pointer.x,
    pointerY: pointer.y,
    pointerLayoutY: pointer.layoutY,
    handleX: freqToX(band.freq, stage.width),
    handleY: gainToY(band.cut ? 0 : band.gain + offsetDb, stage.height),
    freq: band.freq,
    gain: band.gain,
    width: stage.width,
    height: stage.height,
    ratio: stage.ratio,
    fine: pointer.shift,
  };
}

export interface Committed {
  freq: number;
  gain: number;
}

/**
 * The fields of a paced commit: those that moved at least COMMIT_EPSILON since the last one
 * (gain only for bells and shelves). `exact` (the release) sends any difference at all.
 */
export function commitChange(last: Committed, live: Committed, cut: boolean, exact = false): BandChange | null {
  const moved = (a: number, b: number) => (exact ? a !== b : Math.abs(a - b) >= COMMIT_EPSILON);
  const change: BandChange = {};
  if (moved(live.freq, last.freq)) change.freq = live.freq;
  if (!cut && moved(live.gain, last.gain)) change.gain = live.gain;
  return change.freq === undefined && change.gain === undefined ? null : change;
}

/** How long to wait before the next commit may go out (0: now). */
export function commitWait(lastCommitAt: number, now: number): number {
  return Math.max(0, lastCommitAt + COMMIT_INTERVAL_MS - now);
}
