/**
 * The EQ canvas in the built page, hydrated through the real injected bridge: the drawn curve is
 * read back from the canvas's own pixels and compared with the response model and the axis
 * mappings, worked out here in the test process.
 */
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, type PageSession } from "./harness";
import { withHydratedPage } from "./fullState";
import { freqToX, gainToY, xToFreq } from "../../src/graph/axes";
import { responseDb } from "../../src/graph/response";
import { meterColumnWidth } from "../../src/graph/meter";
import { normaliseBand, type Band } from "../../src/store/bands";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const RATE = 96000;

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

type Params = Record<number, Record<string, number>>;

interface Window2 {
  width: number;
  height: number;
}

function withEditor<T>(viewport: Window2, bands: Params, globals: Record<string, number>, body: (session: PageSession) => Promise<T>): Promise<T> {
  return withHydratedPage(browser, { viewport, bands, globals, instanceId: "inst_eq", readyTestId: "eq-canvas" }, async (session) => {
    await settle(session.page);
    return body(session);
  });
}

/** Waits until the canvas has drawn and then stayed idle (its loop stops when nothing moves). */
async function settle(page: Page): Promise<void> {
  await page.waitForFunction(() => {
    const stats = (window as unknown as { __vornelEqEqCanvasStats?: { draw: { count: number }; lastDrawAt: number } }).__vornelEqEqCanvasStats;
    return !!stats && stats.draw.count > 0 && performance.now() - stats.lastDrawAt > 150;
  });
}

const drawCount = (page: Page) => page.evaluate(() => (window as unknown as { __vornelEqEqCanvasStats: { draw: { count: number } } }).__vornelEqEqCanvasStats.draw.count);

interface Column {
  /** Backing pixels per layout pixel, horizontally and vertically. */
  kx: number;
  ky: number;
  layoutWidth: number;
  layoutHeight: number;
  /** RGBA of every backing pixel of the column, top to bottom. */
  pixels: number[];
}

/** One backing-store column of the EQ canvas, read with getImageData. */
async function readColumn(page: Page, backingX: number): Promise<Column> {
  return page.getByTestId("eq-canvas").evaluate((el, x) => {
    const canvas = el as HTMLCanvasElement;
    const data = canvas.getContext("2d")!.getImageData(x, 0, 1, canvas.height).data;
    return {
      kx: canvas.width / canvas.clientWidth,
      ky: canvas.height / canvas.clientHeight,
      layoutWidth: canvas.clientWidth,
      layoutHeight: canvas.clientHeight,
      pixels: Array.from(data),
    };
  }, backingX);
}

async function canvasGeometry(page: Page): Promise<{ kx: number; ky: number; width: number; height: number; backingWidth: number; backingHeight: number }> {
  return page.getByTestId("eq-canvas").evaluate((el) => {
    const c = el as HTMLCanvasElement;
    return { kx: c.width / c.clientWidth, ky: c.height / c.clientHeight, width: c.clientWidth, height: c.clientHeight, backingWidth: c.width, backingHeight: c.height };
  });
}

type Rgb = [number, number, number];
const CURVE: Rgb = [0, 200, 232];
const MID: Rgb = [192, 132, 252];
const SIDE: Rgb = [245, 158, 11];

/**
 * Layout y of the rows whose colour is close to the given one and nearly opaque (strokes, not
 * the faint fills), as the centres of each run of such rows.
 */
function strokeRows(column: Column, colour: Rgb, minAlpha = 150, tolerance = 55): number[] {
  const runs: number[] = [];
  let start = -1;
  const rows = column.pixels.length / 4;
  for (let y = 0; y <= rows; y++) {
    const i = y * 4;
    const hit =
      y < rows &&
      column.pixels[i + 3] >= minAlpha &&
      Math.abs(column.pixels[i] - colour[0]) < tolerance &&
      Math.abs(column.pixels[i + 1] - colour[1]) < tolerance &&
      Math.abs(column.pixels[i + 2] - colour[2]) < tolerance;
    if (hit && start < 0) start = y;
    if (!hit && start >= 0) {
      runs.push(((start + y) / 2) / column.ky);
      start = -1;
    }
  }
  return runs;
}

