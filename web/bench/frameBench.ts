/**
 * Frame benchmark of the EQ canvas (not a test: it reports, it does not judge).
 *
 * The built page runs in headless Chromium with the real injected bridge and twelve bands, four
 * of them dynamic. Every animation frame the page receives dynamic telemetry that moves those
 * four bands and a 128-bin spectrum, as the native tick delivers them. The canvas's own timing
 * ring (window.__vornelEqEqCanvasStats) records the time inside each draw and each composite
 * recomputation; the benchmark reads it at device pixel ratios 1 and 2.
 *
 * A second run drags a handle (band 4) through the same scene with real mouse events at 120 per
 * second and reads the handle drag's own ring (window.__vornelEqHandleDragStats): the time from
 * each pointer event to the finished canvas draw, by the event's time stamp (input delivery
 * included) and from the handler's start.
 *
 *   npm run bench:frame            (builds the page first)
 *   FRAMES=600 npm run bench:frame
 */
import { launchChromium, openPage } from "../tests/browser/harness";
import { bridgeUserScript, fullParams, fullStateScript } from "../tests/browser/fullState";

const FRAMES = Number(process.env.FRAMES ?? 300);
const VIEWPORT = { width: 1078, height: 630 };

// Twelve bands across the spectrum; 3, 5, 8 and 11 are dynamic (3 selected: envelope and ring).
const BANDS: Record<number, Record<string, number>> = {
  1: { freq: 28, type: 0, slope: 2, bypass: 0 },
  2: { freq: 90, gain: 3, q: 0.8, type: 1, bypass: 0 },
  3: { freq: 180, gain: -2, q: 1.4, type: 2, bypass: 0, dynamic_enabled: 1, dynamic_threshold: -30, dynamic_range: -6 },
  4: { freq: 320, gain: -3.5, q: 2, type: 2, bypass: 0 },
  5: { freq: 650, gain: 1.5, q: 1.2, type: 2, bypass: 0, dynamic_enabled: 1, dynamic_threshold: -26, dynamic_range: -5 },
  6: { freq: 1200, gain: 2, q: 1, type: 2, bypass: 0, routing: 1 },
  7: { freq: 2200, gain: -2.5, q: 3, type: 2, bypass: 0 },
  8: { freq: 3400, gain: 0, q: 2.5, type: 2, bypass: 0, dynamic_enabled: 1, dynamic_threshold: -28, dynamic_range: -7 },
  9: { freq: 5200, gain: 2.5, q: 1.1, type: 2, bypass: 0, routing: 2 },
  10: { freq: 7400, gain: -1.5, q: 4, type: 2, bypass: 0 },
  11: { freq: 9000, gain: 1, q: 1.8, type: 2, bypass: 0, dynamic_enabled: 1, dynamic_threshold: -24, dynamic_range: 4 },
  12: { freq: 12000, gain: 3, q: 0.7, type: 3, bypass: 0 },
};

