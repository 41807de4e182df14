// What the page accepts as a spectrum: the checks on an incoming array, how it lands on the
// 128 display bins, and which frames of a selected peer may replace what is shown. Plain
// functions of plain data; the shared store (spectrum.ts) applies them.

import { stripRemotePrefix } from "../store/bands";

export const SPECTRUM_BINS = 128;
export const MAX_INPUT_LENGTH = 8192;
/** Consecutive bad frames after which a buffer is shown as silence instead of frozen. */
export const INVALID_FRAME_LIMIT = 8;

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);

/** An array (plain or typed) of 1-8192 finite numbers. */
export function isValidSpectrumArray(value: unknown): value is ArrayLike<number> {
  if (!Array.isArray(value) && !(ArrayBuffer.isView(value) && !(value instanceof DataView))) return false;
  const list = value as ArrayLike<unknown>;
  const n = list.length;
  if (!Number.isInteger(n) || n < 1 || n > MAX_INPUT_LENGTH) return false;
  for (let i = 0; i < n; i++) {
    const v = list[i];
    if (typeof v !== "number" || !Number.isFinite(v)) return false;
  }
  return true;
}

/**
 * Puts a valid array onto the display bins: 128 values are copied, one value fills every bin,
 * any other length is read linearly at position i x (n - 1) / 127. Every bin ends in 0-1.
 */
export function resampleInto(out: Float32Array, source: ArrayLike<number>): Float32Array {
  const n = source.length;
  const bins = out.length;
  if (n === bins) {
    for (let i = 0; i < bins; i++) out[i] = clamp01(source[i]);
  } else if (n === 1) {
    out.fill(clamp01(source[0]));
  } else {
    const step = (n - 1) / (bins - 1);
    for (let i = 0; i < bins; i++) {
      const position = i * step;
      const j = Math.min(n - 2, Math.floor(position));
      const t = position - j;
      out[i] = clamp01(source[j] + (source[j + 1] - source[j]) * t);
    }
  }
  return out;
}

/** One display buffer and its run of consecutive invalid frames. */
export interface SpectrumBuffer {
  values: Float32Array;
  invalidFrames: number;
}

export function createSpectrumBuffer(): SpectrumBuffer {
  return { values: new Float32Array(SPECTRUM_BINS), invalidFrames: 0 };
}

export type ArrayOutcome = "absent" | "valid" | "invalid";

/**
 * Applies one incoming array to its buffer. A missing array (undefined or null) changes
 * nothing; an invalid one leaves the buffer as it was until the eighth in a row, which zeroes
 * it; a valid one is stored and ends the run.
 */
export function acceptSpectrumArray(buffer: SpectrumBuffer, input: unknown): ArrayOutcome {
  if (input === undefined || input === null) return "absent";
  if (!isValidSpectrumArray(input)) {
    buffer.invalidFrames++;
    if (buffer.invalidFrames >= INVALID_FRAME_LIMIT) buffer.values.fill(0);
    return "invalid";
  }
  buffer.invalidFrames = 0;
  resampleInto(buffer.values, input);
  return "valid";
}

/** The peer whose spectrum is shown instead of this instance's own. */
export interface PeerTarget {
  /** Without "remote_" prefixes; empty for the own instance. */
  id: string;
  token: number;
  /** -1 until a frame was accepted for this id and token. */
  lastSequence: number;
}

export const NO_PEER_TARGET: PeerTarget = { id: "", token: 0, lastSequence: -1 };

const nonNegativeNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;

/**
 * The target after a selection: an empty id has token 0; otherwise a given token (0 or more,
 * truncated) wins, else the old token is kept for the same id, else 0. Any change of id or
 * token forgets the last accepted sequence, so the new selection's first frame is taken.
 */
export function nextPeerTarget(previous: PeerTarget, peerId: unknown, token: unknown): PeerTarget {
  const id = stripRemotePrefix(peerId);
  const nextToken = id === "" ? 0 : nonNegativeNumber(token) ? Math.trunc(token) : id === previous.id ? previous.token : 0;
  if (id === previous.id && nextToken === previous.token) return previous;
  return { id, token: nextToken, lastSequence: -1 };
}

/**
 * Whether a selected-peer frame belongs to the current selection and is newer than the last
 * one shown: same peer, same token (when both sides carry one) and a later sequence (when the
 * frame carries one).
 */
export function acceptsPeerFrame(target: PeerTarget, peerId: unknown, sequence: unknown, token: unknown): boolean {
  if (target.id === "" || stripRemotePrefix(peerId) !== target.id) return false;
  const frameToken = typeof token === "number" && Number.isFinite(token) ? token : 0;
  if (target.token > 0 && frameToken > 0 && frameToken !== target.token) return false;
  if (nonNegativeNumber(sequence) && sequence <= target.lastSequence) return false;
  return true;
}

/** The target after accepting a frame: its sequence becomes the one to beat. */
export function afterAcceptedFrame(target: PeerTarget, sequence: unknown): PeerTarget {
  return nonNegativeNumber(sequence) ? { ...target, lastSequence: sequence } : target;
}