const band = (fields: Partial<Band> & { id: number }): Band => normaliseBand(fields);

/** Where the model puts the composite of these bands at one backing column. */
function expectedY(bands: Band[], backingX: number, geometry: { kx: number; width: number; height: number }, offsets?: Map<number, number>): number {
  const layoutX = (backingX + 0.5) / geometry.kx;
  const f = xToFreq(layoutX, geometry.width);
  return gainToY(responseDb(bands.filter((b) => b.routing === "Stereo"), f, { sampleRate: RATE, gainScale: 100 }, offsets), geometry.height);
}

const columnAt = (freq: number, geometry: { kx: number; width: number }) => Math.round(freqToX(freq, geometry.width) * geometry.kx);

// A realistic mix: a low cut, a low shelf, two bells, a high shelf and one dynamic bell.
const MIX: Params = {
  1: { freq: 32, type: 0, slope: 1, bypass: 0 },
  2: { freq: 110, gain: 3.5, q: 0.8, type: 1, bypass: 0 },
  3: { freq: 420, gain: -4, q: 1.6, type: 2, bypass: 0 },
  4: { freq: 1800, gain: 2.5, q: 1.2, type: 2, bypass: 0 },
  5: { freq: 10000, gain: 4, q: 0.7, type: 3, bypass: 0 },
  6: { freq: 4200, gain: 0, q: 2.2, type: 2, bypass: 0, dynamic_enabled: 1, dynamic_threshold: -28, dynamic_range: -6 },
};
const MIX_BANDS = [
  band({ id: 1, type: "Low Cut", freq: 32, slope: "24 dB/oct" }),
  band({ id: 2, type: "Low Shelf", freq: 110, gain: 3.5, q: 0.8 }),
  band({ id: 3, type: "Peak", freq: 420, gain: -4, q: 1.6 }),
  band({ id: 4, type: "Peak", freq: 1800, gain: 2.5, q: 1.2 }),
  band({ id: 5, type: "High Shelf", freq: 10000, gain: 4, q: 0.7 }),
  band({ id: 6, type: "Peak", freq: 4200, gain: 0, q: 2.2, dynamic: { enabled: true, threshold: -28, range: -6 } as Band["dynamic"] }),
];
const LIVE_OFFSET = -4.1;

/** Pushes one telemetry frame as the injected script does: band 6 moves, its detector is over. */
async function pushTelemetry(page: Page, offset: number, over: number): Promise<void> {
  await page.evaluate(
    ([offset, over]) => {
      const gains = new Float32Array(12);
      const overs = new Float32Array(12).fill(-120);
      gains[5] = offset;
      overs[5] = over;
      (window as unknown as { updateDynamicTelemetry(...a: unknown[]): void }).updateDynamicTelemetry(gains, null, overs, null);
    },
    [offset, over] as const,
  );
}

