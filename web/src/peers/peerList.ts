// Peer lists as the native side reports them, turned into cards. A list that says nothing new
// leaves the cards untouched, so nothing re-renders; deltas touch only the cards they name.

import { isLiveBand, matchesParkedPattern, normaliseBand, stripRemotePrefix } from "../store/bands";
import { routingFromIndex, slopeFromIndex, typeFromIndex } from "../store/params";
import { PEER_CARD_COLOR, normaliseCard, type InstanceCard } from "../store/instances";
import { emptyRuntime, overlaidBands, overlaidValue, pruneOverlays, type PeerRuntime } from "./overlays";
import { orderKey, persistentCounts, reportedPeerName, resolvePeerName, sortPeersByOrder, type PeerNaming } from "./peerNames";

/** How long a current peer that vanished from the list keeps its card. */
export const MISSING_PEER_GRACE_MS = 1800;

export interface NetworkState {
  /** Per peer, by host id without "remote_". */
  runtimes: Record<string, PeerRuntime>;
  naming: PeerNaming;
  order: string[];
  /** Signature of the last full list, and of each card as last converted. */
  listSignature: string;
  cardSignatures: Record<string, string>;
  /** When the current peer was first missing from a list. */
  currentMissingSince: number | null;
}

export function initialNetwork(extra: Partial<NetworkState> = {}): NetworkState {
  return { runtimes: {}, naming: { userNames: {}, reported: {} }, order: [], listSignature: "", cardSignatures: {}, currentMissingSince: null, ...extra };
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function peerHostId(entry: Record<string, unknown>): string {
  return stripRemotePrefix(entry.instanceId) || stripRemotePrefix(entry.vstInstanceId) || stripRemotePrefix(entry.id);
}

export const hostIdOf = (card: Pick<InstanceCard, "hostInstanceId" | "id">): string => stripRemotePrefix(card.hostInstanceId || card.id);

/** The entries of a list in any of the shapes it arrives in (JSON text, a list, `{instances}`). */
export function listEntries(data: unknown): unknown[] | null {
  let value = data;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (Array.isArray(value)) return value;
  if (isObject(value) && Array.isArray(value.instances)) return value.instances;
  return null;
}

function entryBands(raw: unknown) {
  if (!Array.isArray(raw)) return [];
  const out = [];
  for (const b of raw) {
    if (!isObject(b)) continue;
    const mapped: Record<string, unknown> = { ...b };
    if (typeof b.type === "number") mapped.type = typeFromIndex(b.type);
    if (typeof b.slope === "number") mapped.slope = slopeFromIndex(b.slope);
    if (typeof b.routing === "number") mapped.routing = routingFromIndex(b.routing);
    const band = normaliseBand(mapped);
    const active = typeof b.isActive === "boolean" ? b.isActive : !matchesParkedPattern(band);
    const shaped = { ...band, isActive: active };
    if (isLiveBand(shaped)) out.push(shaped);
  }
  return out;
}

export interface ConvertContext {
  counts: Map<string, number>;
  runtime: PeerRuntime | undefined;
  naming: PeerNaming;
  now: number;
}

/** One list entry as a card, with the page's live promises on top; null without a host id. */
export function peerCard(raw: unknown, ctx: ConvertContext): { card: InstanceCard; naming: PeerNaming } | null {
  if (!isObject(raw)) return null;
  const host = peerHostId(raw);
  if (host === "") return null;
  const persistent = typeof raw.persistentInstanceId === "string" ? raw.persistentInstanceId.trim() : "";
  const reported = reportedPeerName(raw, host, persistent !== "" && (ctx.counts.get(persistent) ?? 0) > 1);
  const { name, naming } = resolvePeerName(ctx.naming, host, reported);
  const rt = ctx.runtime ? pruneOverlays(ctx.runtime, ctx.now) : emptyRuntime();
  const card = normaliseCard(
    {
      ...raw,
      id: `remote_${host}`,
      hostInstanceId: `remote_${host}`,
      name,
      color: typeof raw.color === "string" && raw.color.trim() !== "" ? raw.color : PEER_CARD_COLOR,
      isCollisionReference: true,
      bands: [],
    },
    { id: `remote_${host}`, name, color: PEER_CARD_COLOR },
  );
  const bands = overlaidBands(entryBands(raw.bands), rt, ctx.now);
  return {
    naming,
    card: {
      ...card,
      bands,
      bypassed: overlaidValue(rt, "global_bypass", card.bypassed ? 1 : 0, ctx.now) > 0.5,
      outputGain: overlaidValue(rt, "master_out", card.outputGain, ctx.now),
      characterMode: overlaidValue(rt, "character_mode", card.characterMode, ctx.now),
      activeSlot: rt.slot && rt.slot.expiresAt > ctx.now ? rt.slot.slot : card.activeSlot,
    },
  };
}

export const cardSignature = (card: InstanceCard): string => JSON.stringify(card);

/** The whole list's signature from its cards', independent of the order they came in. */
const signatureOf = (cards: Record<string, string>): string =>
  Object.keys(cards)
    .sort()
    .map((id) => cards[id])
    .join("\n");

/** The peers as shown: by the stored order, then as discovered. */
export function orderedPeers(peers: readonly InstanceCard[], order: readonly string[]): InstanceCard[] {
  const counts = persistentCounts(peers);
  return sortPeersByOrder(peers, (p) => orderKey(p, counts), order);
}

export interface PeerListResult {
  peers: InstanceCard[];
  net: NetworkState;
  /** The current peer has been missing for the whole grace time: switch away from it. */
  dropCurrent: boolean;
}

function refreshShadow(rt: PeerRuntime | undefined, card: InstanceCard): PeerRuntime {
  const base = rt ?? emptyRuntime();
  const shadow = base.shadow.map((parked) => card.bands.find((b) => b.id === parked.id) ?? (isLiveBand(parked) ? { ...parked, isActive: false } : parked));
  return { ...base, shadow };
}

/** A full list: it replaces the known peers only when its content changed. */
export function applyPeerList(peers: InstanceCard[], currentId: string, net: NetworkState, data: unknown, now: number): PeerListResult {
  const entries = listEntries(data);
  if (!entries) return { peers, net, dropCurrent: false };
  const counts = persistentCounts(entries.filter(isObject));
  let naming = net.naming;
  const next: InstanceCard[] = [];
  for (const raw of entries) {
    const host = isObject(raw) ? peerHostId(raw) : "";
    const converted = peerCard(raw, { counts, runtime: net.runtimes[host], naming, now });
    if (!converted || next.some((p) => p.id === converted.card.id)) continue;
    naming = converted.naming;
    next.push(converted.card);
  }

  let missingSince = net.currentMissingSince;
  let dropCurrent = false;
  const current = /^remote_/i.test(currentId) ? peers.find((p) => p.id === currentId) : undefined;
  if (current && !next.some((p) => p.id === current.id)) {
    missingSince ??= now;
    if (now - missingSince >= MISSING_PEER_GRACE_MS) dropCurrent = true;
    else next.push(current);
  } else missingSince = null;

  const cardSignatures: Record<string, string> = {};
  for (const card of next) cardSignatures[card.id] = cardSignature(card);
  const listSignature = signatureOf(cardSignatures);

  const runtimes: Record<string, PeerRuntime> = {};
  for (const card of next) runtimes[hostIdOf(card)] = refreshShadow(net.runtimes[hostIdOf(card)], card);

  const nextNet: NetworkState = { ...net, naming, runtimes, cardSignatures, listSignature, currentMissingSince: dropCurrent ? null : missingSince };
  if (listSignature === net.listSignature && !dropCurrent) return { peers, net: nextNet, dropCurrent };
  return { peers: orderedPeers(next, net.order), net: nextNet, dropCurrent };
}

/** Changed peers only: each replaces its card when its content changed, or is appended. */
export function applyPeerDeltas(peers: InstanceCard[], net: NetworkState, data: unknown, now: number): { peers: InstanceCard[]; net: NetworkState } {
  const entries = listEntries(data);
  if (!entries) return { peers, net };
  const persistentById = new Map<string, unknown>(peers.map((p) => [p.id, p.persistentInstanceId]));
  for (const raw of entries) if (isObject(raw) && peerHostId(raw) !== "") persistentById.set(`remote_${peerHostId(raw)}`, raw.persistentInstanceId);
  const counts = persistentCounts([...persistentById.values()].map((persistentInstanceId) => ({ persistentInstanceId })));
  let out = peers;
  let naming = net.naming;
  let runtimes = net.runtimes;
  let cardSignatures = net.cardSignatures;
  for (const raw of entries) {
    if (!isObject(raw)) continue;
    const host = peerHostId(raw);
    const converted = peerCard(raw, { counts, runtime: runtimes[host], naming, now });
    if (!converted) continue;
    naming = converted.naming;
    const signature = cardSignature(converted.card);
    if (cardSignatures[converted.card.id] === signature && out.some((p) => p.id === converted.card.id)) continue;
    cardSignatures = { ...cardSignatures, [converted.card.id]: signature };
    runtimes = { ...runtimes, [host]: refreshShadow(runtimes[host], converted.card) };
    const at = out.findIndex((p) => p.id === converted.card.id);
    out = at >= 0 ? out.map((p, i) => (i === at ? converted.card : p)) : [...out, converted.card];
  }
  if (out === peers && naming === net.naming) return { peers, net };
  return { peers: out === peers ? peers : orderedPeers(out, net.order), net: { ...net, naming, runtimes, cardSignatures, listSignature: signatureOf(cardSignatures) } };
}
