// The local card lists of the two A/B slots: switching merges them, pasting lays one over the
// other, and moving a card keeps both slots and every history snapshot in the same order.

import type { InstanceCard } from "../store/instances";
import type { HistoryEntry, SlotHistory } from "../store/state";

const deepCopy = <T,>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

/**
 * The list the target slot shows after a switch: the source's cards in the source's order (the
 * target's own card where it has one with that id, else a copy of the source's), then the
 * target's cards the source does not have.
 */
export function mergeSlotLists(source: readonly InstanceCard[], target: readonly InstanceCard[]): InstanceCard[] {
  const byId = new Map(target.map((c) => [c.id, c]));
  const sourceIds = new Set(source.map((c) => c.id));
  return [...source.map((c) => byId.get(c.id) ?? deepCopy(c)), ...target.filter((c) => !sourceIds.has(c.id))];
}

/** What a card keeps of itself when a copied slot is pasted over it. */
export const IDENTITY_FIELDS = [
  "id",
  "name",
  "color",
  "mixerIndex",
  "hostInstanceId",
  "persistentInstanceId",
  "isCollisionReference",
  "isCrossProcess",
  "supportsPeerAudio",
  "supportsSelectedAnalyzer",
  "isGlobalSolo",
  "isVornelMonitor",
] as const satisfies readonly (keyof InstanceCard)[];

function keepIdentity(own: InstanceCard, content: InstanceCard): InstanceCard {
  const out: InstanceCard = { ...deepCopy(content) };
  for (const key of IDENTITY_FIELDS) (out as unknown as Record<string, unknown>)[key] = own[key];
  return out;
}

/**
 * A copied slot laid over the shown one. Each shown card takes the content of the copied card
 * with its id, else of the copied card at its position not claimed by an id; copied cards left
 * over are appended as they are.
 */
export function pasteSlot(shown: readonly InstanceCard[], copied: readonly InstanceCard[]): InstanceCard[] {
  const used = new Set<number>();
  const byId = new Map(copied.map((c, i) => [c.id, i]));
  // Matches by id first, so a card at another position cannot take a copy that has its own owner.
  const picks: (number | undefined)[] = shown.map((c) => {
    const i = byId.get(c.id);
    if (i === undefined) return undefined;
    used.add(i);
    return i;
  });
  const out = shown.map((card, at) => {
    let i = picks[at];
    if (i === undefined && at < copied.length && !used.has(at)) {
      i = at;
      used.add(at);
    }
    return i === undefined ? card : keepIdentity(card, copied[i]);
  });
  const shownIds = new Set(out.map((c) => c.id));
  for (let i = 0; i < copied.length; i++) if (!used.has(i) && !shownIds.has(copied[i].id)) out.push(deepCopy(copied[i]));
  return out;
}

/** The one move that turns `list` into the order of `ids`, or null when that is not a single move. */
export function singleMove(list: readonly { id: string }[], ids: readonly string[]): { from: number; to: number } | null {
  if (ids.length !== list.length || new Set(ids).size !== ids.length) return null;
  const known = new Set(list.map((c) => c.id));
  if (!ids.every((id) => known.has(id))) return null;
  for (let from = 0; from < list.length; from++) {
    for (let to = 0; to < list.length; to++) {
      if (from === to) continue;
      const moved = moveItem(list, from, to);
      if (moved.every((c, i) => c.id === ids[i])) return { from, to };
    }
  }
  return null;
}

export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  if (from < 0 || from >= list.length || to < 0 || to >= list.length) return list.slice();
  const out = list.slice();
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

/** The same move in a history, so undoing after a reorder does not bring the old order back. */
export function moveInHistory(h: SlotHistory, from: number, to: number): SlotHistory {
  return { ...h, entries: h.entries.map((e: HistoryEntry) => ({ ...e, instances: moveItem(e.instances, from, to) })) };
}

/** The slot index that follows a card after a move. */
export function indexAfterMove(index: number, from: number, to: number): number {
  if (index === from) return to;
  if (from < index && index <= to) return index - 1;
  if (to <= index && index < from) return index + 1;
  return index;
}