describe("the EQ canvas draws the model's curve", () => {
  it.each([
    { width: 1540, height: 900 },
    { width: 1078, height: 630 },
    { width: 770, height: 450 },
  ])("at $width x $height, where the response model puts it", async (viewport) => {
    await withEditor(viewport, MIX, {}, async ({ page }) => {
      const before = await drawCount(page);
      await pushTelemetry(page, LIVE_OFFSET, 3);
      await expect.poll(() => drawCount(page)).toBeGreaterThan(before);
      await settle(page);
      mkdirSync(resultsDir, { recursive: true });
      await page.screenshot({ path: resolve(resultsDir, `eq-canvas-${viewport.width}x${viewport.height}.png`) });

      const geometry = await canvasGeometry(page);
      // The backing store is the layout size times the viewport scale (device ratio 1 here).
      const scale = Math.min(viewport.width / 1540, viewport.height / 900);
      expect(geometry.backingWidth).toBe(Math.round(geometry.width * scale));
      const offsets = new Map([[6, LIVE_OFFSET]]);
      // Between the handles, so that only the curve crosses these columns.
      for (const freq of [60, 200, 800, 3000, 6500, 14000]) {
        const x = columnAt(freq, geometry);
        const rows = strokeRows(await readColumn(page, x), CURVE);
        const want = expectedY(MIX_BANDS, x, geometry, offsets);
        expect(rows.length, `curve at ${freq} Hz`).toBeGreaterThan(0);
        expect(Math.min(...rows.map((y) => Math.abs(y - want))), `curve at ${freq} Hz`).toBeLessThanOrEqual(2);
      }
    });
  });

  it("puts the 1 kHz grid line where the frequency mapping does", async () => {
    for (const viewport of [
      { width: 1540, height: 900 },
      { width: 1078, height: 630 },
    ]) {
      await withEditor(viewport, {}, {}, async ({ page }) => {
        const geometry = await canvasGeometry(page);
        const want = freqToX(1000, geometry.width) * geometry.kx;
        // A row between the +12 and +18 dB lines, away from every label and the curve.
        const row = Math.round(gainToY(15, geometry.height) * geometry.ky);
        const strip = await page.getByTestId("eq-canvas").evaluate(
          (el, [x0, y]) => Array.from((el as HTMLCanvasElement).getContext("2d")!.getImageData(x0, y, 13, 1).data),
          [Math.round(want) - 6, row] as const,
        );
        const alphas = Array.from({ length: 13 }, (_, i) => strip[i * 4 + 3]);
        const brightest = alphas.indexOf(Math.max(...alphas));
        expect(alphas[brightest]).toBeGreaterThan(0);
        expect(Math.abs(Math.round(want) - 6 + brightest + 0.5 - want)).toBeLessThanOrEqual(1);
      });
    }
  });
});

describe("what enters the composite curve", () => {
  it("a Stereo +9 dB bell lifts the curve; routed to Mid it leaves it flat and draws its own shape", async () => {
    const stereo = { 3: { freq: 1000, gain: 9, q: 1, type: 2, bypass: 0 } };
    await withEditor({ width: 1540, height: 900 }, stereo, {}, async (session) => {
      const { page } = session;
      const geometry = await canvasGeometry(page);
      const x = columnAt(1500, geometry);
      const bell = band({ id: 3, type: "Peak", freq: 1000, gain: 9, q: 1 });
      const lifted = expectedY([bell], x, geometry);
      const zero = gainToY(0, geometry.height);
      // The bell is well clear of the 0 dB line at this column, so the two cases differ.
      expect(zero - lifted).toBeGreaterThan(40);
      expect(strokeRows(await readColumn(page, x), CURVE).some((y) => Math.abs(y - lifted) <= 2)).toBe(true);

      await session.raise("parameterBatchUpdate", { band3_routing: 1 });
      // Band 3, the only band, is the selected one: the dock shows its routing.
      await expect.poll(() => page.getByTestId("dock-routing").textContent()).toBe("Mid");
      await settle(page);
      const column = await readColumn(page, x);
      const cyan = strokeRows(column, CURVE);
      expect(cyan.some((y) => Math.abs(y - zero) <= 2)).toBe(true);
      expect(cyan.some((y) => Math.abs(y - lifted) <= 2)).toBe(false);
      // The Mid band's own curve, stroked in its routing colour, is where the bell alone is.
      expect(strokeRows(column, MID, 120, 60).some((y) => Math.abs(y - lifted) <= 2)).toBe(true);
    });
  });

  it("a Side 96 dB/oct low cut at 200 Hz leaves the curve flat and paints its own shape in the routing colour below 0 dB", async () => {
    const sideCut = { 3: { freq: 200, type: 0, slope: 3, routing: 2, bypass: 0 } };
    await withEditor({ width: 1540, height: 900 }, sideCut, {}, async ({ page }) => {
      await expect.poll(() => page.getByTestId("dock-routing").textContent()).toBe("Side");
      mkdirSync(resultsDir, { recursive: true });
      await page.getByTestId("eq-canvas").screenshot({ path: resolve(resultsDir, "eq-canvas-side-cut.png") });
      const geometry = await canvasGeometry(page);
      const zero = gainToY(0, geometry.height);
      /** Share of the rows from -3 dB to -27 dB whose pixel is the amber of a Side band. */
      const amberShare = async (freq: number) => {
        const column = await readColumn(page, columnAt(freq, geometry));
        const from = Math.round(gainToY(-3, geometry.height) * column.ky);
        const to = Math.round(gainToY(-27, geometry.height) * column.ky);
        let amber = 0;
        for (let y = from; y <= to; y++) {
          const [r, g, b, a] = column.pixels.slice(y * 4, y * 4 + 4);
          if (a >= 12 && Math.abs(r - SIDE[0]) < 40 && Math.abs(g - SIDE[1]) < 40 && Math.abs(b - SIDE[2]) < 60) amber++;
        }
        return amber / (to - from + 1);
      };
      // 200 Hz down two octaves and more is 190 dB and more below: the fill reaches the floor.
      for (const freq of [30, 50, 80]) expect(await amberShare(freq), `${freq} Hz`).toBeGreaterThan(0.8);
      // An octave above the corner the cut is all but flat: nothing below the line.
      for (const freq of [1000, 5000]) expect(await amberShare(freq), `${freq} Hz`).toBe(0);
      // The composite stays Stereo-only: flat at 0 dB in the lows.
      for (const freq of [50, 80]) {
        const cyan = strokeRows(await readColumn(page, columnAt(freq, geometry)), CURVE);
        expect(cyan.length, `curve at ${freq} Hz`).toBeGreaterThan(0);
        expect(cyan.every((y) => Math.abs(y - zero) <= 2), `curve at ${freq} Hz`).toBe(true);
      }
    });
  });

  it("draws the curve flat at 0 dB while the instance is bypassed", async () => {
    await withEditor({ width: 1540, height: 900 }, MIX, { global_bypass: 1 }, async ({ page }) => {
      const geometry = await canvasGeometry(page);
      const zero = gainToY(0, geometry.height);
      for (const freq of [60, 800, 3000, 14000]) {
        const rows = strokeRows(await readColumn(page, columnAt(freq, geometry)), CURVE);
        expect(rows.length, `curve at ${freq} Hz`).toBeGreaterThan(0);
        expect(rows.every((y) => Math.abs(y - zero) <= 2), `curve at ${freq} Hz`).toBe(true);
      }
    });
  });
});

