// The words and numbers the rail and the master list show for a card.

import { isCutType, isLiveBand, type Band } from "../store/bands";
import type { InstanceCard } from "../store/instances";

export const CHARACTER_NAMES = ["Pure", "Color", "Tube"] as const;

const TYPE_SHORT: Record<string, string> = { Peak: "Bell", "Low Cut": "LC", "Hi Cut": "HC", "Low Shelf": "LS", "High Shelf": "HS" };

export const bandTypeShort = (b: Band): string => TYPE_SHORT[b.type] ?? "Bell";

/** 440 → "440", 2500 → "2.5k", 2000 → "2k", 12500 → "13k". */
export function formatFreq(hz: number): string {
  if (Math.round(hz) < 1000) return String(Math.round(hz));
  const k = hz / 1000;
  if (k < 10) {
    const text = k.toFixed(1);
    return `${text.endsWith(".0") ? text.slice(0, -2) : text}k`;
  }
  return `${Math.round(k)}k`;
}

const SLOPE_NUMBER: Record<string, string> = { "12 dB/oct": "12", "24 dB/oct": "24", "48 dB/oct": "48", "96 dB/oct": "96", Wall: "96" };

/** "+3.0dB", "-1.5dB", or for a cut its slope: "24dB/o". */
export function formatBandAmount(b: Band): string {
  if (isCutType(b.type)) return `${SLOPE_NUMBER[b.slope] ?? "24"}dB/o`;
  const g = Math.abs(b.gain) < 0.05 ? 0 : b.gain;
  return `${g > 0 ? "+" : g < 0 ? "-" : ""}${Math.abs(g).toFixed(1)}dB`;
}

export interface BandCells {
  cells: Band[];
  /** Bands beyond the three shown. */
  more: number;
  flat: boolean;
}

export function bandCells(card: InstanceCard): BandCells {
  const live = card.bands.filter(isLiveBand);
  return { cells: live.slice(0, 3), more: Math.max(0, live.length - 3), flat: live.length === 0 };
}

export const activeBandCount = (card: InstanceCard): number => card.bands.filter(isLiveBand).length;
export const unbypassedBandCount = (card: InstanceCard): number => card.bands.filter((b) => isLiveBand(b) && !b.bypass).length;
export const dynamicBandCount = (card: InstanceCard): number => card.bands.filter((b) => isLiveBand(b) && b.dynamic.enabled).length;

export const mixLabel = (card: InstanceCard, remote: boolean): string => (remote ? "Remote" : `Mix ${String(card.mixerIndex).padStart(2, "0")}`);

export function statusWord(card: InstanceCard, current: boolean): string {
  if (card.isVornelMonitor) return "Monitor";
  if (card.isGlobalSolo) return "Solo";
  if (card.bypassed) return "Byp";
  return current ? "Live" : "Ready";
}

/** "3 visible / 2 active / 1 remote" (the last only with peers). */
export function masterCounts(visible: readonly InstanceCard[], peerCount: number): string {
  const parts = [`${visible.length} visible`, `${visible.filter((c) => !c.bypassed).length} active`];
  if (peerCount > 0) parts.push(`${peerCount} remote`);
  return parts.join(" / ");
}

export const NO_PEER_AUDIO_SOLO = "This FL bridged peer supports Vornel-card control; cross-process Monitor/Solo audio is unavailable";
export const NO_PEER_AUDIO_MONITOR = "Vornel Monitor audio is unavailable across isolated FL bridge processes";
export const NO_PEER_AUDIO_MONITOR_TIP = "Card editing is connected. Monitor/Solo audio needs the native, same-process plug-in mode.";

export interface SoloControl {
  enabled: boolean;
  title: string;
}

/** Solo needs peer audio and a monitor elsewhere; the monitor cannot solo itself. */
export function soloControl(card: InstanceCard, monitorExists: boolean): SoloControl {
  if (!card.supportsPeerAudio) return { enabled: false, title: NO_PEER_AUDIO_SOLO };
  if (card.isVornelMonitor) return { enabled: false, title: "The Vornel Monitor cannot solo itself" };
  if (!monitorExists) return { enabled: false, title: "Vornel Monitor is inactive. Activate an output instance to use cross-instance Solo" };
  return { enabled: true, title: card.isGlobalSolo ? `Unsolo ${card.name}` : `Solo ${card.name}` };
}

export function monitorControl(card: InstanceCard): { enabled: boolean; label: string; title: string } {
  if (!card.supportsPeerAudio) return { enabled: false, label: NO_PEER_AUDIO_MONITOR, title: NO_PEER_AUDIO_MONITOR_TIP };
  const label = card.isVornelMonitor ? "Set Vornel Monitor inactive" : "Make this instance the active Vornel Monitor";
  return { enabled: true, label, title: label };
}

/** Case-insensitive name filter; an empty filter shows everything. */
export function matchesFilter(card: InstanceCard, filter: string): boolean {
  const f = filter.trim().toLowerCase();
  return f === "" || card.name.toLowerCase().includes(f);
}

export const MAX_NAME_LENGTH = 48;

/** A rename as it is taken: trimmed, at most 48 characters; null when nothing is left. */
export function cleanName(raw: string): string | null {
  const name = raw.trim().slice(0, MAX_NAME_LENGTH).trim();
  return name === "" ? null : name;
}

/** The band dock's target list header: "4 instances", "•", "1 linked peer". */
export function dockTargetSummary(total: number, peers: number): [string, string, string] {
  return [`${total} instances`, "•", `${peers} linked peer${peers === 1 ? "" : "s"}`];
}

/** A row's tag: "DAW NET" for a peer, else "VORNEL" and the card's position, two digits. */
export const dockTargetTag = (remote: boolean, position: number): string => (remote ? "DAW NET" : `VORNEL ${String(position).padStart(2, "0")}`);

/**
 * The name the rail's right end shows for the instance being edited: its card's name (the own
 * card carries the DAW track name once the host gives one), else the host's track name, else
 * nothing. Never the instance id, which means nothing to a user.
 */
export function railInstanceName(card: InstanceCard | undefined, trackName: string): string {
  return card?.name.trim() || trackName.trim();
}
