// The EQ canvas's frame layers: grid, gain labels, the 0 dB line, the solo region and the
// frequency strip. Everything is in layout pixels; the caller's transform maps them to the
// backing store.

import { freqToX, gainToY } from "./axes";
import { CURVE_COLOUR, GRID_COLOUR, SOLO_SHADE_COLOUR, ZERO_LINE_COLOUR } from "./colours";
import { AXIS_LABELS, AXIS_STRIP_HEIGHT, crisp, gainLabelY, GAIN_LABELS, GRID_FREQUENCIES, GRID_GAINS } from "./eqGeometry";
import type { SoloRegion } from "./eqScene";

const FONT_FAMILY = '"DejaVu Sans", system-ui, sans-serif';
export const labelFont = (zoom = 1): string => `bold ${10 * zoom}px ${FONT_FAMILY}`;
export const axisFont = (zoom = 1): string => `bold ${10.5 * zoom}px ${FONT_FAMILY}`;

type Ctx = CanvasRenderingContext2D;

/** A rounded rectangle path, built from arcs so older WebKit without roundRect draws it too. */
export function roundedRect(ctx: Ctx, x: number, y: number, w: number, h: number, r: number): void {
  const k = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + k, y);
  ctx.arcTo(x + w, y, x + w, y + h, k);
  ctx.arcTo(x + w, y + h, x, y + h, k);
  ctx.arcTo(x, y + h, x, y, k);
  ctx.arcTo(x, y, x + w, y, k);
  ctx.closePath();
}

export function drawGrid(ctx: Ctx, width: number, height: number, pixelRatio: number): void {
  ctx.beginPath();
  for (const f of GRID_FREQUENCIES) {
    const x = crisp(Math.min(freqToX(f, width), width - 0.5 / pixelRatio), pixelRatio);
    ctx.moveTo(x, 0);
    ctx.lineTo(x, height);
  }
  for (const db of GRID_GAINS) {
    if (db === 0) continue;
    const y = crisp(gainToY(db, height), pixelRatio);
    ctx.moveTo(0, y);
    ctx.lineTo(width, y);
  }
  ctx.strokeStyle = GRID_COLOUR;
  ctx.lineWidth = 1 / pixelRatio;
  ctx.setLineDash([]);
  ctx.stroke();
}

/** Space between the 0 dB line and the bottom of its label's box, layout px. */
export const ZERO_LABEL_GAP = 3;

/** Where a gain label's box is centred: on its grid line, except "0 dB", which sits just above
    its line so that a flat curve (along that line) runs under the label rather than through it. */
export function gainLabelCentre(db: number, height: number, zoom = 1): number {
  const half = 7.5 * zoom;
  const wanted = db === 0 ? gainToY(0, height) - ZERO_LABEL_GAP - half : gainLabelY(db, height);
  // Grown pills must still clear the top edge and the axis strip.
  return Math.max(half + 2.5, Math.min(wanted, height - AXIS_STRIP_HEIGHT - half));
}

/** The dB scale at the right edge, brighter while a handle is being dragged. */
export function drawGainLabels(ctx: Ctx, width: number, height: number, bright: boolean, zoom = 1): void {
  ctx.font = labelFont(zoom);
  ctx.textBaseline = "middle";
  ctx.textAlign = "right";
  const half = 7.5 * zoom;
  for (const [db, text] of GAIN_LABELS) {
    const y = gainLabelCentre(db, height, zoom);
    const w = ctx.measureText(text).width + 10 * zoom;
    const right = width - 6;
    roundedRect(ctx, right - w, y - half, w, 2 * half, half);
    ctx.fillStyle = bright ? "rgba(12, 20, 30, 0.92)" : "rgba(8, 12, 18, 0.72)";
    ctx.fill();
    ctx.fillStyle = bright ? "rgba(226, 232, 240, 0.98)" : db === 0 ? "rgba(148, 163, 184, 0.9)" : "rgba(125, 137, 150, 0.82)";
    ctx.fillText(text, right - 5 * zoom, y + 0.5);
  }
}

export function drawZeroLine(ctx: Ctx, width: number, height: number, pixelRatio: number): void {
  const y = crisp(gainToY(0, height), pixelRatio);
  ctx.beginPath();
  ctx.moveTo(0, y);
  ctx.lineTo(width, y);
  ctx.strokeStyle = ZERO_LINE_COLOUR;
  ctx.lineWidth = Math.max(1, Math.round(pixelRatio)) / pixelRatio;
  ctx.setLineDash([]);
  ctx.stroke();
}

