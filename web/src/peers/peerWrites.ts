// Global writes to peers (output, bypass, character, eco) arrive per knob step; they are
// coalesced per peer and parameter and leave as one batch per peer at most every 32 ms.

import { clampNumber } from "../store/bands";
import { characterFromValue } from "../store/params";
import type { ValueKey } from "./overlays";

export const PEER_FLUSH_MS = 32;
export const PEER_GLOBALS = ["master_out", "global_bypass", "character_mode", "ui_eco_mode"] as const;
export type PeerGlobal = (typeof PEER_GLOBALS)[number];

export type PeerWriteQueue = Record<string, Partial<Record<PeerGlobal, number>>>;

/** The value a peer global goes out as; the overlay holds the same value. */
export function peerGlobalValue(id: PeerGlobal, value: unknown): number {
  switch (id) {
    case "master_out":
      return clampNumber(value, -24, 24, 0);
    case "character_mode":
      return characterFromValue(value, 0);
    default:
      return value === true || (typeof value === "number" && value > 0.5) ? 1 : 0;
  }
}

export const overlayKeyOf = (id: PeerGlobal): ValueKey | null => (id === "ui_eco_mode" ? null : id);

export function enqueue(queue: PeerWriteQueue, peer: string, id: PeerGlobal, value: number): PeerWriteQueue {
  return { ...queue, [peer]: { ...queue[peer], [id]: value } };
}

/** When the queue should go: now (0) or after this many ms. */
export function flushDelay(lastFlushAt: number | null, now: number): number {
  if (lastFlushAt === null) return 0;
  const since = now - lastFlushAt;
  return since >= PEER_FLUSH_MS ? 0 : PEER_FLUSH_MS - since;
}
