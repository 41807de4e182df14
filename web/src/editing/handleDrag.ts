// One handle drag from press to release: arming, the 4 px start, pointer capture, the handle
// element and the canvas following every move, paced store commits, gestures, and a clean end
// however the pointer goes away.

import { signal } from "@preact/signals";
import { eqInteraction, requestEqDrawNow } from "../graph/eqInteraction";
import { TimingRing } from "../graph/eqDiagnostics";
import { dynamicTelemetryPanel } from "../graph/telemetry";
import { isCutType, type Band } from "../store/bands";
import { beginGesture, currentBand, endGesture, endInteraction, updateBand } from "./actions";
import { anchorFor, commitChange, commitWait, dragPosition, dragStarted, reanchor, type Committed, type DragAnchor, type DragPointer, type DragPosition } from "./drag";
import { lowerPanelsAt, panelsShouldFade } from "./rescue";
import { viewportScale } from "../frame/viewport";
import { lowerPanelsFaded } from "./ui";

/** The band whose handle is being dragged (set once when the drag starts, cleared at its end). */
export const draggedBandId = signal<number | null>(null);

/**
 * Per handle move, ms, read by the frame benchmark: from the pointer event's time stamp to the
 * finished canvas draw (input delivery included), and from the handler's start to that draw.
 */
export const handleDragStats = { pointerToDraw: new TimingRing(1024), handlerToDraw: new TimingRing(1024) };
if (typeof window !== "undefined") (window as unknown as Record<string, unknown>).__vornelEqHandleDragStats = handleDragStats;

/** What the drag needs from the stage it happens on. */
export interface DragStage {
  element: HTMLElement;
  /** Layout size and layout px per screen px, measured now. */
  measure(): { width: number; height: number; ratio: number; left: number; top: number };
  /** The element that shows the band's handle, if any. */
  handleElement(bandId: number): HTMLElement | null;
  instanceBypassed(): boolean;
}

interface ActiveDrag {
  bandId: number;
  pointerId: number;
  press: { x: number; y: number };
  started: boolean;
  cut: boolean;
  dynamic: boolean;
  bypass: boolean;
  anchor: DragAnchor;
  live: DragPosition;
  committed: Committed;
  lastCommitAt: number;
  changed: boolean;
  gestures: string[];
  timer: ReturnType<typeof setTimeout> | undefined;
}

const isDynamic = (b: Band) => b.dynamic.enabled && !isCutType(b.type);

export function dynamicOffset(band: Band): number {
  if (!isDynamic(band)) return 0;
  const v = dynamicTelemetryPanel.peek().offsets[band.id];
  return Number.isFinite(v) ? v : 0;
}

export function handleTransform(x: number, y: number, size: number): string {
  return `translate(${x - size / 2}px, ${y - size / 2}px)`;
}

export class HandleDrag {
  private drag: ActiveDrag | null = null;

  constructor(
    private readonly stage: DragStage,
    private readonly handleSize: number,
  ) {}

  get active(): boolean {
    return this.drag !== null;
  }

  /** Where the dragged band's handle is right now (the store lags by up to one commit). */
  livePosition(bandId: number): { x: number; y: number } | null {
    const d = this.drag;
    return d && d.started && d.bandId === bandId ? { x: d.live.x, y: d.live.y } : null;
  }

  /** A primary press on a band's handle (or its rescue handle): armed, nothing moves yet. */
  arm(band: Band, event: PointerEvent): void {
    this.release();
    const m = this.stage.measure();
    const cut = isCutType(band.type);
    const offset = dynamicOffset(band);
    const anchor = anchorFor(
      { freq: band.freq, gain: band.gain, cut },
      offset,
      { x: event.clientX, y: event.clientY, layoutY: (event.clientY - m.top) * m.ratio, shift: event.shiftKey },
      m,
    );
    this.drag = {
      bandId: band.id,
      pointerId: event.pointerId,
      press: { x: event.clientX, y: event.clientY },
      started: false,
      cut,
      dynamic: isDynamic(band),
      bypass: band.bypass,
      anchor,
      live: { x: anchor.handleX, y: anchor.handleY, freq: band.freq, gain: band.gain },
      committed: { freq: band.freq, gain: band.gain },
      lastCommitAt: -Infinity,
      changed: false,
      gestures: [],
      timer: undefined,
    };
    document.addEventListener("pointermove", this.onMove);
    document.addEventListener("pointerup", this.onEnd);
    document.addEventListener("pointercancel", this.onEnd);
    this.stage.element.addEventListener("lostpointercapture", this.onLostCapture);
  }

