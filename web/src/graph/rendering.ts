// Whether the graph may draw at all. The page's visual sleep sets the global flag (which the
// injected script also reads to drop realtime ticks); a hidden document counts the same.

/** Whoever clears the suspension flag dispatches this, so that every loop wakes at once. */
export const RENDERING_RESUMED_EVENT = "vorneleq-rendering-resumed";

export function renderingSuspended(): boolean {
  return (window as unknown as Record<string, unknown>).__vornelEqVisualRenderingSuspended === true || document.visibilityState === "hidden";
}

/** Calls back whenever drawing may start again (suspension left, document shown). */
export function onRenderingResumed(callback: () => void): () => void {
  const onVisibility = () => {
    if (!renderingSuspended()) callback();
  };
  document.addEventListener(RENDERING_RESUMED_EVENT, callback);
  document.addEventListener("visibilitychange", onVisibility);
  return () => {
    document.removeEventListener(RENDERING_RESUMED_EVENT, callback);
    document.removeEventListener("visibilitychange", onVisibility);
  };
}
