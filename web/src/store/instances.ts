// Instance cards: one per local instance in each A/B slot and one per peer on the network.

import { normaliseBandList, stripRemotePrefix, toBool, clampNumber, type Band } from "./bands";
import type { SlotName } from "./params";

export const MAX_INSTANCES = 32;
export const DEFAULT_CARD_COLOR = "#00C8E8";
export const MASTER_CARD_COLOR = "#00f0ff";
export const PEER_CARD_COLOR = "#A78BFA";
export const DEFAULT_MASTER_NAME = "VornelEQ";

export type ProcessMode = "Linear Phase" | "Natural Phase";

export interface InstanceCard {
  id: string;
  name: string;
  color: string;
  bands: Band[];
  pinned: boolean;
  emphasized: boolean;
  bypassed: boolean;
  outputGain: number;
  gainScale: number;
  characterMode: number;
  /**
   * The output polarity. A plug-in global rather than a setting of one instance: every local
   * card carries the same value, so a history snapshot holds the polarity of its moment.
   */
  phaseInvert: boolean;
  isGlobalSolo: boolean;
  isVornelMonitor: boolean;
  activeSlot: SlotName;
  mixerIndex: number;
  hostInstanceId: string;
  persistentInstanceId: string;
  isCollisionReference: boolean;
  isCrossProcess: boolean;
  supportsPeerAudio: boolean;
  supportsSelectedAnalyzer: boolean;
  processMode: ProcessMode;
}

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export interface CardDefaults {
  id: string;
  name: string;
  color: string;
}

/** Local card defaults by position: the first is the master. */
export function localCardDefaults(index: number, otherName: (position: number) => string = (p) => `Instance ${p}`): CardDefaults {
  return index === 0
    ? { id: "master", name: DEFAULT_MASTER_NAME, color: DEFAULT_CARD_COLOR }
    : { id: `instance_${index + 1}`, name: otherName(index + 1), color: DEFAULT_CARD_COLOR };
}

export function normaliseCard(raw: unknown, defaults: CardDefaults): InstanceCard {
  const c = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
  const color = text(c.color);
  const supportsPeerAudio = c.supportsPeerAudio !== false;
  return {
    id: text(c.id) || defaults.id,
    name: text(c.name) || defaults.name,
    // A colour is pasted into styles; anything longer than a colour is not one.
    color: color !== "" && color.length <= 64 ? color : defaults.color,
    bands: normaliseBandList(c.bands).slice(0, 12),
    pinned: c.pinned === true,
    emphasized: c.emphasized === true,
    bypassed: toBool(c.bypassed, false),
    outputGain: clampNumber(c.outputGain, -24, 24, 0),
    gainScale: clampNumber(c.gainScale, 0, 200, 100),
    characterMode: Math.round(clampNumber(c.characterMode, 0, 2, 0)),
    phaseInvert: toBool(c.phaseInvert, false),
    isGlobalSolo: supportsPeerAudio && c.isGlobalSolo === true,
    isVornelMonitor: supportsPeerAudio && c.isVornelMonitor === true,
    activeSlot: c.activeSlot === "B" || (typeof c.activeSlot === "number" && c.activeSlot >= 0.5) ? "B" : "A",
    mixerIndex: Math.round(clampNumber(c.mixerIndex, 0, 4095, 0)),
    hostInstanceId: text(c.hostInstanceId),
    persistentInstanceId: text(c.persistentInstanceId),
    isCollisionReference: c.isCollisionReference === true,
    isCrossProcess: c.isCrossProcess === true,
    supportsPeerAudio,
    supportsSelectedAnalyzer: c.supportsSelectedAnalyzer !== false,
    processMode: c.processMode === "Natural Phase" ? "Natural Phase" : "Linear Phase",
  };
}

export function initialMasterCard(): InstanceCard {
  // The "Default Setting" preset has no bands.
  return normaliseCard({ id: "master", name: DEFAULT_MASTER_NAME, color: MASTER_CARD_COLOR, mixerIndex: 0, bands: [] }, localCardDefaults(0));
}

/** A slot list as stored or received: at most 32 cards, each normalised by position. */
export function normaliseCardList(raw: unknown): InstanceCard[] {
  if (!Array.isArray(raw)) return [];
  return raw.slice(0, MAX_INSTANCES).map((card, i) => normaliseCard(card, localCardDefaults(i)));
}

export function isRemoteCard(card: Pick<InstanceCard, "id" | "hostInstanceId" | "isCollisionReference">): boolean {
  return card.isCollisionReference || /^remote_/i.test(card.id) || /^remote_/i.test(card.hostInstanceId);
}

export const samePeerId = (a: unknown, b: unknown): boolean => {
  const x = stripRemotePrefix(a);
  return x !== "" && x === stripRemotePrefix(b);
};

/** By host instance id, or else by a persistent id that exactly one peer carries. */
export function findPeer(peers: InstanceCard[], hostId: unknown, persistentId?: unknown): InstanceCard | undefined {
  const byHost = peers.find((p) => samePeerId(p.hostInstanceId || p.id, hostId));
  if (byHost) return byHost;
  const persistent = text(persistentId);
  if (persistent === "") return undefined;
  const matches = peers.filter((p) => p.persistentInstanceId === persistent);
  return matches.length === 1 ? matches[0] : undefined;
}
