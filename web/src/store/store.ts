// The one live store of the page. Views read these signals; drawing code and the bridge read
// `.peek()` / `.value` as plain data. Every change goes through the pure steps in state.ts.

import { signal } from "@preact/signals";
import { INITIAL_ENGINE_STATS, initialState, type EngineStats, type PageState } from "./state";

export const pageState = signal<PageState>(initialState());

/** Updated on every tick; panels follow `engineStatsView`, which moves only on shown values. */
export let engineStats: EngineStats = { ...INITIAL_ENGINE_STATS };
export const engineStatsView = signal<EngineStats>(engineStats);

export function setEngineStats(stats: EngineStats, rerender: boolean): void {
  engineStats = stats;
  if (rerender) engineStatsView.value = stats;
}

export function updateState(step: (s: PageState) => PageState): PageState {
  const next = step(pageState.peek());
  if (next !== pageState.peek()) pageState.value = next;
  return next;
}

/** Who this editor view is to the native side's visual arbitration; set once at start-up. */
export const pageIdentity = { editorRuntimeId: "" };
