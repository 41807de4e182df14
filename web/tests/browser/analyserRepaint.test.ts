/**
 * The analyser repaints only the rows where its lines were or are now. Drawn in Chromium's
 * own canvas, a run of frames painted that way must match the same frames each painted whole on
 * a fresh canvas: that is what shows the rows left alone were right. A repaint closes its fill
 * nearer than the stage's floor, which may move the antialiasing of a pixel by a level or
 * three; a row left stale would differ by the whole alpha of a line.
 */
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium } from "./harness";

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

let browser: Browser;
let bundle: string;
beforeAll(async () => {
  browser = await launchChromium();
  const built = await build({ entryPoints: [resolve(webRoot, "src/graph/drawAnalyser.ts")], bundle: true, write: false, format: "iife", globalName: "vorneleqAnalyser" });
  bundle = built.outputFiles[0].text;
});
afterAll(async () => {
  await browser?.close();
});

interface Outcome {
  frames: number;
  /** Per frame, the largest difference of any channel of any pixel. */
  largestDifference: number[];
  /** Rows each frame repainted, and the canvas height. */
  repainted: number[];
  rows: number;
}

describe("the analyser's partial repaint", () => {
  it("leaves a canvas that matches one painted whole, frame after frame, while repainting far fewer rows", async () => {
    const page = await browser.newPage();
    try {
      await page.addScriptTag({ content: bundle });
      const outcome: Outcome = await page.evaluate(() => {
        type Api = typeof import("../../src/graph/drawAnalyser");
        const api = (window as unknown as { vorneleqAnalyser: Api }).vorneleqAnalyser;
        const width = 540;
        const height = 300;
        const scale = 1.7; // a scaled-down frame at device pixel ratio 2: rows do not fall on layout pixels
        const makeCanvas = () => {
          const c = document.createElement("canvas");
          c.width = Math.round(width * scale);
          c.height = Math.round(height * scale);
          return c.getContext("2d")!;
        };
        // Two noisy traces that wander, a ghost that falls silent for a while, and a jump.
        let seed = 7;
        const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
        const live = new Float32Array(128).fill(0.45);
        const ghost = new Float32Array(128).fill(0.35);
        const partial = makeCanvas();
        const scratch = api.createAnalyserScratch();
        const largestDifference: number[] = [];
        const repainted: number[] = [];
        const frames = 40;
        for (let k = 0; k < frames; k++) {
          for (let i = 0; i < 128; i++) {
            live[i] = Math.min(1, Math.max(0, live[i] + (random() - 0.5) * 0.04));
            ghost[i] = k >= 15 && k < 20 ? 0 : Math.min(1, Math.max(0.01, (k === 20 ? 0.35 : ghost[i]) + (random() - 0.5) * 0.03));
          }
          if (k === 30) live.fill(0.8, 60, 70);
          const scene = { width, height, scale, live, ghost, routedGhost: null };
          api.drawAnalyser(partial, scene, scratch);
          repainted.push(scratch.lastRepaint ? scratch.lastRepaint.bottom - scratch.lastRepaint.top : 0);
          const whole = makeCanvas();
          api.drawAnalyser(whole, scene, api.createAnalyserScratch());
          const a = partial.getImageData(0, 0, partial.canvas.width, partial.canvas.height).data;
          const b = whole.getImageData(0, 0, whole.canvas.width, whole.canvas.height).data;
          let largest = a.length === b.length ? 0 : 255;
          for (let i = 0; i < a.length; i++) largest = Math.max(largest, Math.abs(a[i] - b[i]));
          largestDifference.push(largest);
        }
        return { frames, largestDifference, repainted, rows: partial.canvas.height };
      });
      expect(Math.max(...outcome.largestDifference)).toBeLessThanOrEqual(4);
      // The first frame, the ghost leaving (15) and coming back (20) repaint everything...
      for (const k of [0, 15, 20]) expect(outcome.repainted[k]).toBe(outcome.rows);
      // ...the quiet wandering in between only a band around the lines.
      const steady = outcome.repainted.filter((_, k) => ![0, 15, 20].includes(k));
      expect(Math.max(...steady)).toBeLessThan(outcome.rows * 0.6);
    } finally {
      await page.close();
    }
  });
});
