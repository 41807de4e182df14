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
  const margin = Math.min(p.collapsed ? 122 : 312, w / 2);
  const x = clamp(p.handleX, margin, w - margin);
  if (p.gain < 0) return { x, y: Math.max(96, Math.min(0.34 * h, h - LOWER_PANEL_HEIGHT - 84)), anchor: "top" };
  const panelTop = h - (p.dynamic ? LOWER_PANEL_HEIGHT_DYNAMIC : LOWER_PANEL_HEIGHT);
  if (p.handleY > panelTop) return { x, y: Math.max(108, 0.34 * h), anchor: "centre" };
  if (p.handleY < 160) return { x, y: p.handleY + 64, anchor: "top" };
  return { x, y: p.handleY - 132, anchor: "top" };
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
 * down, centred on it, and always 12 px inside the window.
 */
export function contextMenuPlacement(anchorX: number, anchorY: number, windowWidth: number, windowHeight: number, menuHeight: number): MenuPlacement {
  const inset = CONTEXT_MENU_INSET;
  const below = anchorY < 0.42 * windowHeight;
  const left = clamp(anchorX - CONTEXT_MENU_WIDTH / 2, inset, Math.max(inset, windowWidth - inset - CONTEXT_MENU_WIDTH));
  const wanted = below ? anchorY + CONTEXT_MENU_GAP : anchorY - CONTEXT_MENU_GAP - menuHeight;
  const top = clamp(wanted, inset, Math.max(inset, windowHeight - inset - menuHeight));
  return { left, top, below };
}
