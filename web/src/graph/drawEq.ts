// One frame of the EQ canvas, back to front. The order matters: labels and grid sit under every
// curve (a label never hides a curve's top end), the handles over them, and the frequency strip
// over everything.

import { drawAxisStrip, drawGainLabels, drawGrid, drawSoloRegion, drawZeroLine } from "./drawGrid";
import { drawBandShapes, drawComposite } from "./drawBands";
import { drawCrosshair, drawHandles } from "./drawHandles";
import type { EqScene } from "./eqScene";

export function drawEq(ctx: CanvasRenderingContext2D, scene: EqScene): void {
  const { width, height, pixelRatio } = scene;
  ctx.clearRect(0, 0, width, height);
  drawGrid(ctx, width, height, pixelRatio);
  drawGainLabels(ctx, width, height, scene.handleDragged, scene.labelZoom);
  drawZeroLine(ctx, width, height, pixelRatio);
  if (scene.solo) drawSoloRegion(ctx, scene.solo, width, height, scene.labelZoom);
  drawBandShapes(ctx, scene);
  drawComposite(ctx, scene);
  drawCrosshair(ctx, scene);
  drawHandles(ctx, scene);
  drawAxisStrip(ctx, width, height, pixelRatio, scene.labelZoom);
}
