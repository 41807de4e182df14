// Read-only view of the edit history for diagnostics and the browser tests: the labels of the
// shown slot's entries and which one is current.

import { pageState } from "../store/store";

export function editHistorySummary(): { labels: string[]; index: number } {
  const s = pageState.peek();
  const h = s.history[s.activeSlot];
  return { labels: h.entries.map((e) => e.label), index: h.index };
}

if (typeof window !== "undefined") (window as unknown as Record<string, unknown>).__vornelEqEditHistory = editHistorySummary;
