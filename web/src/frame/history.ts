// The per-slot edit history: snapshots of a slot's whole card list with a description each.
// Discrete operations name themselves; continuous ones (drags, knobs, fields) are described at
// the end of the interaction by the first difference they made.

import type { Band } from "../store/bands";
import type { InstanceCard } from "../store/instances";
import type { HistoryEntry, SlotHistory } from "../store/state";

export const HISTORY_LIMIT = 100;

const snapshotKey = (instances: InstanceCard[]): string => JSON.stringify(instances);

export function sameSnapshot(a: InstanceCard[], b: InstanceCard[]): boolean {
  return a === b || snapshotKey(a) === snapshotKey(b);
}

export function currentEntry(h: SlotHistory): HistoryEntry | undefined {
  return h.entries[h.index];
}

/** A new entry after the current one; redo entries go, the oldest goes past the limit. */
export function pushEntry(h: SlotHistory, instances: InstanceCard[], label: string): SlotHistory {
  const current = currentEntry(h);
  if (current && sameSnapshot(current.instances, instances)) return h;
  const entries = [...h.entries.slice(0, h.index + 1), { label, instances }];
  const dropped = Math.max(0, entries.length - HISTORY_LIMIT);
  return { entries: entries.slice(dropped), index: entries.length - 1 - dropped };
}

const dynamicKey = (b: Band): string => {
  const { enabled: _enabled, ...rest } = b.dynamic;
  return JSON.stringify(rest);
};

function describeBand(before: Band | undefined, after: Band): string | null {
  const id = after.id;
  if (!before || before.id !== after.id) return `Add band ${id}`;
  if (before.freq !== after.freq || before.gain !== after.gain || before.q !== after.q) return `Move band ${id}`;
  if (before.type !== after.type) return `Change band ${id} type`;
  if (before.slope !== after.slope) return `Change band ${id} slope`;
  if (before.routing !== after.routing) return `Route band ${id}`;
  if (before.dynamic.enabled !== after.dynamic.enabled) return `${after.dynamic.enabled ? "Enable" : "Disable"} dynamic on band ${id}`;
  if (dynamicKey(before) !== dynamicKey(after)) return `Adjust dynamic band ${id}`;
  if (before.bypass !== after.bypass) return `${after.bypass ? "Bypass" : "Enable"} band ${id}`;
  return null;
}

/** What an interaction changed, named after the first difference, card by card. */
export function describeDifference(before: InstanceCard[], after: InstanceCard[]): string {
  for (let i = 0; i < after.length; i++) {
    const a = before[i];
    const b = after[i];
    if (!a) continue;
    if (a.outputGain !== b.outputGain) return "Adjust output";
    if (a.gainScale !== b.gainScale) return "Adjust gain scale";
    if (a.characterMode !== b.characterMode) return "Change character";
    if (a.bypassed !== b.bypassed) return b.bypassed ? "Bypass instance" : "Enable instance";
    if (a.bands.length !== b.bands.length) return b.bands.length > a.bands.length ? "Add band" : "Remove band";
    for (let j = 0; j < b.bands.length; j++) {
      const text = describeBand(a.bands[j], b.bands[j]);
      if (text) return text;
    }
  }
  // The polarity is on every card alike; it names the step only when nothing else changed.
  const [a, b] = [before[0], after[0]];
  if (a && b && a.phaseInvert !== b.phaseInvert) return b.phaseInvert ? "Invert phase" : "Normal phase";
  return "Edit";
}

/** The end of a continuous edit: one entry when the slot list moved away from the current one. */
export function commitInteraction(h: SlotHistory, instances: InstanceCard[]): SlotHistory {
  const current = currentEntry(h);
  if (!current) return { entries: [{ label: "Initial state", instances }], index: 0 };
  if (sameSnapshot(current.instances, instances)) return h;
  return pushEntry(h, instances, describeDifference(current.instances, instances));
}

export const addBandLabel = (freq: number): string => `Add band: ${Math.round(freq)}Hz`;
export const removeBandLabel = (id: number): string => `Remove band: ${id}`;
