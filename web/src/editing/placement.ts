// Where the floating band controls go: the inline editor pill on the graph and the band
// context menu. Pure geometry in layout pixels, so every rule can be checked by hand.

/** The lowest part of the stage, where the dock and the output module sit. */
export const LOWER_PANEL_HEIGHT = 175;
/** Dynamic bands draw a taller ring, so they meet the lower panels sooner. */
export const LOWER_PANEL_HEIGHT_DYNAMIC = 203;

export interface PillInput {
  handleX: number;
  handleY: number;
  gain: number;
  dynamic: boolean;
  stageWidth: number;
  stageHeight: number;
  collapsed: boolean;
  /** The pill's width when it has been measured: in a small window its texts at the text floor
      make it wider than the design's 624 px (244 collapsed). */
  width?: number;
  /** Stage px along the right edge that the pill leaves free: the Smart panel's column while
      that is open (see smartPanelColumn). */
  clearRight?: number;
}

export interface PillPlacement {
  /** Horizontal centre of the pill. */
  x: number;
  /** The pill's top edge, or its vertical centre when `anchor` is "centre". */
  y: number;
  anchor: "top" | "centre";
}

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

/**
 * A band that cuts (negative gain) has its handle in the lower half, so its pill stands at a fixed
 * height clear of the lower panels; a band at or above 0 dB whose handle nevertheless reaches the lower panels
 * gets the pill centred at about a third of the height; otherwise the pill keeps 132 px above
 * the handle, or 64 px below it when the handle is too close to the top for that.
 */
export function inlineEditorPlacement(p: PillInput): PillPlacement {
  const h = p.stageHeight;
  const w = p.stageWidth;
  const designHalf = p.collapsed ? 122 : 312;
  const half = p.width !== undefined ? p.width / 2 : designHalf;
  const margin = Math.min(Math.max(designHalf, half), w / 2);
  // Left of a panel along the right edge, where there is room for that; else where it was.
  const right = p.clearRight ? Math.max(margin, w - p.clearRight - half) : w - margin;
  const x = clamp(p.handleX, margin, Math.min(w - margin, right));
  if (p.gain < 0) return { x, y: Math.max(96, Math.min(0.34 * h, h - LOWER_PANEL_HEIGHT - 84)), anchor: "top" };
  const panelTop = h - (p.dynamic ? LOWER_PANEL_HEIGHT_DYNAMIC : LOWER_PANEL_HEIGHT);
  if (p.handleY > panelTop) return { x, y: Math.max(108, 0.34 * h), anchor: "centre" };
  if (p.handleY < 160) return { x, y: p.handleY + 64, anchor: "top" };
  return { x, y: p.handleY - 132, anchor: "top" };
}

/** The Smart panel's place: 14 px inside the stage's top right corner, 360 px wide at the
    design size and wider where its text grows with the graph's labels (smart.css). */
export const SMART_PANEL_INSET = 14;
export const SMART_PANEL_WIDTH = 360;
/** Space the pill keeps from the Smart panel. */
export const SMART_PANEL_GAP = 12;

/** Stage px along the right edge that the Smart panel takes, with the pill's gap to it. */
export function smartPanelColumn(textZoom: number): number {
  return SMART_PANEL_INSET + SMART_PANEL_WIDTH * textZoom + SMART_PANEL_GAP;
}

export const CONTEXT_MENU_WIDTH = 304;
export const CONTEXT_MENU_INSET = 12;
/** Space between the handle's centre and the menu's near edge: clear of the handle's ring. */
export const CONTEXT_MENU_GAP = 18;

export interface MenuPlacement {
  left: number;
  top: number;
  below: boolean;
}

/**
 * The band menu opens below a handle in the upper 42 % of the window and above one lower
 * down, centred on it, and always 12 px inside the window. `menuWidth` is the menu's laid-out
 * width (wider than CONTEXT_MENU_WIDTH in a small window, with its texts at the floor).
 */
export function contextMenuPlacement(anchorX: number, anchorY: number, windowWidth: number, windowHeight: number, menuHeight: number, menuWidth = CONTEXT_MENU_WIDTH): MenuPlacement {
  const inset = CONTEXT_MENU_INSET;
  const below = anchorY < 0.42 * windowHeight;
  const left = clamp(anchorX - menuWidth / 2, inset, Math.max(inset, windowWidth - inset - menuWidth));
  const wanted = below ? anchorY + CONTEXT_MENU_GAP : anchorY - CONTEXT_MENU_GAP - menuHeight;
  const top = clamp(wanted, inset, Math.max(inset, windowHeight - inset - menuHeight));
  return { left, top, below };
}