describe("the frame", () => {
  it.each([
    { width: 770, height: 450, scale: 0.5, density: "compact" },
    { width: 1078, height: 630, scale: 0.7, density: "compact" },
    { width: 1309, height: 765, scale: 0.85, density: "comfortable" },
    { width: 1540, height: 900, scale: 1, density: "full" },
    { width: 500, height: 300, scale: 0.45, density: "compact" },
  ])("scales the design canvas to $scale in a $width x $height window", async ({ width, height, scale, density }) => {
    await withEditor({ width, height }, MIX, {}, async ({ page }) => {
      const frame = await page.getByTestId("design-canvas").evaluate((el) => ({ scale: Number((el as HTMLElement).dataset.scale), density: (el as HTMLElement).dataset.density }));
      expect(frame.scale).toBeCloseTo(scale, 3);
      expect(frame.density).toBe(density);
      const box = (await page.getByTestId("design-canvas").boundingBox())!;
      expect(box.width).toBeCloseTo(1540 * scale, 0);
      // Centred, offsets rounded; below the floor the canvas overflows the window evenly.
      expect(box.x).toBe(Math.round((width - 1540 * scale) / 2));
      expect(box.y).toBe(Math.round((height - 900 * scale) / 2));
    });
  });

  it.each([
    { width: 770, height: 450 },
    { width: 1078, height: 630 },
  ])("gives the graph most of a $width x $height window, with its axis strip inside it", async (viewport) => {
    await withEditor(viewport, MIX, {}, async ({ page }) => {
      const box = (await page.getByTestId("eq-canvas").boundingBox())!;
      expect(box.width).toBeGreaterThanOrEqual(0.7 * viewport.width);
      expect(box.height).toBeGreaterThanOrEqual(0.6 * viewport.height);
      expect(box.x).toBeGreaterThanOrEqual(0);
      expect(box.y + box.height).toBeLessThanOrEqual(viewport.height);
      // The graph fills the stage: from under the 56 px header down to the 40 px rail, and
      // across all but the meter column (58 px, wider in the smallest window for its marks).
      const scale = Math.min(viewport.width / 1540, viewport.height / 900);
      const rail = (await page.getByTestId("bottom-rail").boundingBox())!;
      expect(box.y + box.height).toBeCloseTo(rail.y, 0);
      expect(box.height).toBeCloseTo((900 - 56 - 40) * scale, 0);
      expect(box.width).toBeCloseTo((1540 - meterColumnWidth(scale)) * scale, 0);
    });
  });

  it("lets the graph take the meter's column when the meter is hidden", async () => {
    const widths: number[] = [];
    for (const hidden of [false, true]) {
      const stored = `localStorage.setItem("vornelEQ_meter_hidden_v1_inst_eq", "${hidden}");`;
      const options = { viewport: { width: 1078, height: 630 }, bands: MIX, instanceId: "inst_eq", readyTestId: "eq-canvas", scriptsBefore: [stored] };
      await withHydratedPage(browser, options, async ({ page }) => {
        await settle(page);
        expect(await page.getByTestId("output-meter").count()).toBe(hidden ? 0 : 1);
        widths.push(await page.getByTestId("eq-canvas").evaluate((el) => (el as HTMLElement).clientWidth));
      });
    }
    // 58 design pixels of meter column go to the stage.
    expect(widths[1] - widths[0]).toBeCloseTo(58, 0);
  });

  it("follows a window resize: new scale, event, and a backing store to match", async () => {
    await withEditor({ width: 770, height: 450 }, MIX, {}, async ({ page }) => {
      await page.evaluate(() => {
        const seen: number[] = ((window as unknown as { scales: number[] }).scales = []);
        document.addEventListener("vorneleq-viewport-scale-change", (e) => seen.push((e as CustomEvent).detail.scale));
      });
      await page.setViewportSize({ width: 1232, height: 720 });
      await expect.poll(() => page.evaluate(() => (window as unknown as { scales: number[] }).scales)).toEqual([0.8]);
      await settle(page);
      const geometry = await canvasGeometry(page);
      expect(geometry.backingWidth).toBe(Math.round(geometry.width * 0.8));
      expect(geometry.backingHeight).toBe(Math.round(geometry.height * 0.8));
    });
  });
});

