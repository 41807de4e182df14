// WKWebView throttles animation frames of a window that is not in front, so on macOS the
// editor's realtime tick ("vorneleq-native-visual-tick") keeps the graph's loops drawing.
// Elsewhere animation frames are reliable and the tick is ignored.

export { isMacPlatform } from "../frame/platform";

/** Frames older than this mean the web view is holding animation frames back. */
export const THROTTLED_FRAME_MS = 20;

export interface NativeTickState {
  mac: boolean;
  /** window.__vornelEqNativeVisualTickAvailable */
  tickAvailable: boolean;
  /** window.__vornelEqMacInactiveSchedulingDisabled */
  inactiveSchedulingDisabled: boolean;
  framePending: boolean;
  /** When the last animation-frame callback ran (same clock as `now`). */
  lastFrameCallbackAt: number;
  now: number;
}

/**
 * What a native tick asks of a loop: a frame when none is pending; when one is pending but
 * animation frames have stalled, drawing at once instead of waiting for it.
 */
export function nativeTickAction(s: NativeTickState): "none" | "request-frame" | "draw-now" {
  if (!s.mac || !s.tickAvailable) return "none";
  if (!s.framePending) return "request-frame";
  if (s.now - s.lastFrameCallbackAt >= THROTTLED_FRAME_MS && !s.inactiveSchedulingDisabled) return "draw-now";
  return "none";
}

export function readNativeTickGlobals(): Pick<NativeTickState, "tickAvailable" | "inactiveSchedulingDisabled"> {
  const w = window as unknown as Record<string, unknown>;
  return {
    tickAvailable: w.__vornelEqNativeVisualTickAvailable === true,
    inactiveSchedulingDisabled: w.__vornelEqMacInactiveSchedulingDisabled === true,
  };
}
