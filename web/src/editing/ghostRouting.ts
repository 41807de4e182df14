// The analyser's routed pre-EQ ghost follows the selected band's channel: the native side is told
// whenever the selected band, or that band's routing, changes.

import { effect } from "@preact/signals";
import { pageState } from "../store/store";
import type { PageState } from "../store/state";
import { routingIndex } from "../store/params";
import { callBridge } from "../bridge/vstBridge";
import { selectedBand } from "./bandEdit";

/** What the ghost depends on: the selected live band and its routing ("none" without one). */
export function ghostRoutingKey(s: PageState): string {
  const band = selectedBand(s);
  return band ? `${band.id}:${band.routing}` : "none";
}

/** Starts following the store; returns the stop function. Nothing goes out before hydration. */
export function startGhostRoutingSync(): () => void {
  let lastKey: string | null = null;
  return effect(() => {
    const s = pageState.value;
    if (!s.hydrated) return;
    const key = ghostRoutingKey(s);
    if (key === lastKey) return;
    lastKey = key;
    // Without a selected band the ghost is the plain stereo input.
    callBridge("setGhostAnalyzerRouting", [routingIndex(selectedBand(s)?.routing ?? "Stereo")], undefined);
  });
}