describe("drawing on demand", () => {
  it("stays idle when nothing changes, draws on a wake, and not while rendering is suspended", async () => {
    await withEditor({ width: 1078, height: 630 }, MIX, {}, async ({ page }) => {
      const idle = await drawCount(page);
      await page.waitForTimeout(300);
      expect(await drawCount(page)).toBe(idle);

      await page.evaluate(() => document.dispatchEvent(new Event("vorneleq-eq-canvas-wake")));
      await expect.poll(() => drawCount(page)).toBeGreaterThan(idle);
      await settle(page);

      const awake = await drawCount(page);
      await page.evaluate(() => {
        (window as unknown as Record<string, unknown>).__vornelEqVisualRenderingSuspended = true;
        document.dispatchEvent(new Event("vorneleq-eq-canvas-wake"));
      });
      await pushTelemetry(page, -3, 2);
      await page.waitForTimeout(200);
      expect(await drawCount(page)).toBe(awake);

      await page.evaluate(() => {
        (window as unknown as Record<string, unknown>).__vornelEqVisualRenderingSuspended = false;
        document.dispatchEvent(new Event("vorneleq-rendering-resumed"));
      });
      await expect.poll(() => drawCount(page)).toBeGreaterThan(awake);
    });
  });

  it("moves the curve with the live dynamic offset", async () => {
    await withEditor({ width: 1540, height: 900 }, MIX, {}, async ({ page }) => {
      const geometry = await canvasGeometry(page);
      // Just beside the dynamic band's handle, where its offset shows clearly.
      const x = columnAt(5200, geometry);
      const atRest = expectedY(MIX_BANDS, x, geometry);
      const moved = expectedY(MIX_BANDS, x, geometry, new Map([[6, -5]]));
      expect(moved - atRest).toBeGreaterThan(8);
      expect(strokeRows(await readColumn(page, x), CURVE).some((y) => Math.abs(y - atRest) <= 2)).toBe(true);

      await pushTelemetry(page, -5, 4);
      await expect.poll(async () => strokeRows(await readColumn(page, x), CURVE).some((y) => Math.abs(y - moved) <= 2)).toBe(true);
    });
  });
});
