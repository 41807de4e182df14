// What the page promised a peer and has not yet heard back. Every edit sent to a peer is shown at
// once and held for a while against the peer's older reports, which are still on their way.

import { BAND_SLOTS, applyBandChange, clampNumber, isLiveBand, matchesParkedPattern, parkedBand, type Band, type BandChange } from "../store/bands";
import { bandFromParams, characterFromValue, parseBandParamId, routingFromIndex, slopeFromIndex, slotFromIndex, typeFromIndex, type SlotName } from "../store/params";
import type { InstanceCard } from "../store/instances";

export const OVERLAY_MS = 1500;
/** A little after the overlays lapse, so the answer cannot be overtaken by them. */
export const RECONCILE_MS = 1550;

export type ValueKey = "global_bypass" | "master_out" | "character_mode";
export const VALUE_KEYS: readonly ValueKey[] = ["global_bypass", "master_out", "character_mode"];

export interface PeerRuntime {
  /** The last known band per slot 1-12 (index 0 is slot 1). */
  shadow: Band[];
  /** Desired bands by slot; `null` means the page removed the band. */
  bands: Record<number, { expiresAt: number; band: Band | null }>;
  values: Partial<Record<ValueKey, { expiresAt: number; value: number }>>;
  slot: { expiresAt: number; slot: SlotName } | null;
}

export function emptyRuntime(): PeerRuntime {
  return { shadow: Array.from({ length: BAND_SLOTS }, (_, i) => parkedBand(i + 1)), bands: {}, values: {}, slot: null };
}

const live = (o: { expiresAt: number } | null | undefined, now: number): boolean => o != null && o.expiresAt > now;

/** The runtime without the overlays that have run out (the same object when none has). */
export function pruneOverlays(rt: PeerRuntime, now: number): PeerRuntime {
  const expiredBands = Object.keys(rt.bands).filter((k) => !live(rt.bands[Number(k)], now));
  const expiredValues = VALUE_KEYS.filter((k) => rt.values[k] && !live(rt.values[k], now));
  const slotExpired = rt.slot !== null && !live(rt.slot, now);
  if (expiredBands.length === 0 && expiredValues.length === 0 && !slotExpired) return rt;
  const bands = { ...rt.bands };
  for (const k of expiredBands) delete bands[Number(k)];
  const values = { ...rt.values };
  for (const k of expiredValues) delete values[k];
  return { ...rt, bands, values, slot: slotExpired ? null : rt.slot };
}

export function withBandOverlay(rt: PeerRuntime, slot: number, band: Band | null, now: number): PeerRuntime {
  return { ...rt, bands: { ...rt.bands, [slot]: { expiresAt: now + OVERLAY_MS, band } } };
}

export function withValueOverlay(rt: PeerRuntime, key: ValueKey, value: number, now: number): PeerRuntime {
  return { ...rt, values: { ...rt.values, [key]: { expiresAt: now + OVERLAY_MS, value } } };
}

/** An A/B switch: the old band and value promises belonged to the other slot and go. */
export function withSlotOverlay(rt: PeerRuntime, slot: SlotName, now: number): PeerRuntime {
  return { ...rt, bands: {}, values: {}, slot: { expiresAt: now + OVERLAY_MS, slot } };
}

/** A band list with the live band overlays laid over it, in slot order. */
export function overlaidBands(bands: readonly Band[], rt: PeerRuntime, now: number): Band[] {
  const bySlot = new Map(bands.map((b) => [b.id, b]));
  for (const [key, o] of Object.entries(rt.bands)) {
    if (!live(o, now)) continue;
    const slot = Number(key);
    if (o.band && isLiveBand(o.band)) bySlot.set(slot, o.band);
    else bySlot.delete(slot);
  }
  return [...bySlot.values()].sort((a, b) => a.id - b.id);
}

export function overlaidValue(rt: PeerRuntime, key: ValueKey, reported: number, now: number): number {
  const o = rt.values[key];
  return o && live(o, now) ? o.value : reported;
}

const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The card's global fields from a report, each held by its overlay while that lives. */
function globalsFrom(card: InstanceCard, rt: PeerRuntime, params: Record<string, unknown>, now: number): Partial<InstanceCard> {
  const out: Partial<InstanceCard> = {};
  const bypass = num(params.global_bypass);
  if (bypass !== undefined) out.bypassed = overlaidValue(rt, "global_bypass", bypass > 0.5 ? 1 : 0, now) > 0.5;
  const gain = num(params.master_out);
  if (gain !== undefined) out.outputGain = overlaidValue(rt, "master_out", clampNumber(gain, -24, 24, card.outputGain), now);
  const character = num(params.character_mode);
  if (character !== undefined) out.characterMode = overlaidValue(rt, "character_mode", characterFromValue(character, card.characterMode), now);
  if (num(params.gain_scale) !== undefined) out.gainScale = clampNumber(params.gain_scale, 0, 200, card.gainScale);
  return out;
}

