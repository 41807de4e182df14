// What one frame of the EQ canvas shows, worked out from plain data: which bands get a shape and
// which curves those need, where every handle sits and how it looks, and the solo region. The
// drawing then only paints this; the rules live here where the tests can reach them.

import { isCutType, type Band } from "../store/bands";
import type { BandSoloMode } from "../store/state";
import { freqToX, gainToY } from "./axes";
import { bandBaseColour, DYNAMIC_BOOST_COLOUR, DYNAMIC_CUT_COLOUR, handleColour, isRouted, ROUTING_TAGS, type Rgb } from "./colours";
import { curveSteps, type BandCurveCache, type CompositeCurve, type SampledCurve } from "./curves";
import { formatSoloFrequency, handleZoom, labelZoom, overlapCount, OVERLAP_DISTANCE, reductionRatio, soloEdges, textFloor } from "./eqGeometry";
import { targetRadius, type HandleAnimator, type HandleTarget } from "./handleMotion";
import type { ModelContext } from "./response";

/** A band being dragged, as the editing code reports it: live handle position or range preview. */
export interface EqDrag {
  bandId: number;
  kind: "handle" | "range";
  freq?: number;
  gain?: number;
  range?: number;
}

export interface TelemetryView {
  offset(band: number): number;
  overLevel(band: number): number;
}

export interface EqSceneInput {
  /** Layout size of the stage, px. */
  width: number;
  height: number;
  /** Backing pixels per layout pixel. */
  pixelRatio: number;
  /** How far the frame scales the page into the window (1 when not given). */
  viewportScale?: number;
  /** The current instance's active bands, bypassed ones included. */
  bands: readonly Band[];
  globalBypass: boolean;
  gainScale: number;
  sampleRate: number;
  emphasized: boolean;
  selectedId: number | null;
  hoveredId: number | null;
  drag: EqDrag | null;
  telemetry: TelemetryView;
  bandSoloMode: BandSoloMode;
  handlesHidden: boolean;
  /** ms; moves dash patterns and pulses. */
  time: number;
}

export interface SceneCaches {
  composite: CompositeCurve;
  bandCurves: BandCurveCache;
  /** Receives the time of each composite recomputation (diagnostics). */
  compositeTimes?: { push(ms: number): void };
}

export interface BandShape {
  id: number;
  /** "fill": gradient fill and stroke (routed, cuts included; moving dynamic); "soft": selected plain band. */
  kind: "fill" | "soft" | "none";
  colour: string;
  curve: SampledCurve;
  /** The area between the static curve and the live one of a dynamic band. */
  overlay: { staticCurve: SampledCurve; colour: string } | null;
  /** The area between the static curve and the one at full range (selected dynamic band). */
  envelope: { staticCurve: SampledCurve; rangeCurve: SampledCurve } | null;
  /** Reduction ring on the handle: how far into its range the band is. */
  ring: { x: number; y: number; radius: number; ratio: number } | null;
}

export interface HandleView {
  id: number;
  x: number;
  y: number;
  radius: number;
  colour: Rgb;
  alpha: number;
  selected: boolean;
  hovered: boolean;
  dragged: boolean;
  /** Dashed ring radius of a dynamic band, 0 for others. */
  ringRadius: number;
  /** 0…1: how strongly the detector is over threshold. */
  glow: number;
  badge: number;
  tags: string[];
}

export interface SoloRegion {
  freq: number;
  low: number;
  high: number;
  label: string;
  lowLabel: string;
  highLabel: string;
}

export interface EqScene {
  width: number;
  height: number;
  pixelRatio: number;
  /** Growth of the text labels in a small window (see labelZoom). */
  labelZoom: number;
  /** The smallest font the canvas may draw, layout px (see textFloor); the handles' numbers,
      badges and tags are set at least this large. */
  textFloor: number;
  time: number;
  composite: SampledCurve;
  compositeFill: boolean;
  emphasized: boolean;
  /** A handle (not a range) is being dragged. */
  handleDragged: boolean;
  solo: SoloRegion | null;
  shapes: BandShape[];
  /** In drawing order: the focused handles last, so they stay on top. */
  handles: HandleView[];
  crosshair: { x: number; y: number } | null;
}

