// Connects the visual sleep rules to the page: pointer and window events, the native hooks
// (received through the bridge's arbiter registration), the other editor pages' records, the
// native calls, and the flag that suspends rendering.

import { signal } from "@preact/signals";
import { pageIdentity, pageState } from "../store/store";
import { callBridge } from "../bridge/vstBridge";
import { endInteractionPending, interactionHydration, requestFullState, setVisualArbiter } from "../bridge/sync";
import { currentPeer, requestPeerState } from "../peers/peerSync";
import { hostIdOf } from "../peers/peerList";
import { isMacPlatform } from "../frame/platform";
import { RENDERING_RESUMED_EVENT } from "../graph/rendering";
import { LAST_VISUAL_EDITOR_KEY, VISUAL_SLEEP_CHANNEL, parseStoredRecord, type ActiveEditorRecord } from "./activeEditor";
import { VisualSleep } from "./visualSleep";
import { POINTER_ENTER_EVENT, POINTER_LEAVE_EVENT, VISUAL_SLEEP_EVENT } from "./events";

type W = Window & Record<string, unknown>;
const win = () => window as unknown as W;

/** What the views show of the sleep: the scrim follows it. */
export const visualSleepView = signal({ sleeping: false, overlayOpen: false });

let running: VisualSleep | null = null;
/** Overlays open before the rules started (or between two pages' lives) still count. */
const openOverlays = new Set<string>();

/**
 * The welcome screen and the walkthrough say here that they are open; the page never sleeps
 * and keeps the native side awake while one is.
 */
export function setWakeOverlayOpen(id: string, open: boolean): void {
  if (open) openOverlays.add(id);
  else openOverlays.delete(id);
  running?.setOverlayOpen(id, open);
}

/** The sleep state for diagnostics; null before the page started it. */
export function visualSleepSnapshot(): Record<string, unknown> | null {
  const r = running;
  if (!r) return null;
  return {
    realtimeOwner: r.realtimeOwner,
    activeEditor: r.activeEditor,
    windowFocused: r.windowFocused,
    sleeping: r.sleeping,
    nativeVisualFocusKnown: r.nativeKnown,
    pointerInside: r.pointerInside,
    renderingSuspended: r.renderingSuspended,
    overlayOpen: r.overlayOpen,
    sleepTimer: r.timer ? { ...r.timer } : null,
    activationEpoch: r.epoch,
    lastActiveEditor: r.lastRecord ? { ...r.lastRecord } : null,
    nativeRevision: r.nativeRevision,
    nativeRevisionActive: r.nativeRevisionActive,
    lastReported: r.lastReported ? [...r.lastReported] : null,
    passiveClaim: { ...r.passive },
  };
}

function openChannel(): BroadcastChannel | null {
  if (typeof BroadcastChannel !== "function") return null;
  try {
    return new BroadcastChannel(VISUAL_SLEEP_CHANNEL);
  } catch {
    return null;
  }
}

/** Inside the window: a drag that left it keeps sending moves from outside. */
function insideViewport(e: PointerEvent): boolean {
  return e.clientX >= 0 && e.clientY >= 0 && e.clientX < window.innerWidth && e.clientY < window.innerHeight;
}

