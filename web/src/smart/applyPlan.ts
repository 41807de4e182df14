// How a proposal lands on an instance's bands: "Replace" makes the suggestions the whole band
// list, "Add" puts each into the lowest free slot and turns away what does not fit. Plain data
// in, the new band list and what was made out.

import { BAND_SLOTS, clampNumber, normaliseBand, type Band } from "../store/bands";
import type { Placement } from "./profiles";
import type { Suggestion } from "./propose";

export type ApplyReason = "stale-target" | "missing-target" | "no-slots";

export interface ApplyOutcome {
  /** Slot ids of the bands made, in suggestion order. */
  created: number[];
  rejected: number;
  reason?: ApplyReason;
}

export interface ApplyPlan extends ApplyOutcome {
  /** The card's whole band list afterwards. */
  bands: Band[];
}

const isCut = (s: Suggestion) => s.type === "Low Cut";

const NO_DYNAMIC = { enabled: false, auto: false, threshold: -24, range: 0, attack: 5, release: 100 };

function dynamicOf(s: Suggestion) {
  if (isCut(s) || !s.dynamic.enabled) return { ...NO_DYNAMIC, isSpectralActive: false };
  const d = s.dynamic;
  return {
    enabled: true,
    auto: d.auto,
    threshold: clampNumber(d.threshold, -60, 0, -24),
    range: clampNumber(d.range, -24, 24, 0),
    attack: clampNumber(d.attack, 1, 100, 5),
    release: clampNumber(d.release, 10, 1000, 100),
    isSpectralActive: false,
  };
}

/** A suggestion as a band of a replaced list: every field inside what the engine takes. */
function replacementBand(s: Suggestion, id: number): Band {
  return normaliseBand({
    id,
    type: s.type,
    freq: clampNumber(s.freq, 20, 20000, 1000),
    gain: isCut(s) ? 0 : clampNumber(s.gain, -30, 30, 0),
    q: isCut(s) ? 0.707 : clampNumber(s.q, 0.1, 18, 0.707),
    slope: s.slope ?? "24 dB/oct",
    solo: false,
    bypass: false,
    routing: "Stereo",
    isActive: true,
    dynamic: dynamicOf(s),
  });
}

/** A suggestion as a band added beside the existing ones. */
function addedBand(s: Suggestion, id: number): Band {
  return normaliseBand({
    id,
    type: s.type,
    freq: s.freq,
    gain: isCut(s) ? 0 : s.gain,
    q: s.q,
    slope: s.slope ?? "12 dB/oct",
    isActive: true,
    dynamic: dynamicOf(s),
  });
}

export function planApply(existing: readonly Band[], suggestions: readonly Suggestion[], placement: Placement): ApplyPlan {
  const used = suggestions.slice(0, BAND_SLOTS);
  if (used.length === 0) return { bands: [...existing], created: [], rejected: 0, reason: "missing-target" };
  if (placement === "fresh") {
    const bands = used.map((s, i) => replacementBand(s, i + 1));
    return { bands, created: bands.map((b) => b.id), rejected: 0 };
  }
  const taken = new Set(existing.map((b) => b.id));
  const bands = [...existing];
  const created: number[] = [];
  let rejected = 0;
  for (const s of used) {
    let slot = 0;
    for (let n = 1; n <= BAND_SLOTS && slot === 0; n++) if (!taken.has(n)) slot = n;
    if (slot === 0) {
      rejected++;
      continue;
    }
    taken.add(slot);
    bands.push(addedBand(s, slot));
    created.push(slot);
  }
  bands.sort((a, b) => a.id - b.id);
  return created.length === 0 ? { bands: [...existing], created, rejected, reason: "no-slots" } : { bands, created, rejected };
}

export const replaceHistoryLabel = (profileLabel: string): string => `Smart EQ: ${profileLabel}`;
