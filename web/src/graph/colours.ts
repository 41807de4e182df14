// The graph's colour language. A band keeps one colour everywhere (handle, shape, strip dot), so
// the rules for choosing and shading it live here and nowhere else.

import type { Band, Routing } from "../store/bands";

export const CURVE_COLOUR = "#00C8E8";
export const PRE_GHOST_COLOUR = "#cbd5e1";
export const BYPASSED_COLOUR = "#CBD5E1";
export const SOLOED_COLOUR = "#DFFBFF";
export const DYNAMIC_COLOUR = "#A78BFA";
export const DYNAMIC_CUT_COLOUR = "#38BDF8";
export const DYNAMIC_BOOST_COLOUR = "#C084FC";
export const RANGE_ENVELOPE_COLOUR = "#A78BFA";
export const ZERO_LINE_COLOUR = "#4A5568";
export const GRID_COLOUR = "rgba(26, 35, 50, 0.4)";
export const SOLO_SHADE_COLOUR = "rgba(4, 7, 12, 0.45)";

export const ID_COLOURS = ["#00C8E8", "#7DD957", "#C084FC", "#F8C24E", "#F87171", "#60A5FA"] as const;

export const ROUTING_COLOURS: Partial<Record<Routing, string>> = { Left: "#22C55E", Right: "#F87171", Mid: "#C084FC", Side: "#F59E0B" };

/** The analyser's routed pre-EQ ghost, by the selected band's channel. */
export const ROUTED_GHOST_COLOURS: Record<Exclude<Routing, "Stereo">, string> = { Mid: "#a78bfa", Side: "#f59e0b", Left: "#22c55e", Right: "#ef4444" };

export const ROUTING_TAGS: Partial<Record<Routing, string>> = { Left: "L", Right: "R", Mid: "MID", Side: "SIDE" };

export const isRouted = (band: Band): boolean => band.routing !== "Stereo";

/** A band's own colour: its routing, else dynamic, else one of six by slot. */
export function bandBaseColour(band: Band): string {
  return ROUTING_COLOURS[band.routing] ?? (band.dynamic.enabled ? DYNAMIC_COLOUR : ID_COLOURS[(((band.id - 1) % 6) + 6) % 6]);
}

/** The colour lists and chips show: grey while the band is bypassed. */
export function bandColour(band: Band): string {
  return band.bypass ? BYPASSED_COLOUR : bandBaseColour(band);
}

export type Rgb = [number, number, number];

export function parseHex(hex: string): Rgb {
  const h = hex.replace("#", "");
  const full = h.length === 3 ? h.replace(/./g, (c) => c + c) : h;
  const n = parseInt(full, 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** Linear mix of two colours, t = 0 gives a, t = 1 gives b. */
export function mixRgb(a: Rgb, b: Rgb, t: number): Rgb {
  const k = t < 0 ? 0 : t > 1 ? 1 : t;
  return [a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k];
}

export function rgbText(c: Rgb, alpha = 1): string {
  const [r, g, b] = c.map((v) => Math.round(v));
  return alpha >= 1 ? `rgb(${r}, ${g}, ${b})` : `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

const WHITE: Rgb = [255, 255, 255];
const BYPASSED_RGB = parseHex(BYPASSED_COLOUR);

export interface HandleLook {
  selected: boolean;
  hovered: boolean;
  dragged: boolean;
  soloed: boolean;
  /** 0 = in play, 1 = fully faded to the bypass grey. */
  fade: number;
}

/**
 * A handle's fill colour: the band's colour (or the solo white-cyan), lifted towards white when
 * it has the user's attention, then faded towards grey as far as its bypass fade has gone.
 * Routed bands are lifted a little more because their colours are darker.
 */
export function handleColour(band: Band, look: HandleLook): Rgb {
  const routed = isRouted(band);
  let c = parseHex(look.soloed ? SOLOED_COLOUR : bandBaseColour(band));
  if (look.selected || look.dragged) c = mixRgb(c, WHITE, routed ? 0.22 : 0.18);
  else if (look.hovered) c = mixRgb(c, WHITE, routed ? 0.16 : 0.14);
  return mixRgb(c, BYPASSED_RGB, look.fade);
}

// The reduction ring reads like a meter: green while the band works lightly, red at full range.
const RAMP: ReadonlyArray<[number, Rgb]> = [
  [0, [34, 197, 94]],
  [0.55, [250, 204, 21]],
  [0.8, [249, 115, 22]],
  [1, [239, 68, 68]],
];

export function reductionColour(ratio: number): Rgb {
  const r = Number.isFinite(ratio) ? Math.max(0, ratio) : 0;
  for (let i = 1; i < RAMP.length; i++) {
    const [at, colour] = RAMP[i];
    if (r <= at) {
      const [from, previous] = RAMP[i - 1];
      return mixRgb(previous, colour, (r - from) / (at - from));
    }
  }
  return RAMP[RAMP.length - 1][1];
}