/** Starts the rules and their inputs; the returned function removes them all. */
export function startVisualSleep(): () => void {
  const w = win();
  // Set by the editor only to measure what resting saves: this page stays live whatever happens.
  if (w.__vornelEqVisualRestDisabled === true) return () => undefined;
  const channel = openChannel();
  let buttonsHeld = false;

  const post = (record: ActiveEditorRecord) => {
    try {
      if (channel) channel.postMessage(record);
      else window.localStorage.setItem(LAST_VISUAL_EDITOR_KEY, JSON.stringify(record));
    } catch {
      // Another page not hearing of this one only delays its sleep until its own rules act.
    }
  };

  const rules = new VisualSleep({
    now: () => Date.now(),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    isMac: isMacPlatform(),
    editorId: () => pageIdentity.editorRuntimeId,
    post,
    report: (suspended, deep) => callBridge("setEditorVisualSuspended", [suspended, deep], undefined),
    claim: () => {
      const claim = w.__vornelEqClaimVisualFocus;
      if (typeof claim === "function") (claim as () => void)();
    },
    passiveClaim: () => {
      const passive = w.__vornelEqClaimVisualFocusPassive;
      return typeof passive === "function" ? () => (passive as () => unknown)() : undefined;
    },
    // Before the first state is applied, the start-up requests are already fetching one.
    requestFullState: (reason) => void (pageState.peek().hydrated && requestFullState(reason)),
    refreshCurrentPeer: () => {
      const peer = currentPeer();
      if (!peer) return false;
      requestPeerState(hostIdOf(peer), "pointer-enter");
      return true;
    },
    hydration: interactionHydration,
    abandonHydration: () => {
      if (interactionHydration().pending) endInteractionPending();
    },
    dispatchSleep: () => document.dispatchEvent(new Event(VISUAL_SLEEP_EVENT)),
    renderingSuspended: (suspended) => {
      w.__vornelEqVisualRenderingSuspended = suspended;
      if (!suspended) document.dispatchEvent(new Event(RENDERING_RESUMED_EVENT));
    },
    changed: () => {
      const view = visualSleepView.peek();
      if (view.sleeping !== rules.sleeping || view.overlayOpen !== rules.overlayOpen) {
        visualSleepView.value = { sleeping: rules.sleeping, overlayOpen: rules.overlayOpen };
      }
    },
  });
  running = rules;
  w.__vornelEqVisualRenderingSuspended = false;
  for (const id of openOverlays) rules.setOverlayOpen(id, true);

  const removeArbiter = setVisualArbiter({
    visualFocusState: (active, editorId, revision) => rules.nativeFocus(active, editorId, revision),
    sleepDeadline: (editorId) => rules.nativeSleepDeadline(editorId),
    pointerPresence: (inside) => (inside ? rules.pointerEnter() : rules.pointerLeave(buttonsHeld)),
    isVisualOwner: () => rules.isVisualOwner(),
    userIsHere: () => rules.pointerInside || rules.activeEditor,
  });

  // A move while not marked inside is an entry the page missed; so is one over the sleeping
  // page, which may have fallen asleep under a resting pointer and asks to be moved over.
  const onPointerSeen = (e: PointerEvent) => {
    if (e.type === "pointerdown") buttonsHeld = true;
    else if (e.type === "pointermove") buttonsHeld = e.buttons !== 0;
    if (!insideViewport(e)) return;
    if (!rules.pointerInside || (rules.sleeping && e.type === "pointermove")) rules.pointerEnter();
  };
  const onPointerLeft = (e: PointerEvent) => {
    if (e.target !== document.documentElement) return;
    rules.pointerLeave(e.buttons !== 0 || buttonsHeld);
  };
  const onPointerReleased = () => {
    buttonsHeld = false;
    rules.pointerRelease();
  };
  const onEnterEvent = () => rules.pointerEnter();
  const onLeaveEvent = () => rules.pointerLeave(buttonsHeld);
  const onFocus = (e: Event) => {
    if (e.target === window) rules.windowFocus();
  };
  const onBlur = (e: Event) => {
    if (e.target === window) rules.windowBlur();
  };
  const onChannel = (e: MessageEvent) => rules.message(e.data);
  const onStorage = (e: StorageEvent) => {
    if (e.key === LAST_VISUAL_EDITOR_KEY) rules.message(parseStoredRecord(e.newValue));
  };

  const root = document.documentElement;
  for (const type of ["pointerover", "pointermove", "pointerdown"] as const) document.addEventListener(type, onPointerSeen, true);
  root.addEventListener("pointerleave", onPointerLeft);
  window.addEventListener("pointerup", onPointerReleased, true);
  window.addEventListener("pointercancel", onPointerReleased, true);
  document.addEventListener(POINTER_ENTER_EVENT, onEnterEvent);
  document.addEventListener(POINTER_LEAVE_EVENT, onLeaveEvent);
  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", onBlur);
  if (channel) channel.addEventListener("message", onChannel);
  else window.addEventListener("storage", onStorage);

  return () => {
    for (const type of ["pointerover", "pointermove", "pointerdown"] as const) document.removeEventListener(type, onPointerSeen, true);
    root.removeEventListener("pointerleave", onPointerLeft);
    window.removeEventListener("pointerup", onPointerReleased, true);
    window.removeEventListener("pointercancel", onPointerReleased, true);
    document.removeEventListener(POINTER_ENTER_EVENT, onEnterEvent);
    document.removeEventListener(POINTER_LEAVE_EVENT, onLeaveEvent);
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
    window.removeEventListener("storage", onStorage);
    channel?.close();
    removeArbiter();
    rules.dispose();
    if (running === rules) running = null;
  };
}
