// The graph's hands-on layer: a hit element over every band's handle (the canvas paints the
// handle itself), rescue handles for bands hidden behind the lower panels, the edge tags, and
// the stage's pointer handling: pressing, dragging, creating bands, the wheel and the menu.

import { signal } from "@preact/signals";
import { useEffect, useRef, useState } from "preact/hooks";
import { freqToX, gainToY } from "../graph/axes";
import { eqInteraction } from "../graph/eqInteraction";
import { processingRate } from "../graph/response";
import { bandColour } from "../graph/colours";
import { dynamicTelemetryPanel } from "../graph/telemetry";
import { isCutType, type Band } from "../store/bands";
import { eqStoreView } from "../graph/eqInputs";
import { engineStats, pageState } from "../store/store";
import { addBandWithHistory, beginGesture, currentBand, endGesture, endInteraction, selectBand, updateBand } from "./actions";
import { BAND_LIMIT_TOAST, BAND_LIMIT_TOAST_MS, creationAllowed, edgeAt, newBandAt, type Creation, type Edge } from "./createBand";
import { draggedBandId, HandleDrag, handleTransform, type DragStage } from "./handleDrag";
import { wheelChange, wheelParameter } from "./handleWheel";
import { candidatesAt, HANDLE_BOX_PX, resolvePress, type CycleMemory, type HandlePoint } from "./hitTest";
import { lowerPanelsAt, rescueHandle, RESCUE_DOT_PX } from "./rescue";
import { useViewportScale } from "../controls/OverlayPanel";
import { bandContextMenu, lowerPanelsFaded, showToast } from "./ui";
import { RangeDrag, rangePreview } from "../dynamic/rangeDrag";
import { ringAt, ringColour, ringDiameter, rangeLabel, showsRing, type RingSpot } from "../dynamic/rangeRing";
import "./handles.css";

/** While the wheel rests this long over a handle, its gesture stays open. */
export const WHEEL_GESTURE_IDLE_MS = 250;

const ISOLATED_OPACITY = 0.32;

/** Presses on these belong to the control, not to the graph under it. */
const CONTROL_SELECTOR = "button, input, select, textarea, a, [role=menu], [role=menuitem], [role=listbox], [data-eq-control-surface]";
const HANDLE_SELECTOR = "[data-band-handle], [data-band-rescue]";

interface StageMetrics {
  width: number;
  height: number;
  ratio: number;
  left: number;
  top: number;
}

function measureStage(stage: HTMLElement): StageMetrics {
  const width = stage.clientWidth;
  const height = stage.clientHeight;
  const rect = stage.getBoundingClientRect();
  const ratio = rect.width > 0 && width > 0 ? width / rect.width : 1;
  return { width, height, ratio, left: rect.left, top: rect.top };
}

function handlePoint(band: Band, offsets: ArrayLike<number>, width: number, height: number): HandlePoint {
  const dynamic = band.dynamic.enabled && !isCutType(band.type);
  const offset = dynamic && Number.isFinite(offsets[band.id]) ? offsets[band.id] : 0;
  return { id: band.id, x: freqToX(band.freq, width), y: gainToY(isCutType(band.type) ? 0 : band.gain + offset, height) };
}

function isControlTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(CONTROL_SELECTOR) !== null && target.closest(HANDLE_SELECTOR) === null;
}

/** The pointer over empty graph near a side: which tag shows and at what height. */
const edgeHover = signal<{ edge: Exclude<Edge, null>; y: number } | null>(null);

function EdgeIndicators() {
  const hover = edgeHover.value;
  return (
    <>
      {hover?.edge === "low" ? (
        <div class="edge-tag low" data-testid="edge-indicator-low" style={{ transform: `translateY(${hover.y}px)` }}>
          Low Cut
        </div>
      ) : null}
      {hover?.edge === "high" ? (
        <div class="edge-tag high" data-testid="edge-indicator-high" style={{ transform: `translateY(${hover.y}px)` }}>
          Hi Cut
        </div>
      ) : null}
    </>
  );
}

