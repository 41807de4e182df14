// The header's A/B switch with slot copy and paste, and the frame that tells the user a peer is
// being edited.

import { pageState } from "../store/store";
import { isCurrentPeer } from "../store/state";
import { copiedSlot, copySlot, displayedSlot, pasteCopiedSlot, switchSlot } from "./instanceActions";
import { currentPeer } from "../peers/peerSync";
import { hostIdOf } from "../peers/peerList";
import { shortPeerId } from "./targeting";

export function SlotControls() {
  const s = pageState.value;
  const slot = displayedSlot(s);
  const peer = isCurrentPeer(s);
  return (
    <span class="slot-controls" data-testid="active-slot">
      <span class="ab" role="group" aria-label="A/B slot">
        {(["A", "B"] as const).map((name) => (
          <button type="button" key={name} class={slot === name ? "current" : ""} data-testid={`ab-${name.toLowerCase()}`} aria-pressed={slot === name} title={`Recall state ${name}`} onClick={() => switchSlot(name)}>
            {name}
          </button>
        ))}
      </span>
      <button type="button" class="slot-copy" data-testid="copy-slot" title="Copy Slot" aria-label="Copy Slot" disabled={peer} onClick={copySlot}>
        <svg class="slot-copy-icon" viewBox="0 0 16 16" aria-hidden="true">
          <rect x="5.5" y="5.5" width="8" height="8" rx="1.5" />
          <path d="M10.5 3.5v-.5a1.5 1.5 0 0 0-1.5-1.5H4A1.5 1.5 0 0 0 2.5 3v5A1.5 1.5 0 0 0 4 9.5h.5" />
        </svg>
      </button>
      <button type="button" class="slot-copy" data-testid="paste-slot" title="Paste Slot" aria-label="Paste Slot" disabled={peer || copiedSlot.value === null} onClick={pasteCopiedSlot}>
        <svg class="slot-copy-icon" viewBox="0 0 16 16" aria-hidden="true">
          <rect x="3" y="3" width="10" height="11.5" rx="1.5" />
          <path d="M6 3V2h4v1M5.5 7.5h5M5.5 10.5h3.5" />
        </svg>
      </button>
    </span>
  );
}

export const REMOTE_FRAME_COLOR = "#00C8E8";

export function RemoteIndicator() {
  const peer = currentPeer(pageState.value);
  if (!peer) return null;
  const color = peer.color || REMOTE_FRAME_COLOR;
  return (
    <div class="remote-frame" data-testid="remote-indicator" style={{ "--peer-color": color }} aria-hidden="false">
      <span class="remote-bar" />
      <span class="remote-pill" data-testid="remote-pill">
        <span class="remote-editing">Editing</span>
        <span class="remote-name">{peer.name || "Remote"}</span>
        <span class="remote-id">{shortPeerId(hostIdOf(peer))}</span>
      </span>
    </div>
  );
}
