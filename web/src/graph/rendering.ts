// Whether the graph may draw at all. The page's visual sleep sets the global flag (which the
// injected script also reads to drop realtime ticks); a hidden document counts the same.

export const RENDERING_RESUMED_EVENT = "vorneleq-rendering-resumed";

export function renderingSuspended(): boolean {
  return (window as unknown as Record<string, unknown>).__vornelEqVisualRenderingSuspended === true || document.visibilityState === "hidden";
}

/** Sets the flag; leaving suspension wakes every loop at once. */
export function setRenderingSuspended(suspended: boolean): void {
  (window as unknown as Record<string, unknown>).__vornelEqVisualRenderingSuspended = suspended;
  if (!suspended) document.dispatchEvent(new Event(RENDERING_RESUMED_EVENT));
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
