// Which instances a dynamic band can listen to, and what its sidechain button says. Instance ids
// travel with and without "remote_" prefixes; they are compared bare.

import { stripRemotePrefix } from "../store/bands";

export const SELF_LABEL = "Sidechain (Self)";
export const OWN_NAME_DEFAULT = "This VornelEQ";
export const PEER_NAME_DEFAULT = "VornelEQ Peer";
export const SIDECHAIN_TIP = "Detector source for this dynamic band. Self follows the band's own routed signal; peers use another VornelEQ instance when available.";
export const SELF_ONLY_TIP = "Peer sidechain audio is unavailable across isolated FL bridge processes.";

export interface SidechainInstance {
  id: string;
  name: string;
  supportsPeerAudio: boolean;
}

export interface SidechainContext {
  /** The instance whose band is being edited. */
  current: SidechainInstance & { isPeer: boolean };
  /** The instance this editor belongs to. */
  own: { id: string; name: string };
  peers: readonly SidechainInstance[];
}

export interface SidechainCandidate {
  /** The bare id stored as the band's source. */
  source: string;
  label: string;
}

/** The menu's entries after "Sidechain (Self)": the own instance when editing a peer, then the peers with audio. */
export function sidechainCandidates(ctx: SidechainContext): SidechainCandidate[] {
  const seen = new Set<string>([stripRemotePrefix(ctx.current.id)]);
  const out: SidechainCandidate[] = [];
  const offer = (id: string, label: string) => {
    const source = stripRemotePrefix(id);
    if (source === "" || seen.has(source)) return;
    seen.add(source);
    out.push({ source, label });
  };
  if (ctx.current.isPeer) offer(ctx.own.id, `${ctx.own.name.trim() || OWN_NAME_DEFAULT} (This VornelEQ)`);
  for (const peer of ctx.peers) if (peer.supportsPeerAudio) offer(peer.id, peer.name.trim() || PEER_NAME_DEFAULT);
  return out;
}

export interface SidechainButton {
  text: string;
  title: string;
  disabled: boolean;
  /** The source names an instance nobody knows any more. */
  missing: boolean;
  /** "Stale ID: …" for such a source, else null. */
  stale: string | null;
}

/** The name of whatever instance the source names, or null when none does. */
function sourceName(ctx: SidechainContext, source: string): string | null {
  if (source === stripRemotePrefix(ctx.own.id)) return ctx.own.name.trim() || OWN_NAME_DEFAULT;
  const peer = ctx.peers.find((p) => stripRemotePrefix(p.id) === source);
  return peer ? peer.name.trim() || PEER_NAME_DEFAULT : null;
}

export function sidechainButton(ctx: SidechainContext, rawSource: string): SidechainButton {
  const source = stripRemotePrefix(rawSource);
  const name = source === "" ? null : sourceName(ctx, source);
  const missing = source !== "" && name === null;
  const stale = missing ? `Stale ID: ${source.slice(0, 10)}` : null;
  if (!ctx.current.supportsPeerAudio) return { text: "Self only", title: SELF_ONLY_TIP, disabled: true, missing, stale };
  return { text: source === "" ? "Sidechain" : name ?? "Missing Peer", title: SIDECHAIN_TIP, disabled: false, missing, stale };
}
