// While the page sleeps, a frosted scrim over the whole editor tells the user why the graph
// stands still and how to bring it back. On macOS, and wherever the editor freezes the web view
// behind its own frosted snapshot, the native side shows that instead: a scrim of the page's
// own would be photographed under the native notice.

import { isMacPlatform } from "../frame/platform";
import { useTextZoom } from "../controls/OverlayPanel";
import { visualSleepView } from "./startVisualSleep";
import "./sleepScrim.css";

function nativeSnapshotShown(): boolean {
  return (window as unknown as Record<string, unknown>).__vornelEqNativeSleepSnapshot === true;
}

function MoonIcon() {
  return (
    <svg class="sleep-icon" viewBox="0 0 24 24" aria-hidden="true">
      <path d="M20.2 14.6A8.4 8.4 0 0 1 9.4 3.8a8.4 8.4 0 1 0 10.8 10.8z" />
    </svg>
  );
}

/** Whether the page covers itself while asleep; the shell frosts its layers meanwhile. */
export function sleepScrimShown(): boolean {
  const { sleeping, overlayOpen } = visualSleepView.value;
  return sleeping && !overlayOpen && !isMacPlatform() && !nativeSnapshotShown();
}

export function SleepScrim() {
  const zoom = useTextZoom();
  if (!sleepScrimShown()) return null;
  return (
    <div class="sleep-scrim" data-testid="sleep-scrim" role="status" style={{ "--zoom": String(zoom) }}>
      <div class="sleep-card">
        <MoonIcon />
        <p class="sleep-title">Visuals sleeping</p>
        <p class="sleep-hint">Move inside Vornel EQ to wake</p>
      </div>
    </div>
  );
}
