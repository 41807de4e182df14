// A drag on a dynamic band's range ring, from press to release: one gesture on the band's range,
// the ring and the curve following every move, the store at most every 32 ms, and one history
// entry at the end however the pointer goes away.

import { signal } from "@preact/signals";
import { eqInteraction, requestEqDrawNow } from "../graph/eqInteraction";
import type { Band } from "../store/bands";
import { bandParamId } from "../store/params";
import { beginGesture, currentBand, endGesture, endInteraction, updateBand } from "../editing/actions";
import { RANGE_COMMIT_MS, rangeFromDrag } from "./rangeRing";

/** The range being dragged, as the ring and its label show it. */
export const rangePreview = signal<{ bandId: number; range: number } | null>(null);

export interface RangeDragStage {
  element: HTMLElement;
  /** Layout px per screen px and the stage's top on the screen, measured now. */
  measure(): { ratio: number; top: number };
}

interface ActiveRangeDrag {
  bandId: number;
  pointerId: number;
  param: string;
  ratio: number;
  startClientY: number;
  startRange: number;
  preview: number;
  committed: number;
  lastCommitAt: number;
  timer: ReturnType<typeof setTimeout> | undefined;
}

export class RangeDrag {
  private drag: ActiveRangeDrag | null = null;

  constructor(private readonly stage: RangeDragStage) {}

  get active(): boolean {
    return this.drag !== null;
  }

  start(band: Band, event: PointerEvent): void {
    this.release();
    const { ratio } = this.stage.measure();
    const d: ActiveRangeDrag = {
      bandId: band.id,
      pointerId: event.pointerId,
      param: bandParamId(band.id, "_dynamic_range"),
      ratio,
      startClientY: event.clientY,
      startRange: band.dynamic.range,
      preview: band.dynamic.range,
      committed: band.dynamic.range,
      lastCommitAt: -Infinity,
      timer: undefined,
    };
    this.drag = d;
    try {
      this.stage.element.setPointerCapture(event.pointerId);
    } catch {
      // A synthetic pointer cannot be captured; the document listeners still follow it.
    }
    document.addEventListener("pointermove", this.onMove);
    document.addEventListener("pointerup", this.onEnd);
    document.addEventListener("pointercancel", this.onEnd);
    beginGesture(d.param);
    this.show(d);
  }

  private readonly onMove = (event: PointerEvent) => {
    const d = this.drag;
    if (!d || event.pointerId !== d.pointerId) return;
    if (event.pointerType === "mouse" && event.buttons === 0) {
      this.release();
      return;
    }
    this.follow(d, event);
    const wait = d.lastCommitAt + RANGE_COMMIT_MS - performance.now();
    if (wait <= 0) this.commit(d);
    else if (d.timer === undefined) {
      // The last move before a pause still reaches the store once the interval has passed.
      d.timer = setTimeout(() => {
        d.timer = undefined;
        if (this.drag === d) this.commit(d);
      }, wait);
    }
  };

  private readonly onEnd = (event: PointerEvent) => {
    const d = this.drag;
    if (!d || event.pointerId !== d.pointerId) return;
    if (event.type === "pointerup") this.follow(d, event);
    this.release();
  };

  private follow(d: ActiveRangeDrag, event: PointerEvent): void {
    d.preview = rangeFromDrag(d.startRange, (event.clientY - d.startClientY) * d.ratio);
    this.show(d);
  }

  private show(d: ActiveRangeDrag): void {
    rangePreview.value = { bandId: d.bandId, range: d.preview };
    eqInteraction.value = { ...eqInteraction.peek(), drag: { bandId: d.bandId, kind: "range", range: d.preview } };
    requestEqDrawNow();
  }

  private commit(d: ActiveRangeDrag): void {
    clearTimeout(d.timer);
    d.timer = undefined;
    if (d.preview === d.committed || !currentBand(d.bandId)) return;
    updateBand(d.bandId, { dynamic: { range: d.preview } });
    d.committed = d.preview;
    d.lastCommitAt = performance.now();
  }

  /** Ends the drag: last value committed, gesture ended, history recorded. */
  release(): void {
    const d = this.drag;
    if (!d) return;
    this.drag = null;
    document.removeEventListener("pointermove", this.onMove);
    document.removeEventListener("pointerup", this.onEnd);
    document.removeEventListener("pointercancel", this.onEnd);
    this.commit(d);
    endGesture(d.param);
    try {
      if (this.stage.element.hasPointerCapture(d.pointerId)) this.stage.element.releasePointerCapture(d.pointerId);
    } catch {
      // Already gone with the pointer.
    }
    rangePreview.value = null;
    eqInteraction.value = { ...eqInteraction.peek(), drag: null };
    endInteraction();
  }
}
