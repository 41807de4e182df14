// One frame of the EQ canvas, back to front. The order matters: the grid sits under every curve,
// the dB labels over the curves on boxes of their own (no curve ever runs through their text),
// the handles over those, and the frequency strip over everything.

import { drawAxisStrip, drawGainLabels, drawGrid, drawSoloRegion, drawZeroLine } from "./drawGrid";
import { drawBandShapes, drawComposite } from "./drawBands";
import { drawCrosshair, drawHandles } from "./drawHandles";
import type { EqScene } from "./eqScene";

export function drawEq(ctx: CanvasRenderingContext2D, scene: EqScene): void {
  const { width, height, pixelRatio } = scene;
  ctx.clearRect(0, 0, width, height);
  drawGrid(ctx, width, height, pixelRatio);
  drawZeroLine(ctx, width, height, pixelRatio);
  if (scene.solo) drawSoloRegion(ctx, scene.solo, width, height, scene.labelZoom);
  drawBandShapes(ctx, scene);
  drawComposite(ctx, scene);
  drawCrosshair(ctx, scene);
  drawGainLabels(ctx, width, height, scene.handleDragged, scene.labelZoom);
  drawHandles(ctx, scene);
  drawAxisStrip(ctx, width, height, pixelRatio, scene.labelZoom);
}
