// The lower panels (the selected-band dock and the output module) cover the bottom of the stage.
// A handle dragged down behind them makes them see-through for the drag, and a band left hidden
// there gets a small rescue handle above the panels to pull it out again.

import { minTextPx } from "../frame/scale";

/** Height of the strip at the bottom of the stage that the lower panels cover. */
export const LOWER_AREA_PX = 175;
/** The dock: stage centre ± this. */
export const DOCK_HALF_WIDTH_PX = 286;
/** The output module: from this far before the right edge … */
export const MODULE_START_FROM_RIGHT_PX = 164;
/** … to this far before it. */
export const MODULE_END_FROM_RIGHT_PX = 44;
/** Below this width the panels span the whole stage for the purpose of hiding handles. */
export const NARROW_STAGE_PX = 900;
export const HANDLE_PX = 28;
/** Dynamic handles carry a ring: twice as wide, and it reaches this much lower. */
export const DYNAMIC_HANDLE_PX = 56;
export const DYNAMIC_EXTRA_DEPTH_PX = 28;
export const RESCUE_DOT_PX = 20;
export const RESCUE_GAP_PX = 24;
export const RESCUE_MIN_Y_PX = 18;

export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** How far the dock and the module reach, in stage px. */
export interface LowerPanels {
  /** The dock: stage centre ± this. */
  dockHalfWidth: number;
  /** The module: from this far before the stage's right edge to moduleEndFromRight. */
  moduleStartFromRight: number;
  moduleEndFromRight: number;
}

/** The dock's and the module's widths at this scale: their design widths, or wider in a small
    window where their texts are raised to the text floor (as in .band-dock and .global-out). */
export function lowerPanelWidths(scale: number): { dock: number; module: number } {
  const floor = minTextPx(scale);
  return { dock: Math.max(612, floor * 48), module: Math.max(108, floor * 9) };
}

/** The lower panels' reach at this scale; the design's reach from a scale of about 0.63 up. */
export function lowerPanelsAt(scale: number): LowerPanels {
  const { dock, module } = lowerPanelWidths(scale);
  // The design's 286 and 164 are the 612 px dock and the 108 px module with their margins.
  return { dockHalfWidth: dock / 2 - 20, moduleStartFromRight: module + 56, moduleEndFromRight: MODULE_END_FROM_RIGHT_PX };
}

export interface Stage {
  width: number;
  height: number;
  /** The lower panels' reach; the design's when not given. */
  panels?: LowerPanels;
}

export function handleBox(x: number, y: number, dynamic: boolean): Box {
  const half = (dynamic ? DYNAMIC_HANDLE_PX : HANDLE_PX) / 2;
  const plainHalf = HANDLE_PX / 2;
  return { left: x - half, right: x + half, top: y - plainHalf, bottom: y + plainHalf + (dynamic ? DYNAMIC_EXTRA_DEPTH_PX : 0) };
}

const overlaps = (lo: number, hi: number, from: number, to: number) => hi > from && lo < to;

/** Whether a horizontal span lies (partly) over the dock or the module. */
export function underLowerPanels(left: number, right: number, stage: Stage): boolean {
  if (stage.width < NARROW_STAGE_PX) return true;
  const centre = stage.width / 2;
  const dock = stage.panels?.dockHalfWidth ?? DOCK_HALF_WIDTH_PX;
  const moduleStart = stage.panels?.moduleStartFromRight ?? MODULE_START_FROM_RIGHT_PX;
  const moduleEnd = stage.panels?.moduleEndFromRight ?? MODULE_END_FROM_RIGHT_PX;
  return overlaps(left, right, centre - dock, centre + dock) || overlaps(left, right, stage.width - moduleStart, stage.width - moduleEnd);
}

export interface DraggedHandle {
  x: number;
  y: number;
  gain: number;
  dynamic: boolean;
  bypass: boolean;
}

/** While this band is dragged the lower panels step aside: any part of its handle behind them. */
export function panelsShouldFade(band: DraggedHandle, instanceBypassed: boolean, stage: Stage): boolean {
  if (!(band.gain < 0) || band.bypass || instanceBypassed) return false;
  const box = handleBox(band.x, band.y, band.dynamic);
  return box.bottom > stage.height - LOWER_AREA_PX && underLowerPanels(box.left, box.right, stage);
}

export interface RescueHandle {
  /** Dot centre, stage layout px. */
  x: number;
  y: number;
  /** Where the thin line ends: the hidden handle's centre. */
  lineToY: number;
}

/**
 * A rescue handle for a band whose handle centre lies behind the lower panels; null when the
 * handle can still be reached. (A handle only grazing the panels is still grabbed directly: a
 * dot there would sit on top of it.)
 */
export function rescueHandle(x: number, y: number, dynamic: boolean, stage: Stage): RescueHandle | null {
  const areaTop = stage.height - LOWER_AREA_PX;
  if (!(y > areaTop)) return null;
  const box = handleBox(x, y, dynamic);
  if (!underLowerPanels(box.left, box.right, stage)) return null;
  return { x, y: Math.max(RESCUE_MIN_Y_PX, areaTop - RESCUE_GAP_PX), lineToY: y };
}
