// Which card the page edits, and what the native side must be told about it: the target lock,
// the network visibility and the selected-peer spectrum target, each sent only when it changes.

export const SPECTRUM_REPEAT_MS = 80;
export const VISIBILITY_REPEAT_MS = 120;
export const ACTIVATION_BURST_MS = 320;

/** Under the target lock only the current card may be "switched" to. */
export function switchAllowed(locked: boolean, currentId: string, targetId: string): boolean {
  return !locked || targetId === currentId;
}

export const networkVisible = (masterListOpen: boolean, currentIsPeer: boolean): boolean => masterListOpen || currentIsPeer;

export interface Repeat<T> {
  value: T;
  at: number;
}

/**
 * Whether a value must be sent again: a change always, the same value only after `gapMs`.
 * `force` (the overlay or current instance changed) drops the gap to nothing.
 */
export function shouldResend<T>(last: Repeat<T> | null, value: T, now: number, gapMs: number, force = false): boolean {
  if (last === null || last.value !== value) return true;
  return now - last.at >= (force ? 0 : gapMs);
}

export interface SpectrumTarget {
  /** What the bridge is told. */
  bridge: string;
  /** What the page's own analyser expects; "unavailable:" + peer shows nothing at all. */
  page: string | null;
  /** The dynamic telemetry belongs to the own instance and must go. */
  clearTelemetry: boolean;
}

/** The analyser's source for a peer (or the own instance for ""). */
export function spectrumTargetFor(peer: string, supportsSelectedAnalyzer: boolean): SpectrumTarget {
  if (peer === "" || supportsSelectedAnalyzer) return { bridge: peer, page: null, clearTelemetry: false };
  return { bridge: "", page: `unavailable:${peer}`, clearTelemetry: true };
}

/** The pill's short id: the host id without its "vornelEQ_" lead, last eight characters. */
export function shortPeerId(hostId: string): string {
  return hostId.replace(/^vornelEQ_/i, "").slice(-8);
}