/** Below this a plain band is flat enough to leave to the composite. */
export const FLAT_GAIN_DB = 0.05;
/** A dynamic band counts as moving (and gets its shape) beyond this offset. */
export const MOVING_OFFSET_DB = 0.08;
export const OVERLAY_OFFSET_DB = 0.01;
export const ISOLATED_HANDLE_ALPHA = 0.32;
export const DYNAMIC_RING_RADIUS = { dragged: 27, focused: 20, idle: 17 } as const;
/** Detector level above threshold (dB) at which the glow is full. */
export const FULL_GLOW_OVER_DB = 12;

/** The band list as drawn: a dragged band at its live position, a dragged range at its preview. */
export function withDragPreview(bands: readonly Band[], drag: EqDrag | null): readonly Band[] {
  if (!drag) return bands;
  return bands.map((b) => {
    if (b.id !== drag.bandId) return b;
    if (drag.kind === "range") return drag.range === undefined ? b : { ...b, dynamic: { ...b.dynamic, range: drag.range } };
    return { ...b, freq: drag.freq ?? b.freq, gain: isCutType(b.type) ? b.gain : (drag.gain ?? b.gain) };
  });
}

const isDynamic = (b: Band) => b.dynamic.enabled && !isCutType(b.type);

/** The band whose solo shapes the display, if any: soloed and not bypassed. */
export function soloedBand(bands: readonly Band[]): Band | undefined {
  return bands.find((b) => b.solo && !b.bypass && b.isActive !== false);
}

export function handleTargets(bands: readonly Band[], globalBypass: boolean, selectedId: number | null, hoveredId: number | null, drag: EqDrag | null): HandleTarget[] {
  return bands.map((b) => ({
    id: b.id,
    radius: targetRadius(drag?.kind === "handle" && drag.bandId === b.id, b.id === selectedId, b.id === hoveredId),
    fade: b.bypass || globalBypass ? 1 : 0,
  }));
}

export function soloRegion(band: Band): SoloRegion {
  const { low, high } = soloEdges(band.freq, band.q);
  return {
    freq: band.freq,
    low,
    high,
    label: `SOLO: ${formatSoloFrequency(band.freq)}`,
    lowLabel: formatSoloFrequency(low),
    highLabel: formatSoloFrequency(high),
  };
}

