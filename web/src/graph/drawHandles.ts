// Band handles: glossy discs with their dynamic rings, overlap badges and routing tags, and the
// crosshair of a dragged handle.

import { AXIS_STRIP_HEIGHT, HANDLE_NUMBER_PX, tagLeft } from "./eqGeometry";
import { DYNAMIC_COLOUR, mixRgb, parseHex, rgbText, type Rgb } from "./colours";
import type { EqScene, HandleView } from "./eqScene";
import { roundedRect } from "./drawGrid";

type Ctx = CanvasRenderingContext2D;

const WHITE: Rgb = [255, 255, 255];
const BLACK: Rgb = [0, 0, 0];
const DYNAMIC_RGB = parseHex(DYNAMIC_COLOUR);
const TAG_PX = 9;
const BADGE_PX = 8.5;
/** A bold font of `px`, or of the scene's text floor when that is larger. */
const font = (px: number, floor: number) => `bold ${Math.max(px, floor)}px "DejaVu Sans", system-ui, sans-serif`;

export function drawCrosshair(ctx: Ctx, scene: EqScene): void {
  if (!scene.crosshair) return;
  const { x, y } = scene.crosshair;
  const bottom = scene.height - AXIS_STRIP_HEIGHT;
  ctx.beginPath();
  ctx.moveTo(0, y);
  ctx.lineTo(scene.width, y);
  ctx.moveTo(x, 0);
  ctx.lineTo(x, bottom);
  ctx.strokeStyle = "rgba(0, 200, 232, 0.38)";
  ctx.lineWidth = 1;
  ctx.setLineDash([3, 4]);
  ctx.stroke();
  ctx.setLineDash([]);
}

function drawGlow(ctx: Ctx, h: HandleView): void {
  const reach = h.radius + 6 + 16 * h.glow;
  const g = ctx.createRadialGradient(h.x, h.y, h.radius * 0.6, h.x, h.y, reach);
  g.addColorStop(0, rgbText(DYNAMIC_RGB, 0.25 + 0.45 * h.glow));
  g.addColorStop(1, rgbText(DYNAMIC_RGB, 0));
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.arc(h.x, h.y, reach, 0, Math.PI * 2);
  ctx.fill();
}

function drawDynamicRing(ctx: Ctx, h: HandleView, time: number): void {
  ctx.beginPath();
  ctx.arc(h.x, h.y, h.ringRadius, 0, Math.PI * 2);
  ctx.setLineDash([4, 4]);
  ctx.lineDashOffset = -(time / 30) % 8;
  ctx.strokeStyle = rgbText(mixRgb(h.colour, DYNAMIC_RGB, 0.5), h.selected || h.dragged || h.hovered ? 0.9 : 0.6);
  ctx.lineWidth = 1.4;
  ctx.stroke();
  ctx.setLineDash([]);
  ctx.lineDashOffset = 0;
}

function drawDisc(ctx: Ctx, h: HandleView, floor: number): void {
  const { x, y, radius: r, colour } = h;
  // Drop shadow, then the body lit from the upper left, then a thin rim.
  ctx.beginPath();
  ctx.arc(x, y + 1.6, r + 0.8, 0, Math.PI * 2);
  ctx.fillStyle = "rgba(0, 0, 0, 0.45)";
  ctx.fill();

  const body = ctx.createRadialGradient(x - r * 0.35, y - r * 0.45, r * 0.1, x, y, r);
  body.addColorStop(0, rgbText(mixRgb(colour, WHITE, 0.55)));
  body.addColorStop(0.55, rgbText(colour));
  body.addColorStop(1, rgbText(mixRgb(colour, BLACK, 0.3)));
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
  ctx.fillStyle = body;
  ctx.fill();

  ctx.lineWidth = h.selected || h.dragged ? 1.6 : 1;
  ctx.strokeStyle = h.selected || h.dragged ? "rgba(255, 255, 255, 0.85)" : "rgba(4, 8, 12, 0.55)";
  ctx.stroke();

  ctx.beginPath();
  ctx.ellipse(x - r * 0.12, y - r * 0.5, r * 0.55, r * 0.28, 0, 0, Math.PI * 2);
  ctx.fillStyle = "rgba(255, 255, 255, 0.22)";
  ctx.fill();

  ctx.font = font(HANDLE_NUMBER_PX, floor);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillStyle = "rgba(6, 12, 18, 0.85)";
  ctx.fillText(String(h.id), x, y + 0.5);
}

function drawBadge(ctx: Ctx, h: HandleView, floor: number): void {
  const px = Math.max(BADGE_PX, floor);
  const bx = h.x + h.radius * 0.78;
  const by = h.y - h.radius * 0.78;
  ctx.beginPath();
  ctx.arc(bx, by, Math.max(7, 0.7 * px), 0, Math.PI * 2);
  ctx.fillStyle = "#0b1118";
  ctx.fill();
  ctx.strokeStyle = rgbText(h.colour);
  ctx.lineWidth = 1.2;
  ctx.stroke();
  ctx.font = font(BADGE_PX, floor);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillStyle = "#E6F7FB";
  ctx.fillText(String(h.badge), bx, by + 0.5);
}

function drawTags(ctx: Ctx, h: HandleView, stageWidth: number, floor: number): void {
  const px = Math.max(TAG_PX, floor);
  // 14 px high around 9 px text; a raised text takes its pill with it.
  const height = Math.max(14, px + 5);
  ctx.font = font(TAG_PX, floor);
  const widths = h.tags.map((t) => ctx.measureText(t).width + px);
  const total = widths.reduce((a, b) => a + b, 0) + 3 * (widths.length - 1);
  let left = tagLeft(h.x, h.radius, total, stageWidth);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  h.tags.forEach((tag, i) => {
    const w = widths[i];
    roundedRect(ctx, left, h.y - height / 2, w, height, height / 2);
    ctx.fillStyle = "rgba(8, 13, 20, 0.86)";
    ctx.fill();
    ctx.strokeStyle = rgbText(tag === "DYN" ? DYNAMIC_RGB : h.colour, 0.9);
    ctx.lineWidth = 1;
    ctx.stroke();
    ctx.fillStyle = rgbText(tag === "DYN" ? DYNAMIC_RGB : h.colour);
    ctx.fillText(tag, left + w / 2, h.y + 0.5);
    left += w + 3;
  });
}

export function drawHandles(ctx: Ctx, scene: EqScene): void {
  for (const h of scene.handles) {
    ctx.globalAlpha = h.alpha;
    if (h.ringRadius > 0) {
      if (h.glow > 0) drawGlow(ctx, h);
      drawDynamicRing(ctx, h, scene.time);
    }
    drawDisc(ctx, h, scene.textFloor);
    if (h.badge > 1) drawBadge(ctx, h, scene.textFloor);
    if (h.tags.length > 0) drawTags(ctx, h, scene.width, scene.textFloor);
  }
  ctx.globalAlpha = 1;
}