/** Runs in the page: feeds telemetry and spectrum every animation frame until stopped. */
function startFeeding(): void {
  const w = window as unknown as Record<string, unknown> & { __benchStop?: boolean };
  const gains = new Float32Array(12);
  const over = new Float32Array(12).fill(-120);
  const spectrum = new Float32Array(128);
  const dynamic = [2, 4, 7, 10];
  let lastSpectrum = 0;
  const frame = (t: number) => {
    if (w.__benchStop) return;
    dynamic.forEach((i, k) => {
      gains[i] = (k === 3 ? 3 : -5) * (0.5 + 0.5 * Math.sin(t / (230 + 70 * k)));
      over[i] = 8 * Math.sin(t / 310 + k);
    });
    (w.updateDynamicTelemetry as (...a: unknown[]) => void)(gains, null, over, null);
    if (t - lastSpectrum >= 1000 / 60 - 1) {
      lastSpectrum = t;
      for (let i = 0; i < 128; i++) spectrum[i] = Math.max(0, 0.62 - i / 300 + 0.06 * Math.sin(i / 3 + t / 90) + 0.03 * Math.random());
      const update = w.updateSpectrumData as ((...a: unknown[]) => void) | undefined;
      update?.(spectrum, spectrum, undefined, spectrum, 0);
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];

async function measure(deviceScaleFactor: number) {
  const browser = await launchChromium();
  try {
    const state = { params: fullParams(BANDS), bandCount: 12, abStateJson: "" };
    const session = await openPage(browser, { viewport: VIEWPORT, deviceScaleFactor, initScripts: [bridgeUserScript("inst_bench", "rt_bench"), fullStateScript(state)] });
    const { page } = session;
    await page.getByTestId("eq-canvas").waitFor();
    await page.evaluate(startFeeding);
    // Warm up (JIT, caches), then measure from a clean ring.
    await page.waitForTimeout(1500);
    await page.evaluate(() => {
      const stats = (window as unknown as { __vornelEqEqCanvasStats: { draw: { reset(): void }; composite: { reset(): void } } }).__vornelEqEqCanvasStats;
      stats.draw.reset();
      stats.composite.reset();
      (window as unknown as { __benchStart: number }).__benchStart = performance.now();
    });
    await page.waitForFunction((n) => (window as unknown as { __vornelEqEqCanvasStats: { draw: { count: number } } }).__vornelEqEqCanvasStats.draw.count >= n, FRAMES, { timeout: 120_000, polling: 250 });
    const result = await page.evaluate(() => {
      const w = window as unknown as { __benchStop: boolean; __benchStart: number; __vornelEqEqCanvasStats: { draw: { values(): number[]; count: number }; composite: { values(): number[] } } };
      w.__benchStop = true;
      const canvas = document.querySelector<HTMLCanvasElement>("[data-testid=eq-canvas]")!;
      return {
        draw: w.__vornelEqEqCanvasStats.draw.values(),
        composite: w.__vornelEqEqCanvasStats.composite.values(),
        seconds: (performance.now() - w.__benchStart) / 1000,
        count: w.__vornelEqEqCanvasStats.draw.count,
        backing: `${canvas.width} x ${canvas.height}`,
      };
    });
    await session.close();
    return result;
  } finally {
    await browser.close();
  }
}

const DRAG_EVENTS = Number(process.env.DRAG_EVENTS ?? 600);
const DRAG_RATE_HZ = 120;

interface DragRings {
  pointerToDraw: { values(): number[]; reset(): void; count: number };
  handlerToDraw: { values(): number[]; reset(): void };
}

async function measureDrag(deviceScaleFactor: number) {
  const browser = await launchChromium();
  try {
    const state = { params: fullParams(BANDS), bandCount: 12, abStateJson: "" };
    const session = await openPage(browser, { viewport: VIEWPORT, deviceScaleFactor, initScripts: [bridgeUserScript("inst_bench", "rt_bench"), fullStateScript(state)] });
    const { page } = session;
    const handle = page.getByTestId("band-handle-4");
    await handle.waitFor();
    await page.evaluate(startFeeding);
    await page.waitForTimeout(1000);
    const box = (await handle.boundingBox())!;
    const start = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    // Past the 4 px start, then a clean ring.
    await page.mouse.move(start.x + 6, start.y, { steps: 2 });
    await page.evaluate(() => {
      const w = window as unknown as { __vornelEqHandleDragStats: DragRings; __vornelEqEqCanvasStats: { draw: { reset(): void } } };
      w.__vornelEqHandleDragStats.pointerToDraw.reset();
      w.__vornelEqHandleDragStats.handlerToDraw.reset();
      w.__vornelEqEqCanvasStats.draw.reset();
    });
    // A slow figure of eight over a few hundred pixels, one move every 1/120 s. The moves are
    // sent on time without waiting for each answer (a round trip can take longer than 8 ms).
    const began = performance.now();
    const sent: Promise<void>[] = [];
    for (let i = 0; i < DRAG_EVENTS; i++) {
      const due = began + (i * 1000) / DRAG_RATE_HZ;
      const wait = due - performance.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      const t = (i / DRAG_RATE_HZ) * 2 * Math.PI * 0.4;
      sent.push(page.mouse.move(start.x + 6 + 220 * Math.sin(t), start.y + 90 * Math.sin(2 * t)));
    }
    const seconds = (performance.now() - began) / 1000;
    await Promise.all(sent);
    const result = await page.evaluate(() => {
      const w = window as unknown as { __benchStop: boolean; __vornelEqHandleDragStats: DragRings; __vornelEqEqCanvasStats: { draw: { values(): number[] } } };
      w.__benchStop = true;
      return {
        pointerToDraw: w.__vornelEqHandleDragStats.pointerToDraw.values(),
        handlerToDraw: w.__vornelEqHandleDragStats.handlerToDraw.values(),
        handled: w.__vornelEqHandleDragStats.pointerToDraw.count,
        draw: w.__vornelEqEqCanvasStats.draw.values(),
      };
    });
    await page.mouse.up();
    await session.close();
    return { ...result, seconds };
  } finally {
    await browser.close();
  }
}

const ms = (v: number) => `${v.toFixed(3)} ms`;
console.log(`EQ canvas frame benchmark: window ${VIEWPORT.width} x ${VIEWPORT.height}, 12 bands (4 dynamic, moving every frame), spectrum at 60 Hz, ${FRAMES} frames`);
for (const ratio of [1, 2]) {
  const r = await measure(ratio);
  const draw = r.draw.slice(-FRAMES).sort((a, b) => a - b);
  const composite = r.composite.slice().sort((a, b) => a - b);
  console.log(
    `devicePixelRatio ${ratio}: backing ${r.backing}; draw median ${ms(quantile(draw, 0.5))}, p95 ${ms(quantile(draw, 0.95))}, max ${ms(draw[draw.length - 1])}; ` +
      `composite recompute median ${ms(quantile(composite, 0.5))} (${composite.length} recomputes); ${(r.count / r.seconds).toFixed(1)} frames/s`,
  );
}

console.log(`Handle drag: band 4 of the same 12 bands, ${DRAG_EVENTS} mouse moves sent at ${DRAG_RATE_HZ} per second`);
for (const ratio of [1, 2]) {
  const r = await measureDrag(ratio);
  const stamp = r.pointerToDraw.slice().sort((a, b) => a - b);
  const handler = r.handlerToDraw.slice().sort((a, b) => a - b);
  const draw = r.draw.slice().sort((a, b) => a - b);
  console.log(
    `devicePixelRatio ${ratio}: ${(DRAG_EVENTS / r.seconds).toFixed(0)} moves/s sent, ${r.handled} pointer events handled (the browser folds moves into frames); ` +
      `event to drawn frame median ${ms(quantile(stamp, 0.5))}, p95 ${ms(quantile(stamp, 0.95))}; ` +
      `handler to drawn frame median ${ms(quantile(handler, 0.5))}, p95 ${ms(quantile(handler, 0.95))}; ` +
      `canvas draw median ${ms(quantile(draw, 0.5))}, p95 ${ms(quantile(draw, 0.95))}`,
  );
}
