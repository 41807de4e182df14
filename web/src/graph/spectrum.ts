// The one set of spectrum buffers of the page, shared by every analyser view and by whatever
// else reads the spectrum. It owns the native side's spectrum hooks: they exist while anyone
// subscribes, and go back to undefined when the last subscriber leaves, so that the injected
// script queues selected-peer frames again.

import { renderingSuspended } from "./rendering";
import { pageActivity } from "./pageActivity";
import {
  NO_PEER_TARGET,
  acceptSpectrumArray,
  acceptsPeerFrame,
  afterAcceptedFrame,
  createSpectrumBuffer,
  nextPeerTarget,
  type ArrayOutcome,
  type PeerTarget,
  type SpectrumBuffer,
} from "./spectrumInput";

export const SPECTRUM_WAKE_EVENT = "vorneleq-spectrum-wake";
export const SPECTRUM_RESET_EVENT = "vorneleq-spectrum-reset";

export type SpectrumSource = "live" | "pre" | "remote" | "routedPre";
export const SPECTRUM_SOURCES: readonly SpectrumSource[] = ["live", "pre", "remote", "routedPre"];

export interface SpectrumFrame {
  /** The buffers as they now stand. Per frame they are the shared buffers themselves: copy,
      never keep or write them. The first call after subscribing gets copies. */
  live: Float32Array;
  /** Present when the frame carried it (valid or not: after eight bad ones it is silence). */
  pre: Float32Array | null;
  /** Present only when the frame carried a valid one. */
  remote: Float32Array | null;
  routedPre: Float32Array | null;
  route: number;
  /** Which arrays this frame replaced. */
  fresh: Record<SpectrumSource, boolean>;
  /** True for the first call after subscribing: what was there already. */
  cached: boolean;
  /** Set for a selected peer's frame. */
  peerId?: string;
  token?: number;
}

export type SpectrumSubscriber = (frame: SpectrumFrame) => void;

const buffers: Record<SpectrumSource, SpectrumBuffer> = {
  live: createSpectrumBuffer(),
  pre: createSpectrumBuffer(),
  remote: createSpectrumBuffer(),
  routedPre: createSpectrumBuffer(),
};
let route = 0;
let target: PeerTarget = NO_PEER_TARGET;
let lastAcceptedPeerId = "";
const subscribers = new Set<SpectrumSubscriber>();

type W = Record<string, unknown>;
const win = () => window as unknown as W;

// ---------------------------------------------------------------------------------------------
// Reading

export function spectrumRoute(): number {
  return route;
}

export function invalidFrameCounts(): Record<SpectrumSource, number> {
  return {
    live: buffers.live.invalidFrames,
    pre: buffers.pre.invalidFrames,
    remote: buffers.remote.invalidFrames,
    routedPre: buffers.routedPre.invalidFrames,
  };
}

export function selectedPeerTarget(): Readonly<PeerTarget> & { lastAcceptedPeerId: string } {
  return { ...target, lastAcceptedPeerId };
}

// ---------------------------------------------------------------------------------------------
// The hooks

function notify(outcomes: Record<SpectrumSource, ArrayOutcome>, peer?: { peerId: string; token: number }): void {
  const frame: SpectrumFrame = {
    live: buffers.live.values,
    pre: outcomes.pre === "absent" ? null : buffers.pre.values,
    remote: outcomes.remote === "valid" ? buffers.remote.values : null,
    routedPre: outcomes.routedPre === "absent" ? null : buffers.routedPre.values,
    route,
    fresh: {
      live: outcomes.live === "valid",
      pre: outcomes.pre === "valid",
      remote: outcomes.remote === "valid",
      routedPre: outcomes.routedPre === "valid",
    },
    cached: false,
    ...peer,
  };
  for (const subscriber of [...subscribers]) {
    try {
      subscriber(frame);
    } catch {
      // One broken view must not starve the others.
    }
  }
  document.dispatchEvent(new Event(SPECTRUM_WAKE_EVENT));
}

