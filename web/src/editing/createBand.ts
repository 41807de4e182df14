// A click on empty graph makes a band where the user clicked: at the sides a steep cut, elsewhere
// a bell whose gain makes the drawn curve pass through the click.

import { xToFreq, yToGain } from "../graph/axes";
import { compositeBands } from "../graph/curves";
import { responseDb } from "../graph/response";
import { BAND_SLOTS, type Band } from "../store/bands";

/** A second creation this soon and this close to the last is a stutter, not a new band. */
export const CREATE_GUARD_MS = 260;
export const CREATE_GUARD_PX = 42;
/** Within this distance of a side a click makes a cut. */
export const EDGE_ZONE_PX = 40;
export const NEW_BELL_Q = 0.98;
export const BAND_LIMIT_TOAST = "Band limit reached — delete one to add more";
export const BAND_LIMIT_TOAST_MS = 2400;

export type Edge = "low" | "high" | null;

export function edgeAt(x: number, width: number): Edge {
  if (x <= EDGE_ZONE_PX) return "low";
  if (x >= width - EDGE_ZONE_PX) return "high";
  return null;
}

export interface Creation {
  at: number;
  x: number;
  y: number;
}

/** Whether a press may create a band: not part of a multi-click, not a stutter of the last one. */
export function creationAllowed(press: Creation & { clickCount: number }, last: Creation | null): boolean {
  if (press.clickCount > 1) return false;
  if (!last) return true;
  return !(press.at - last.at < CREATE_GUARD_MS && Math.hypot(press.x - last.x, press.y - last.y) < CREATE_GUARD_PX);
}

export interface CreateInput {
  /** The click, stage layout px. */
  x: number;
  y: number;
  width: number;
  height: number;
  /** The instance's live bands. */
  bands: readonly Band[];
  globalBypass: boolean;
  gainScale: number;
  sampleRate: number;
}

export type CreateResult = { kind: "band"; fields: Partial<Band> } | { kind: "limit" };

/**
 * The gain that lifts the drawn curve from `currentDb` to `targetDb` at the band's own
 * frequency, where a bell adds exactly its scaled gain. At a gain scale of 0 no gain would ever
 * be heard, and dividing by it would give the band an arbitrary limit: it starts flat instead.
 */
export function gainForTarget(targetDb: number, currentDb: number, gainScale: number): number {
  if (!(gainScale > 0)) return 0;
  const gain = (targetDb - currentDb) / (gainScale / 100);
  return Math.min(30, Math.max(-30, gain));
}

export function newBandAt(input: CreateInput): CreateResult {
  if (input.bands.filter((b) => b.isActive !== false).length >= BAND_SLOTS) return { kind: "limit" };
  const freq = xToFreq(input.x, input.width);
  const base = { freq, solo: false, bypass: false, routing: "Stereo" as const };
  const edge = edgeAt(input.x, input.width);
  if (edge === "low") return { kind: "band", fields: { ...base, type: "Low Cut", slope: "96 dB/oct" } };
  if (edge === "high") return { kind: "band", fields: { ...base, type: "Hi Cut", slope: "96 dB/oct" } };
  const target = yToGain(input.y, input.height);
  const ctx = { sampleRate: input.sampleRate, gainScale: input.gainScale };
  const current = responseDb(compositeBands(input.bands, input.globalBypass), freq, ctx);
  return {
    kind: "band",
    fields: { ...base, type: "Peak", gain: gainForTarget(target, current, input.gainScale), q: NEW_BELL_Q, slope: "12 dB/oct" },
  };
}
