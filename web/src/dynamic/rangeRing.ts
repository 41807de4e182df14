// The range ring around a dynamic band's handle: its size follows the band's range, and a press
// on it (away from the handle itself) drags the range up and down.

import { isCutType, type Band } from "../store/bands";

export const RING_MIN_PX = 34;
export const RING_MAX_PX = 86;
/** A press this close to the ring's centre belongs to the handle. */
export const RING_HANDLE_ZONE_PX = 14;
/** dB per layout pixel of vertical movement; down lowers the range. */
export const RANGE_DB_PER_PX = 0.16;
export const RANGE_LIMIT_DB = 24;
export const RANGE_COMMIT_MS = 32;

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

export function ringDiameter(range: number): number {
  return clamp(42 + 1.7 * Math.abs(range), RING_MIN_PX, RING_MAX_PX);
}

export const ringColour = (range: number): string => (range > 0 ? "#C084FC" : "#38BDF8");

export function showsRing(band: Band): boolean {
  return band.dynamic.enabled && !isCutType(band.type) && !band.bypass;
}

/** The range after the pointer moved `downPx` layout pixels down from where the drag began. */
export function rangeFromDrag(startRange: number, downPx: number): number {
  const next = startRange - downPx * RANGE_DB_PER_PX;
  return Number.isFinite(next) ? clamp(next, -RANGE_LIMIT_DB, RANGE_LIMIT_DB) : clamp(startRange, -RANGE_LIMIT_DB, RANGE_LIMIT_DB);
}

export function rangeLabel(range: number): string {
  const r = Math.round(range * 10) / 10;
  return `Dyn: ${r > 0 ? "+" : r < 0 ? "-" : ""}${Math.abs(r).toFixed(1)} dB`;
}

export interface RingSpot {
  id: number;
  x: number;
  y: number;
  diameter: number;
}

/**
 * The band whose range a press at (x, y) drags, or null. A press within the handle zone of any
 * handle stays a handle press; otherwise the nearest ring that holds the point takes it.
 */
export function ringAt(rings: readonly RingSpot[], handles: readonly { x: number; y: number }[], x: number, y: number): number | null {
  if (handles.some((h) => Math.hypot(h.x - x, h.y - y) <= RING_HANDLE_ZONE_PX)) return null;
  let best: { id: number; distance: number } | null = null;
  for (const r of rings) {
    const distance = Math.hypot(r.x - x, r.y - y);
    if (distance <= r.diameter / 2 && (best === null || distance < best.distance)) best = { id: r.id, distance };
  }
  return best?.id ?? null;
}