function store(live: unknown, pre: unknown, remote: unknown, routedPre: unknown, nextRoute: unknown): Record<SpectrumSource, ArrayOutcome> {
  const outcomes = {
    live: acceptSpectrumArray(buffers.live, live),
    pre: acceptSpectrumArray(buffers.pre, pre),
    remote: acceptSpectrumArray(buffers.remote, remote),
    routedPre: acceptSpectrumArray(buffers.routedPre, routedPre),
  };
  if (typeof nextRoute === "number" && Number.isFinite(nextRoute)) route = nextRoute;
  return outcomes;
}

/** This instance's own spectrum; ignored while a peer is selected or nothing may draw. */
export function updateSpectrumData(live?: unknown, pre?: unknown, remote?: unknown, routedPre?: unknown, nextRoute?: unknown): void {
  pageActivity.spectrumPayloads++;
  if (target.id !== "" || renderingSuspended()) return;
  notify(store(live, pre, remote, routedPre, nextRoute));
}

/** The selected peer's spectrum: only the current selection's frames, newest first. */
export function updateSelectedPeerSpectrum(peerId?: unknown, live?: unknown, pre?: unknown, routedPre?: unknown, nextRoute?: unknown, sequence?: unknown, token?: unknown): void {
  pageActivity.spectrumPayloads++;
  if (renderingSuspended() || !acceptsPeerFrame(target, peerId, sequence, token)) return;
  target = afterAcceptedFrame(target, sequence);
  lastAcceptedPeerId = target.id;
  notify(store(live, pre, undefined, routedPre, nextRoute), { peerId: target.id, token: target.token });
}

export function setVornelEQSelectedSpectrumTarget(peerId?: unknown, token?: unknown): void {
  target = nextPeerTarget(target, peerId, token);
}

export function resetVornelEQSpectrumCache(): void {
  for (const source of SPECTRUM_SOURCES) {
    buffers[source].values.fill(0);
    buffers[source].invalidFrames = 0;
  }
  document.dispatchEvent(new Event(SPECTRUM_RESET_EVENT));
}

const hooks: Record<string, (...args: never[]) => void> = {
  updateSpectrumData,
  updateSelectedPeerSpectrum,
  setVornelEQSelectedSpectrumTarget,
  resetVornelEQSpectrumCache,
};

function installHooks(): void {
  const w = win();
  // The injected bridge records a selection made before this store existed.
  if (typeof w.__vornelEqSelectedPeerSpectrumTarget === "string") {
    setVornelEQSelectedSpectrumTarget(w.__vornelEqSelectedPeerSpectrumTarget, w.__vornelEqSelectedPeerRequestToken);
  }
  for (const [name, fn] of Object.entries(hooks)) w[name] = fn;
  const queued = w.__vornelEqPendingSelectedPeerSpectrum as Record<string, unknown> | null | undefined;
  w.__vornelEqPendingSelectedPeerSpectrum = null;
  if (typeof queued === "object" && queued !== null) {
    updateSelectedPeerSpectrum(queued.instanceId, queued.bins, queued.pre, queued.routedPre, queued.routedPreRoute, queued.sequence, queued.requestToken);
  }
}

function removeHooks(): void {
  const w = win();
  for (const [name, fn] of Object.entries(hooks)) if (w[name] === fn) w[name] = undefined;
}

// ---------------------------------------------------------------------------------------------
// Subscribing

/**
 * Calls `subscriber` at once with copies of the current buffers (marked cached), then with
 * every accepted frame. The first subscriber installs the hooks; the returned function
 * unsubscribes, and the last one to go removes them.
 */
export function subscribeSpectrum(subscriber: SpectrumSubscriber): () => void {
  if (subscribers.size === 0) installHooks();
  subscribers.add(subscriber);
  subscriber({
    live: buffers.live.values.slice(),
    pre: buffers.pre.values.slice(),
    remote: buffers.remote.values.slice(),
    routedPre: buffers.routedPre.values.slice(),
    route,
    fresh: { live: false, pre: false, remote: false, routedPre: false },
    cached: true,
    ...(target.id !== "" ? { peerId: target.id, token: target.token } : {}),
  });
  let subscribed = true;
  return () => {
    if (!subscribed) return;
    subscribed = false;
    subscribers.delete(subscriber);
    if (subscribers.size === 0) removeHooks();
  };
}
