// The rules around one Smart EQ run that do not need a clock or the page: which instance it
// works on and when that instance counts as changed, which analyser array each frame gives,
// and every message the panel shows.

import { isLiveBand, type Band } from "../store/bands";
import type { InstanceCard } from "../store/instances";
import type { SlotName } from "../store/params";
import type { SpectrumFrame } from "../graph/spectrum";
import type { ApplyReason } from "./applyPlan";
import type { Placement, Profile } from "./profiles";
import type { Proposal } from "./propose";

export const CAPTURE_MS = 4500;
export const PROGRESS_MS = 80;
export const MAX_PROGRESS = 0.985;
export const MIN_ACCEPTED_FRAMES = 18;

export type Phase = "idle" | "listening" | "applying" | "complete" | "error";

export interface Message {
  title: string;
  detail: string;
}

export const MESSAGES = {
  needsLabel: { title: "Stem Space needs a labeled source", detail: "Name the Vornel instance kick, bass, vocal, drums, keys, guitar, or melody." },
  listening: { title: "Listening to selected instance", detail: "Play the loudest, most representative section." },
  applying: { title: "Building editable curve", detail: "Using the selected target and measured spectrum." },
  notEnoughAudio: { title: "Not enough active audio", detail: "Start playback on this track, then run Smart again." },
  targetChanged: { title: "The Vornel target changed", detail: "Nothing was applied. Select the intended card and run Smart again." },
  eqChanged: { title: "The EQ changed while Smart was listening", detail: "Nothing was applied. Keep the curve still during analysis, then run Smart again." },
  unavailable: { title: "The selected Vornel instance is unavailable", detail: "Refresh the Vornel cards, select the instance, then run Smart again." },
  noSlots: { title: "No band slots were available", detail: "Choose Replace or remove existing bands before using Add." },
  failed: { title: "Smart could not build the curve", detail: "An unknown analysis error occurred." },
  notApplied: { title: "Smart bands no longer applied", detail: "The bands were undone or changed since. Analyze & Apply to run Smart again." },
} satisfies Record<string, Message>;

/** Which card a run works on: the shown slot and the current instance. */
export const targetKey = (slot: SlotName, instanceId: string): string => `${slot}:${instanceId}`;

/** What of a card makes it "changed" for a run: name, output, gain scale, bypass, character, bands. */
export function cardSignature(card: InstanceCard | undefined): string {
  if (!card) return "";
  return JSON.stringify([card.name, card.outputGain, card.gainScale, card.bypassed, card.characterMode, card.bands]);
}

/** Enough digits to tell any edit apart, few enough that a value's trip through the
    processor's 32-bit parameters and back reads as the same. */
const sameValue = (v: number): number => Number(v.toPrecision(6));

/** What of a card's bands Smart EQ writes: the live bands' shape, place, routing and dynamics
    (a band's solo is listening, not an edit). */
export function bandsSignature(bands: readonly Band[] | undefined): string {
  const live = (bands ?? []).filter(isLiveBand).slice().sort((a, b) => a.id - b.id);
  return JSON.stringify(
    live.map((b) => {
      const d = b.dynamic;
      return [b.id, b.type, sameValue(b.freq), sameValue(b.gain), sameValue(b.q), b.slope, b.bypass, b.routing, d.enabled, d.auto, sameValue(d.threshold), sameValue(d.range), sameValue(d.attack), sameValue(d.release)];
    }),
  );
}

/** What a finished run wrote: to which card (its target key) and which bands. */
export interface AppliedBands {
  key: string;
  signature: string;
}

/**
 * Whether the bands a run applied are still what the card shows: the same card, and its bands
 * exactly as Smart wrote them. An undo, a redo or history jump to another step, or any later
 * edit of the bands ends it; returning to the very step Smart made brings it back, as it is true
 * again.
 */
export function appliedBandsHold(applied: AppliedBands, key: string, card: InstanceCard | undefined): boolean {
  return applied.key === key && card !== undefined && bandsSignature(card.bands) === applied.signature;
}

/** A revision that moves on whenever the watched card's signature does. */
export interface Revision {
  signature: string;
  revision: number;
}

export function nextRevision(r: Revision, signature: string): Revision {
  return signature === r.signature ? r : { signature, revision: r.revision + 1 };
}

/**
 * The array a frame gives the capture, or null when the frame has nothing new for it. Adding
 * to the bands already there listens to what they leave (post-EQ); replacing them listens to
 * the source before them whenever that array came with the frame.
 */
export function frameArray(frame: SpectrumFrame, placement: Placement): Float32Array | null {
  if (frame.cached) return null;
  if (placement === "fresh" && frame.fresh.pre && frame.pre) return frame.pre;
  return frame.fresh.live ? frame.live : null;
}

/** Whether a frame belongs to the instance the run listens to: the current peer or the own one. */
export function frameFromTarget(frame: SpectrumFrame, peerHostId: string | null): boolean {
  return peerHostId === null ? frame.peerId === undefined : frame.peerId === peerHostId;
}

export const progressAt = (elapsedMs: number): number => Math.min(MAX_PROGRESS, Math.max(0, elapsedMs / CAPTURE_MS));

export function errorForReason(reason: ApplyReason | undefined): Message {
  if (reason === "stale-target") return MESSAGES.targetChanged;
  if (reason === "no-slots") return MESSAGES.noSlots;
  return MESSAGES.unavailable;
}

export const noCorrection = (profile: Profile): Message => ({ title: "No safe correction needed", detail: `${profile.shortLabel} found no move above the selected threshold.` });

export function completeMessage(profile: Profile, proposal: Proposal, created: number, dynamicCount: number): Message {
  let detail = profile.shortLabel;
  if (proposal.sourceAware) detail += ` / ${proposal.sourceLabel} context`;
  if (dynamicCount > 0) detail += ` / ${dynamicCount} dynamic`;
  return { title: `${created} band${created === 1 ? "" : "s"} applied`, detail };
}

export function failureMessage(error: unknown): Message {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return { title: MESSAGES.failed.title, detail: text || MESSAGES.failed.detail };
}
