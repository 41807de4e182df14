// How a peer is called and where it sits: the name built from what the DAW reports (with the
// user's own name on top), and the order key that survives editor restarts.

import { stripRemotePrefix } from "../store/bands";

export const MAX_ORDER_KEYS = 256;

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");
const alnum = (v: string): string => v.replace(/[^A-Za-z0-9]/g, "");

/** How many peers of a list carry each persistent id (empty ids are not counted). */
export function persistentCounts(entries: readonly { persistentInstanceId?: unknown }[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const e of entries) {
    const id = text(e.persistentInstanceId);
    if (id !== "") counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  return counts;
}

/**
 * The name the DAW side gives a peer. Two peers restored from one saved project carry the same
 * persistent id; a piece of the host id tells them apart.
 */
export function reportedPeerName(entry: Record<string, unknown>, hostId: string, sharesPersistentId: boolean): string {
  let base = text(entry.name) || text(entry.trackName);
  let token = alnum(text(entry.fallbackInstanceToken)).slice(0, 4).toUpperCase();
  if (sharesPersistentId) {
    const hostPart = alnum(hostId.split(":")[0]);
    token = `${token || "EQ"}-${hostPart.slice(-4).toUpperCase()}`;
  }
  if (entry.trackNameIsFallback === true && token !== "") base = `Vornel ${token}`;
  if (base !== "") return base;
  const digits = /(\d+)$/.exec(hostId);
  if (digits) return `Vornel ${digits[1].padStart(2, "0")}`;
  return hostId || "Remote";
}

export interface PeerNaming {
  /** Names the user gave, by host id. */
  userNames: Record<string, string>;
  /** The last name the DAW reported, by host id. */
  reported: Record<string, string>;
}

/**
 * The shown name. A user's name lasts until the DAW reports a different name than before (the
 * track was renamed in the host), which then wins and the user's name is forgotten.
 */
export function resolvePeerName(naming: PeerNaming, hostId: string, reportedName: string): { name: string; naming: PeerNaming } {
  const previous = naming.reported[hostId];
  let { userNames, reported } = naming;
  if (previous !== reportedName) reported = { ...reported, [hostId]: reportedName };
  const user = userNames[hostId];
  if (user !== undefined && previous !== undefined && previous !== reportedName) {
    userNames = { ...userNames };
    delete userNames[hostId];
  }
  const next = userNames === naming.userNames && reported === naming.reported ? naming : { userNames, reported };
  return { name: userNames[hostId] ?? reportedName, naming: next };
}

export function renamePeer(naming: PeerNaming, hostId: string, name: string): PeerNaming {
  const trimmed = name.trim();
  if (trimmed === "") return naming;
  return { ...naming, userNames: { ...naming.userNames, [hostId]: trimmed } };
}

/** A peer's key in the stored order: its persistent id when no other peer carries it. */
export function orderKey(peer: { persistentInstanceId: string; hostInstanceId: string; id: string }, counts: Map<string, number>): string {
  const persistent = peer.persistentInstanceId;
  const host = stripRemotePrefix(peer.hostInstanceId || peer.id);
  if (persistent !== "" && counts.get(persistent) === 1) return persistent;
  return `${persistent || "transport"}@${host}`;
}

/**
 * The stored order after the user moved peers: the moved keys take the places the same keys
 * held, in their new sequence; keys not involved stay where they were; new keys are appended.
 */
export function reorderKeys(stored: readonly string[], movedInNewOrder: readonly string[]): string[] {
  const moved = new Set(movedInNewOrder);
  const out = stored.filter((k, i) => stored.indexOf(k) === i);
  const slots: number[] = [];
  out.forEach((k, i) => moved.has(k) && slots.push(i));
  const known = movedInNewOrder.filter((k) => out.includes(k));
  const fresh = movedInNewOrder.filter((k) => !out.includes(k));
  // The involved keys that were already stored fill their old places in the new sequence.
  const placed = out.slice();
  slots.forEach((at, i) => (placed[at] = known[i]));
  return [...placed, ...fresh].slice(-MAX_ORDER_KEYS);
}

/** Peers by their place in the stored order; unknown ones after, in discovery order. */
export function sortPeersByOrder<T>(peers: readonly T[], keyOf: (p: T) => string, order: readonly string[]): T[] {
  const rank = new Map(order.map((k, i) => [k, i]));
  return peers
    .map((p, i) => ({ p, i, r: rank.get(keyOf(p)) ?? Infinity }))
    .sort((a, b) => (a.r === b.r ? a.i - b.i : a.r - b.r))
    .map((x) => x.p);
}

export function parseOrder(raw: string | null): string[] {
  if (!raw) return [];
  try {
    const v = JSON.parse(raw);
    return Array.isArray(v) ? v.filter((k): k is string => typeof k === "string" && k !== "").slice(-MAX_ORDER_KEYS) : [];
  } catch {
    return [];
  }
}