/** Everything the stage's listeners keep between events. */
class StagePointer {
  readonly drag: HandleDrag;
  readonly range: RangeDrag;
  private cycle: CycleMemory | null = null;
  private lastCreation: Creation | null = null;
  private wheel: { param: string; timer: ReturnType<typeof setTimeout> } | null = null;

  constructor(readonly stage: HTMLElement) {
    const dragStage: DragStage = {
      element: stage,
      measure: () => measureStage(stage),
      handleElement: (id) => stage.querySelector<HTMLElement>(`[data-band-handle="${id}"]`),
      instanceBypassed: () => eqStoreView(pageState.peek()).globalBypass,
    };
    this.drag = new HandleDrag(dragStage, HANDLE_BOX_PX);
    this.range = new RangeDrag({ element: stage, measure: () => measureStage(stage) });
  }

  /** The rings a press may land on, centred where their handles are drawn. */
  private rings(points: HandlePoint[]): RingSpot[] {
    const bands = eqStoreView(pageState.peek()).bands;
    const out: RingSpot[] = [];
    for (const p of points) {
      const band = bands.find((b) => b.id === p.id);
      if (band && showsRing(band)) out.push({ id: p.id, x: p.x, y: p.y, diameter: ringDiameter(band.dynamic.range) });
    }
    return out;
  }

  private points(m: StageMetrics): HandlePoint[] {
    if (eqInteraction.peek().handlesHidden) return [];
    const offsets = dynamicTelemetryPanel.peek().offsets;
    return eqStoreView(pageState.peek()).bands.map((b) => handlePoint(b, offsets, m.width, m.height));
  }

  private layoutPoint(event: MouseEvent, m: StageMetrics) {
    return { x: (event.clientX - m.left) * m.ratio, y: (event.clientY - m.top) * m.ratio };
  }

  readonly onPointerDown = (event: PointerEvent) => {
    edgeHover.value = null;
    if (event.button !== 0 || isControlTarget(event.target)) return;
    const rescue = event.target instanceof Element ? event.target.closest<HTMLElement>("[data-band-rescue]") : null;
    if (rescue) {
      const band = currentBand(Number(rescue.dataset.bandRescue));
      if (!band) return;
      event.preventDefault();
      selectBand(band.id);
      this.drag.arm(band, event);
      return;
    }
    const m = measureStage(this.stage);
    const at = this.layoutPoint(event, m);
    const points = this.points(m);
    // Away from every handle's centre, a press on a dynamic band's ring drags its range.
    const ringId = ringAt(this.rings(points), points, at.x, at.y);
    const ringBand = ringId === null ? undefined : currentBand(ringId);
    if (ringBand) {
      event.preventDefault();
      selectBand(ringBand.id);
      this.range.start(ringBand, event);
      return;
    }
    const selected = pageState.peek().selectedBandId;
    const hit = resolvePress(points, { ...at, time: performance.now() }, selected, this.cycle);
    this.cycle = hit.memory;
    if (hit.id === null) return;
    // The press is about a band, never about the graph under it.
    event.preventDefault();
    const band = currentBand(hit.id);
    if (!band) return;
    if (event.altKey) {
      if (isCutType(band.type)) return;
      updateBand(band.id, { gain: 0 });
      endInteraction();
      return;
    }
    selectBand(band.id);
    if (hit.inside) this.drag.arm(band, event);
  };