  private readonly onMove = (event: PointerEvent) => {
    const d = this.drag;
    if (!d || event.pointerId !== d.pointerId) return;
    const handlerStart = performance.now();
    // A mouse that moves with no button held was released where we could not hear it.
    if (event.pointerType === "mouse" && event.buttons === 0) {
      this.release();
      return;
    }
    if (!d.started) {
      if (!dragStarted(d.press, { x: event.clientX, y: event.clientY })) return;
      this.start(d);
    }
    this.follow(d, event);
    const drawn = performance.now();
    handleDragStats.pointerToDraw.push(drawn - event.timeStamp);
    handleDragStats.handlerToDraw.push(drawn - handlerStart);
    if (!lowerPanelsFaded.peek() && panelsShouldFade({ ...d.live, dynamic: d.dynamic, bypass: d.bypass }, this.stage.instanceBypassed(), { ...d.anchor, panels: lowerPanelsAt(viewportScale()) })) {
      lowerPanelsFaded.value = true;
    }
    this.pace(d);
  };

  /** The handle at the event's pointer position, shown at once. */
  private follow(d: ActiveDrag, event: PointerEvent): void {
    const pointer: DragPointer = { x: event.clientX, y: event.clientY, shift: event.shiftKey };
    const band = currentBand(d.bandId);
    const offset = band ? dynamicOffset(band) : 0;
    if (pointer.shift !== d.anchor.fine) {
      // Change of scale: carry on from where the old scale puts the handle now.
      const here = dragPosition(d.anchor, { ...pointer, shift: d.anchor.fine }, offset);
      d.anchor = reanchor(d.anchor, pointer, here);
    }
    d.live = dragPosition(d.anchor, pointer, offset);
    this.show(d);
  }

  private readonly onEnd = (event: PointerEvent) => {
    const d = this.drag;
    if (!d || event.pointerId !== d.pointerId) return;
    // The browser may fold the last moves into the release: its position is the final one.
    if (event.type === "pointerup" && d.started) this.follow(d, event);
    this.release();
  };

  private readonly onLostCapture = (event: PointerEvent) => {
    if (this.drag?.started && event.pointerId === this.drag.pointerId) this.release();
  };

  private start(d: ActiveDrag): void {
    d.started = true;
    try {
      this.stage.element.setPointerCapture(d.pointerId);
    } catch {
      // A synthetic or already released pointer cannot be captured; the document listeners
      // still follow it.
    }
    this.stage.element.classList.add("dragging-handle");
    d.gestures = [`band${d.bandId}_freq`];
    if (!d.cut) d.gestures.push(`band${d.bandId}_gain`);
    for (const id of d.gestures) beginGesture(id);
    draggedBandId.value = d.bandId;
  }

  /** Handle element and canvas at once; the store later. */
  private show(d: ActiveDrag): void {
    const el = this.stage.handleElement(d.bandId);
    if (el) el.style.transform = handleTransform(d.live.x, d.live.y, this.handleSize);
    eqInteraction.value = { ...eqInteraction.peek(), drag: { bandId: d.bandId, kind: "handle", freq: d.live.freq, gain: d.live.gain } };
    requestEqDrawNow();
  }

  private pace(d: ActiveDrag): void {
    const wait = commitWait(d.lastCommitAt, performance.now());
    if (wait === 0) {
      this.commit(d, false);
      return;
    }
    // The last move before a pause must not wait for the next move to reach the store.
    if (d.timer === undefined) {
      d.timer = setTimeout(() => {
        d.timer = undefined;
        if (this.drag === d) this.commit(d, false);
      }, wait);
    }
  }

  private commit(d: ActiveDrag, exact: boolean): void {
    clearTimeout(d.timer);
    d.timer = undefined;
    // The band may have gone (deleted elsewhere, instance switched): its edits are dropped.
    if (!currentBand(d.bandId)) return;
    const change = commitChange(d.committed, d.live, d.cut, exact);
    if (!change) return;
    updateBand(d.bandId, change);
    if (change.freq !== undefined) d.committed.freq = change.freq;
    if (change.gain !== undefined) d.committed.gain = change.gain;
    d.lastCommitAt = performance.now();
    d.changed = true;
  }

  /** Ends whatever is armed or dragging: last exact commit, gestures ended, history commit. */
  release(): void {
    const d = this.drag;
    if (!d) return;
    this.drag = null;
    document.removeEventListener("pointermove", this.onMove);
    document.removeEventListener("pointerup", this.onEnd);
    document.removeEventListener("pointercancel", this.onEnd);
    this.stage.element.removeEventListener("lostpointercapture", this.onLostCapture);
    clearTimeout(d.timer);
    if (!d.started) return;
    this.commit(d, true);
    for (const id of d.gestures) endGesture(id);
    try {
      if (this.stage.element.hasPointerCapture(d.pointerId)) this.stage.element.releasePointerCapture(d.pointerId);
    } catch {
      // Already gone with the pointer.
    }
    this.stage.element.classList.remove("dragging-handle");
    eqInteraction.value = { ...eqInteraction.peek(), drag: null };
    lowerPanelsFaded.value = false;
    draggedBandId.value = null;
    endInteraction();
  }
}