export function buildEqScene(input: EqSceneInput, caches: SceneCaches, motion: HandleAnimator): EqScene {
  const { width, height, telemetry } = input;
  const bands = withDragPreview(input.bands, input.drag);
  const ctx: ModelContext = { sampleRate: input.sampleRate, gainScale: input.gainScale };
  const steps = curveSteps(bands);
  const offsets = new Map<number, number>();
  for (const b of bands) if (isDynamic(b)) offsets.set(b.id, telemetry.offset(b.id));
  const offsetOf = (b: Band) => offsets.get(b.id) ?? 0;
  const dragId = input.drag?.bandId ?? null;
  // In a small window the discs grow with their numbers (see handleZoom).
  const zoom = handleZoom(input.viewportScale);
  const handleDragId = input.drag?.kind === "handle" ? dragId : null;

  const computedBefore = caches.composite.computed;
  const startedAt = performance.now();
  const composite = caches.composite.get({ bands, globalBypass: input.globalBypass, width, height, ctx, offsets, dragging: input.drag !== null });
  if (caches.compositeTimes && caches.composite.computed !== computedBefore) caches.compositeTimes.push(performance.now() - startedAt);
  const compositeFill = !bands.some((b) => isCutType(b.type) && b.routing === "Stereo" && !b.bypass && b.isActive !== false);

  const handlePoint = (b: Band) => ({ x: freqToX(b.freq, width), y: gainToY(isCutType(b.type) ? 0 : b.gain + offsetOf(b), height) });
  const curve = (b: Band, offset: number) => caches.bandCurves.get(b, offset, width, height, steps, ctx);

  const shapes: BandShape[] = [];
  for (const b of bands) {
    if (b.bypass) continue;
    const routed = isRouted(b);
    if (isCutType(b.type)) {
      // A Stereo cut is the composite's; a routed one is in no curve but its own, so it is drawn
      // as routed bells and shelves are: filled, in its routing's colour.
      if (routed) shapes.push({ id: b.id, kind: "fill", colour: bandBaseColour(b), curve: curve(b, 0), overlay: null, envelope: null, ring: null });
      continue;
    }
    const dynamic = isDynamic(b);
    const selected = b.id === input.selectedId;
    const hovered = b.id === input.hoveredId;
    const focused = selected || hovered;
    const easing = motion.easing(b.id, targetRadius(b.id === handleDragId, selected, hovered));
    if (Math.abs(b.gain) <= FLAT_GAIN_DB && !routed && !dynamic && !focused && !easing) continue;
    const offset = offsetOf(b);
    const moving = dynamic && Math.abs(offset) > MOVING_OFFSET_DB;
    const kind = routed || (dynamic && (focused || moving)) ? "fill" : !dynamic && focused ? "soft" : "none";
    const overlay = dynamic && focused && Math.abs(offset) >= OVERLAY_OFFSET_DB ? { staticCurve: curve(b, 0), colour: offset < 0 ? DYNAMIC_CUT_COLOUR : DYNAMIC_BOOST_COLOUR } : null;
    const envelope = dynamic && selected && b.dynamic.range !== 0 ? { staticCurve: curve(b, 0), rangeCurve: curve(b, b.dynamic.range) } : null;
    const ring = dynamic && focused ? { ...handlePoint(b), radius: (selected ? 14 : 13) * zoom, ratio: reductionRatio(offset, b.dynamic.range) } : null;
    if (kind === "none" && !overlay && !envelope && !ring) continue;
    shapes.push({ id: b.id, kind, colour: bandBaseColour(b), curve: curve(b, dynamic ? offset : 0), overlay, envelope, ring });
  }

  const solo = soloedBand(bands);
  const isolate = solo !== undefined && input.bandSoloMode !== "context";
  const handles: HandleView[] = [];
  let crosshair: EqScene["crosshair"] = null;
  if (!input.handlesHidden) {
    const points = bands.map(handlePoint);
    bands.forEach((b, i) => {
      const selected = b.id === input.selectedId;
      const hovered = b.id === input.hoveredId;
      const dragged = b.id === handleDragId;
      const state = motion.get(b.id);
      const dynamic = isDynamic(b);
      const over = telemetry.overLevel(b.id);
      const tags: string[] = [];
      if (ROUTING_TAGS[b.routing]) tags.push(ROUTING_TAGS[b.routing]!);
      if (dynamic) tags.push("DYN");
      handles.push({
        id: b.id,
        ...points[i],
        radius: (state?.radius ?? targetRadius(dragged, selected, hovered)) * zoom,
        colour: handleColour(b, { selected, hovered, dragged, soloed: b.solo, fade: state?.fade ?? (b.bypass || input.globalBypass ? 1 : 0) }),
        alpha: isolate && !b.solo ? ISOLATED_HANDLE_ALPHA : 1,
        selected,
        hovered,
        dragged,
        ringRadius: dynamic ? (dragged ? DYNAMIC_RING_RADIUS.dragged : selected || hovered ? DYNAMIC_RING_RADIUS.focused : DYNAMIC_RING_RADIUS.idle) * zoom : 0,
        glow: dynamic && over > 0 ? Math.min(1, over / FULL_GLOW_OVER_DB) : 0,
        badge: 0,
        tags,
      });
      if (dragged) crosshair = points[i];
    });
    assignBadges(handles);
    handles.sort((a, b) => focusRank(a) - focusRank(b));
  }

  return {
    width,
    height,
    pixelRatio: input.pixelRatio,
    labelZoom: labelZoom(input.viewportScale ?? 1),
    textFloor: textFloor(input.viewportScale),
    time: input.time,
    composite,
    compositeFill,
    emphasized: input.emphasized,
    handleDragged: handleDragId !== null,
    solo: isolate && solo ? soloRegion(solo) : null,
    shapes,
    handles,
    crosshair,
  };
}

const focusRank = (h: HandleView) => (h.dragged ? 3 : h.selected ? 2 : h.hovered ? 1 : 0);

/**
 * The handle with the user's attention tells how many handles hide under it. One badge per
 * cluster: the dragged handle wins over the selected one, which wins over the hovered one.
 */
function assignBadges(handles: HandleView[]): void {
  const focused = handles.filter((h) => focusRank(h) > 0).sort((a, b) => focusRank(b) - focusRank(a));
  const badged: HandleView[] = [];
  for (const h of focused) {
    if (badged.some((o) => Math.hypot(o.x - h.x, o.y - h.y) <= OVERLAP_DISTANCE)) continue;
    const count = overlapCount(handles, handles.indexOf(h));
    if (count < 2) continue;
    h.badge = count;
    badged.push(h);
  }
}