  /** Band creation listens to the mouse press: its click count tells a double-click apart. */
  readonly onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.altKey || isControlTarget(event.target)) return;
    if (event.target instanceof Element && event.target.closest(HANDLE_SELECTOR)) return;
    if (this.drag.active || this.range.active) return;
    const m = measureStage(this.stage);
    const at = this.layoutPoint(event, m);
    if (candidatesAt(this.points(m), at.x, at.y).length > 0) return;
    const press = { at: performance.now(), ...at };
    if (!creationAllowed({ ...press, clickCount: event.detail }, this.lastCreation)) return;
    const s = pageState.peek();
    const view = eqStoreView(s);
    const result = newBandAt({ ...at, width: m.width, height: m.height, bands: view.bands, globalBypass: view.globalBypass, gainScale: view.gainScale, sampleRate: processingRate(engineStats.processingSampleRate) });
    if (result.kind === "limit") {
      showToast(BAND_LIMIT_TOAST, BAND_LIMIT_TOAST_MS, "warning");
      return;
    }
    if (addBandWithHistory(result.fields)) this.lastCreation = press;
  };

  readonly onHover = (event: PointerEvent) => {
    if (this.drag.active || this.range.active || event.buttons !== 0 || isControlTarget(event.target) || (event.target instanceof Element && event.target.closest(HANDLE_SELECTOR))) {
      if (edgeHover.peek()) edgeHover.value = null;
      return;
    }
    const m = measureStage(this.stage);
    const at = this.layoutPoint(event, m);
    const edge = edgeAt(at.x, m.width);
    const next = edge && candidatesAt(this.points(m), at.x, at.y).length === 0 ? { edge, y: at.y } : null;
    const now = edgeHover.peek();
    if (next?.edge !== now?.edge || next?.y !== now?.y) edgeHover.value = next;
  };

  readonly onLeave = () => {
    edgeHover.value = null;
  };

  /** Wheel over a handle: q, or the dynamic range with Alt; one gesture per burst of notches. */
  wheelOn(bandId: number, event: WheelEvent): void {
    event.preventDefault();
    const band = currentBand(bandId);
    if (!band) return;
    const change = wheelChange(band, event.deltaY, { alt: event.altKey, shift: event.shiftKey });
    if (!change) return;
    const param = wheelParameter(bandId, change);
    if (this.wheel && this.wheel.param !== param) this.endWheel();
    if (!this.wheel) beginGesture(param);
    else clearTimeout(this.wheel.timer);
    this.wheel = { param, timer: setTimeout(() => this.endWheel(), WHEEL_GESTURE_IDLE_MS) };
    updateBand(bandId, change);
  }

  private endWheel(): void {
    const w = this.wheel;
    if (!w) return;
    this.wheel = null;
    clearTimeout(w.timer);
    endGesture(w.param);
    endInteraction();
  }

  dispose(): void {
    this.drag.release();
    this.range.release();
    this.endWheel();
  }
}

