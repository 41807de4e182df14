// Which band a press on the graph means. Handles overlap often (two bells at one frequency, a
// cut under a shelf), so a press resolves every handle near it, and pressing the same cluster
// again soon cycles through it instead of always finding the same one on top.

/** A press this close to a handle's centre is about that handle. */
export const HIT_RADIUS_PX = 26;
/** The handle element: a square this wide centred on the handle. Only a press inside drags. */
export const HANDLE_BOX_PX = 28;
/** A repeated press within this time and distance of the last one on the same cluster cycles. */
export const CYCLE_WINDOW_MS = 900;
export const CYCLE_DISTANCE_PX = 32;

export interface HandlePoint {
  id: number;
  x: number;
  y: number;
}

export interface Candidate {
  id: number;
  distance: number;
}

/** What the last press on a cluster of several handles was. */
export interface CycleMemory {
  /** The cluster's band ids, sorted and joined. */
  key: string;
  at: number;
  x: number;
  y: number;
}

export interface Press {
  x: number;
  y: number;
  /** ms, any monotonic clock. */
  time: number;
}

export interface PressResolution {
  /** The band the press selects, or null when no handle is near. */
  id: number | null;
  /** The press lies inside that band's handle element, so it may start a drag. */
  inside: boolean;
  memory: CycleMemory | null;
}

/** Handles within reach of (x, y), nearest first, equal distances by id. */
export function candidatesAt(points: readonly HandlePoint[], x: number, y: number, radius = HIT_RADIUS_PX): Candidate[] {
  const found: Candidate[] = [];
  for (const p of points) {
    const distance = Math.hypot(p.x - x, p.y - y);
    if (distance <= radius) found.push({ id: p.id, distance });
  }
  return found.sort((a, b) => a.distance - b.distance || a.id - b.id);
}

export function clusterKey(candidates: readonly Candidate[]): string {
  return candidates
    .map((c) => c.id)
    .sort((a, b) => a - b)
    .join(",");
}

export function insideHandleBox(point: { x: number; y: number }, x: number, y: number, box = HANDLE_BOX_PX): boolean {
  return Math.abs(x - point.x) <= box / 2 && Math.abs(y - point.y) <= box / 2;
}

/**
 * Resolves a press. One candidate is taken as it is; with several, a press on the same cluster
 * soon after the last one and near it takes the candidate after the selected band, else the
 * nearest.
 */
export function resolvePress(points: readonly HandlePoint[], press: Press, selectedId: number | null, memory: CycleMemory | null): PressResolution {
  const candidates = candidatesAt(points, press.x, press.y);
  if (candidates.length === 0) return { id: null, inside: false, memory };
  let id = candidates[0].id;
  let nextMemory: CycleMemory | null = null;
  if (candidates.length > 1) {
    const key = clusterKey(candidates);
    const repeated =
      memory !== null &&
      memory.key === key &&
      press.time - memory.at <= CYCLE_WINDOW_MS &&
      Math.hypot(press.x - memory.x, press.y - memory.y) <= CYCLE_DISTANCE_PX;
    if (repeated) {
      const current = candidates.findIndex((c) => c.id === selectedId);
      id = candidates[(current + 1) % candidates.length].id;
    }
    nextMemory = { key, at: press.time, x: press.x, y: press.y };
  }
  const point = points.find((p) => p.id === id)!;
  return { id, inside: insideHandleBox(point, press.x, press.y), memory: nextMemory };
}