/** Darkens what a soloed band leaves out and marks its -3 dB edges. */
export function drawSoloRegion(ctx: Ctx, solo: SoloRegion, width: number, height: number, zoom = 1): void {
  const x0 = freqToX(solo.low, width);
  const x1 = freqToX(solo.high, width);
  ctx.fillStyle = SOLO_SHADE_COLOUR;
  ctx.fillRect(0, 0, x0, height);
  ctx.fillRect(x1, 0, width - x1, height);

  const inside = ctx.createLinearGradient(0, 0, 0, height);
  inside.addColorStop(0, "rgba(0, 200, 232, 0.10)");
  inside.addColorStop(1, "rgba(0, 200, 232, 0.02)");
  ctx.fillStyle = inside;
  ctx.fillRect(x0, 0, x1 - x0, height);

  ctx.beginPath();
  ctx.moveTo(x0, 0);
  ctx.lineTo(x0, height);
  ctx.moveTo(x1, 0);
  ctx.lineTo(x1, height);
  ctx.strokeStyle = "rgba(0, 200, 232, 0.7)";
  ctx.lineWidth = 1.2;
  ctx.setLineDash([5, 4]);
  ctx.stroke();
  ctx.setLineDash([]);

  ctx.font = labelFont(zoom);
  ctx.textBaseline = "middle";
  const centre = freqToX(solo.freq, width);
  const pillW = ctx.measureText(solo.label).width + 16 * zoom;
  const pillH = 18 * zoom;
  const pillX = Math.min(width - pillW - 4, Math.max(4, centre - pillW / 2));
  roundedRect(ctx, pillX, 8, pillW, pillH, pillH / 2);
  ctx.fillStyle = "rgba(4, 20, 28, 0.88)";
  ctx.fill();
  ctx.strokeStyle = CURVE_COLOUR;
  ctx.lineWidth = 1;
  ctx.stroke();
  ctx.fillStyle = "#DFFBFF";
  ctx.textAlign = "center";
  ctx.fillText(solo.label, pillX + pillW / 2, 8 + pillH / 2 + 0.5);

  if (x1 - x0 > 70) {
    ctx.fillStyle = "rgba(0, 200, 232, 0.85)";
    ctx.textAlign = "left";
    const labelY = 8 + pillH + 12 * zoom;
    ctx.fillText(solo.lowLabel, x0 + 5, labelY);
    ctx.textAlign = "right";
    ctx.fillText(solo.highLabel, x1 - 5, labelY);
  }
}

/** The opaque frequency strip, drawn last so no curve ever runs over its labels. */
export function drawAxisStrip(ctx: Ctx, width: number, height: number, pixelRatio: number, zoom = 1): void {
  const top = height - AXIS_STRIP_HEIGHT;
  const fill = ctx.createLinearGradient(0, top, 0, height);
  fill.addColorStop(0, "#0b121a");
  fill.addColorStop(1, "#070b10");
  ctx.fillStyle = fill;
  ctx.fillRect(0, top, width, AXIS_STRIP_HEIGHT);

  const edge = crisp(top, pixelRatio);
  ctx.beginPath();
  ctx.moveTo(0, edge);
  ctx.lineTo(width, edge);
  for (const [f] of AXIS_LABELS) {
    const x = crisp(Math.min(freqToX(f, width), width - 0.5 / pixelRatio), pixelRatio);
    ctx.moveTo(x, top);
    ctx.lineTo(x, top + 4);
  }
  ctx.strokeStyle = "#1e2a38";
  ctx.lineWidth = 1 / pixelRatio;
  ctx.setLineDash([]);
  ctx.stroke();

  ctx.font = axisFont(zoom);
  ctx.textBaseline = "middle";
  ctx.fillStyle = "#8592a0";
  const y = top + AXIS_STRIP_HEIGHT / 2 + 1;
  AXIS_LABELS.forEach(([f, text], i) => {
    const x = freqToX(f, width);
    if (i === 0) {
      ctx.textAlign = "left";
      ctx.fillText(text, x + 5, y);
    } else if (i === AXIS_LABELS.length - 1) {
      ctx.textAlign = "right";
      ctx.fillText(text, x - 5, y);
    } else {
      ctx.textAlign = "center";
      ctx.fillText(text, x, y);
    }
  });
}