export function Handles() {
  const layer = useRef<HTMLDivElement>(null);
  const [pointer, setPointer] = useState<StagePointer | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const scale = useViewportScale();

  useEffect(() => {
    const stage = layer.current?.parentElement;
    if (!stage) return;
    const sp = new StagePointer(stage);
    setPointer(sp);
    const observer = new ResizeObserver(() => setSize({ width: stage.clientWidth, height: stage.clientHeight }));
    observer.observe(stage);
    setSize({ width: stage.clientWidth, height: stage.clientHeight });
    stage.addEventListener("pointerdown", sp.onPointerDown);
    stage.addEventListener("mousedown", sp.onMouseDown);
    stage.addEventListener("pointermove", sp.onHover);
    stage.addEventListener("pointerleave", sp.onLeave);
    return () => {
      observer.disconnect();
      stage.removeEventListener("pointerdown", sp.onPointerDown);
      stage.removeEventListener("mousedown", sp.onMouseDown);
      stage.removeEventListener("pointermove", sp.onHover);
      stage.removeEventListener("pointerleave", sp.onLeave);
      sp.dispose();
    };
  }, []);

  const view = eqStoreView(pageState.value);
  const { handlesHidden } = eqInteraction.value;
  const dragged = draggedBandId.value;
  const anyDynamic = view.bands.some((b) => b.dynamic.enabled && !isCutType(b.type));
  // Only dynamic bands move with the telemetry; without them the handles need not follow it.
  const offsets = anyDynamic ? dynamicTelemetryPanel.value.offsets : dynamicTelemetryPanel.peek().offsets;
  const { width, height } = size;
  // The lower panels widen in a small window (rescue.ts).
  const panels = lowerPanelsAt(scale);
  const soloed = view.bands.find((b) => b.solo && !b.bypass);
  const isolate = soloed !== undefined && view.bandSoloMode !== "context";

  const handles =
    handlesHidden || width <= 0 || !pointer
      ? []
      : view.bands.map((band) => {
          const live = pointer.drag.livePosition(band.id);
          const p = live ?? handlePoint(band, offsets, width, height);
          const dynamic = band.dynamic.enabled && !isCutType(band.type);
          return { band, p, dynamic, rescue: band.id === dragged ? null : rescueHandle(p.x, p.y, dynamic, { width, height, panels }) };
        });

  const preview = rangePreview.value;
  const rings = handles
    .filter(({ band }) => showsRing(band))
    .map(({ band, p }) => {
      const range = preview?.bandId === band.id ? preview.range : band.dynamic.range;
      return { band, p, range, diameter: ringDiameter(range), dragging: preview?.bandId === band.id };
    });
  const rangeDragged = rings.find((r) => r.dragging);

  return (
    <div class="handles-layer" ref={layer} data-lower-panels-faded={lowerPanelsFaded.value ? "true" : "false"}>
      {rings.map(({ band, p, range, diameter, dragging }) => (
        <div
          key={`ring-${band.id}`}
          class={`range-ring${dragging ? " dragging" : ""}`}
          data-testid={`range-ring-${band.id}`}
          data-band-id={band.id}
          data-range={range.toFixed(2)}
          style={{ width: `${diameter}px`, height: `${diameter}px`, transform: `translate(${p.x - diameter / 2}px, ${p.y - diameter / 2}px)`, "--ring": ringColour(range), opacity: isolate && !band.solo ? ISOLATED_OPACITY : undefined }}
        />
      ))}
      {rangeDragged ? (
        <div class="range-label" data-testid="range-label" style={{ transform: `translate(calc(${rangeDragged.p.x}px - 50%), ${rangeDragged.p.y - rangeDragged.diameter / 2 - 26}px)`, "--ring": ringColour(rangeDragged.range) }}>
          {rangeLabel(rangeDragged.range)}
        </div>
      ) : null}
      {handles.map(({ band, p }) => (
        <div
          key={band.id}
          class={`band-handle${band.id === view.selectedId ? " selected" : ""}`}
          data-testid={`band-handle-${band.id}`}
          data-band-id={band.id}
          data-band-handle={band.id}
          role="button"
          aria-label={`Band ${band.id}`}
          style={{ transform: handleTransform(p.x, p.y, HANDLE_BOX_PX), opacity: isolate && !band.solo ? ISOLATED_OPACITY : 1 }}
          onPointerEnter={() => (eqInteraction.value = { ...eqInteraction.peek(), hoveredId: band.id })}
          onPointerLeave={() => {
            if (eqInteraction.peek().hoveredId === band.id) eqInteraction.value = { ...eqInteraction.peek(), hoveredId: null };
          }}
          onWheel={(e) => pointer?.wheelOn(band.id, e)}
          onDblClick={(e) => {
            e.preventDefault();
            e.stopPropagation();
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            selectBand(band.id);
            const at = pointer?.drag.livePosition(band.id) ?? handlePoint(band, dynamicTelemetryPanel.peek().offsets, width, height);
            bandContextMenu.value = { bandId: band.id, x: at.x, y: at.y };
          }}
        />
      ))}
      {handles.map(({ band, rescue }) =>
        rescue ? (
          <div key={`rescue-${band.id}`} class="band-rescue" data-testid={`band-rescue-${band.id}`} data-band-rescue={band.id} style={{ transform: `translate(${rescue.x}px, ${rescue.y}px)` }}>
            <span class="band-rescue-line" style={{ height: `${Math.max(0, rescue.lineToY - rescue.y - RESCUE_DOT_PX / 2)}px` }} />
            <span class="band-rescue-dot" style={{ width: `${RESCUE_DOT_PX}px`, height: `${RESCUE_DOT_PX}px`, background: bandColour(band), opacity: isolate && !band.solo ? ISOLATED_OPACITY : 1 }} />
          </div>
        ) : null,
      )}
      <EdgeIndicators />
    </div>
  );
}