export interface PeerStep {
  card: InstanceCard;
  runtime: PeerRuntime;
}

/**
 * A peer's full state. Null when it must be ignored: it still names the slot the page just
 * switched the peer away from.
 */
export function hydratePeer(card: InstanceCard, runtime: PeerRuntime, raw: unknown, now: number): PeerStep | null {
  const rt = pruneOverlays(runtime, now);
  const params = isObject(raw) && isObject(raw.params) ? raw.params : isObject(raw) ? raw : null;
  if (!params) return null;
  const reportedSlot = num(params.active_slot) !== undefined ? slotFromIndex(params.active_slot) : card.activeSlot;
  if (rt.slot && rt.slot.slot !== reportedSlot) return null;

  const sources = isObject(params.sidechainSources) ? params.sidechainSources : {};
  const listed = Array.isArray(params.bands) ? params.bands : [];
  const shadow: Band[] = [];
  for (let n = 1; n <= BAND_SLOTS; n++) {
    const entry = listed[n - 1];
    const fromList = isObject(entry) && isObject(entry.dynamic) ? entry.dynamic.sidechainSource : undefined;
    const source = typeof sources[`band${n}`] === "string" ? sources[`band${n}`] : typeof fromList === "string" ? fromList : "";
    const read = bandFromParams(params, n, parkedBand(n), source);
    shadow.push({ ...read, isActive: !matchesParkedPattern(read) });
  }
  const bands = overlaidBands(shadow.filter(isLiveBand), rt, now);
  const next: InstanceCard = { ...card, ...globalsFrom(card, rt, params, now), bands, activeSlot: rt.slot ? rt.slot.slot : reportedSlot };
  return { card: next, runtime: { ...rt, shadow } };
}

const DYNAMIC_FIELDS: Record<string, string> = {
  dynamic_enabled: "enabled",
  dynamic_auto: "auto",
  dynamic_threshold: "threshold",
  dynamic_range: "range",
  dynamic_attack: "attack",
  dynamic_release: "release",
};

function bandChangeFor(field: string, v: number): BandChange | null {
  if (field in DYNAMIC_FIELDS) {
    const key = DYNAMIC_FIELDS[field];
    return { dynamic: { [key]: key === "enabled" || key === "auto" ? v > 0.5 : v } };
  }
  switch (field) {
    case "freq":
    case "gain":
    case "q":
      return { [field]: v };
    case "type":
      return { type: typeFromIndex(v) };
    case "slope":
      return { slope: slopeFromIndex(v) };
    case "routing":
      return { routing: routingFromIndex(v) };
    case "bypass":
    case "solo":
      return { [field]: v > 0.5 };
  }
  return null;
}

/**
 * Single parameters a peer reports. Answers null when nothing shown changed, so the caller
 * need not touch the store.
 */
export function applyPeerParams(card: InstanceCard, runtime: PeerRuntime, params: Record<string, unknown>, now: number): PeerStep | null {
  let rt = pruneOverlays(runtime, now);
  const numeric: Record<string, number> = {};
  for (const [id, v] of Object.entries(params)) if (num(v) !== undefined) numeric[id] = v as number;

  const fields = globalsFrom(card, rt, numeric, now);
  if (num(numeric.active_slot) !== undefined) fields.activeSlot = rt.slot ? rt.slot.slot : slotFromIndex(numeric.active_slot);

  const touched = new Set<number>();
  let shadow = rt.shadow;
  for (const [id, v] of Object.entries(numeric)) {
    const parsed = parseBandParamId(id);
    if (!parsed) continue;
    const change = bandChangeFor(parsed.suffix.slice(1), v);
    if (!change) continue;
    const changed = applyBandChange(shadow[parsed.slot - 1], change);
    const band = { ...changed, isActive: !matchesParkedPattern(changed) };
    if (JSON.stringify(band) === JSON.stringify(shadow[parsed.slot - 1])) continue;
    if (shadow === rt.shadow) shadow = shadow.slice();
    shadow[parsed.slot - 1] = band;
    touched.add(parsed.slot);
  }
  if (shadow !== rt.shadow) rt = { ...rt, shadow };

  let bands = card.bands;
  for (const slot of touched) {
    const promised = rt.bands[slot];
    if (promised && live(promised, now)) continue;
    const band = rt.shadow[slot - 1];
    const rest = bands.filter((b) => b.id !== slot);
    bands = isLiveBand(band) ? [...rest, band].sort((a, b) => a.id - b.id) : rest;
  }
  const cardChanged = Object.entries(fields).some(([k, v]) => card[k as keyof InstanceCard] !== v) || JSON.stringify(bands) !== JSON.stringify(card.bands);
  if (!cardChanged) return rt === runtime ? null : { card, runtime: rt };
  return { card: { ...card, ...fields, bands }, runtime: rt };
}
