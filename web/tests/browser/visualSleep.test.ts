/**
 * Visual sleep between two editor pages of one browser context, which share a broadcast
 * channel as the editors of one host process do. Each page runs the real injected bridge
 * (editor/scripts/Bridge.js) over the stand-in transport, so what it asks of the native side is
 * read from the stand-in's record. Playwright's fake clock (shared by the context) stands in for
 * the six-second wait; the page's own sleep delay is not shortened.
 *
 * Screenshots of the sleep scrim go to web/test-results/.
 */
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { PAGE_URL, invoked, launchChromium, openPage, type Invoke, type PageSession, type SentEvent } from "./harness";
import { fullParams, fullStateScript } from "./fullState";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const bridgeText = readFileSync(resolve(repoRoot, "editor/scripts/Bridge.js"), "utf8");

const SLEEP_DELAY_MS = 6000;
const CLOCK_START = 1_700_000_000_000;

/** The editor's user script, with each page's identity taken from its address's hash
    (no hash: "a"), so that one context-wide script serves both pages. */
const userScript =
  "(function () { var tag = (location.hash || '#a').slice(1); window.__vstInstanceId = 'inst_' + tag; window.__vornelEqEditorRuntimeId = 'rt_' + tag; })();" +
  bridgeText;
const stateScript = fullStateScript({ params: fullParams({ 3: { freq: 1000, gain: 6, q: 1, bypass: 0 } }), bandCount: 12, abStateJson: "" });

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(resultsDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

interface Editors {
  a: PageSession;
  b: Page;
}

async function withTwoEditors<T>(body: (editors: Editors) => Promise<T>): Promise<T> {
  const a = await openPage(browser, { initScripts: [userScript, stateScript], clockTime: CLOCK_START, viewport: { width: 1078, height: 630 } });
  try {
    const b = await a.context.newPage();
    await b.goto(`${PAGE_URL}#b`, { waitUntil: "load" });
    // Effects mount on animation frames, which the paused clock holds back.
    await a.page.clock.runFor(500);
    await a.page.getByTestId("eq-canvas").waitFor();
    await b.getByTestId("eq-canvas").waitFor();
    return await body({ a, b });
  } finally {
    await a.close();
  }
}

const sentOf = (page: Page) => page.evaluate(() => ((window as unknown as { __sent?: SentEvent[] }).__sent ?? []).slice());
const callsOf = async (page: Page, name: string): Promise<unknown[][]> => invoked(await sentOf(page)).filter((c: Invoke) => c.name === name).map((c) => c.params);
const drawCount = (page: Page) => page.evaluate(() => (window as unknown as { __vornelEqEqCanvasStats: { draw: { count: number } } }).__vornelEqEqCanvasStats.draw.count);
const suspended = (page: Page) => page.evaluate(() => (window as unknown as Record<string, unknown>).__vornelEqVisualRenderingSuspended);

describe("two editors", () => {
  it("activating one puts the other to sleep after 6 s, which then draws nothing and wakes on the pointer with a state request", async () => {
    await withTwoEditors(async ({ a, b }) => {
      const pageA = a.page;
      // The user works in A first: its settings menu is open.
      await pageA.getByTestId("settings-button").click();
      await pageA.getByTestId("settings-menu").waitFor();

      // Then moves into B, which tells A over the channel.
      await b.mouse.move(400, 300);
      await b.mouse.move(420, 310);
      await pageA.clock.runFor(SLEEP_DELAY_MS - 100);
      expect(await suspended(pageA)).toBe(false);
      expect(await callsOf(pageA, "setEditorVisualSuspended")).not.toContainEqual([true, true]);

      await pageA.clock.runFor(100);
      await expect.poll(() => suspended(pageA)).toBe(true);
      expect((await callsOf(pageA, "setEditorVisualSuspended")).at(-1)).toEqual([true, true]);
      expect(await pageA.getByTestId("settings-menu").count()).toBe(0);
      await expect.poll(() => pageA.getByTestId("sleep-scrim").isVisible()).toBe(true);
      // B, where the user is, stays live.
      expect(await suspended(b)).toBe(false);
      expect(await callsOf(b, "setEditorVisualSuspended")).not.toContainEqual([true, true]);

      // Asleep, A neither redraws on a wake nor takes realtime ticks.
      const asleepDraws = await drawCount(pageA);
      await pageA.evaluate(() => document.dispatchEvent(new Event("vorneleq-eq-canvas-wake")));
      await a.raise("tickUpdate", { sequence: 1, meter: { peakL: 0.5, peakR: 0.5, rmsL: 0.3, rmsR: 0.3 } });
      await pageA.clock.runFor(500);
      expect(await drawCount(pageA)).toBe(asleepDraws);
      expect(await pageA.evaluate(() => (window as unknown as Record<string, unknown>).__vornelEqRealtimeTicksSuppressedWhileSuspended)).toBe(1);

      // The pointer over A wakes it at once, with a fresh state and the native side told.
      const requestsBefore = (await callsOf(pageA, "requestFullState")).length;
      await pageA.mouse.move(500, 320);
      await expect.poll(() => suspended(pageA)).toBe(false);
      expect((await callsOf(pageA, "requestFullState")).length).toBe(requestsBefore + 1);
      expect((await callsOf(pageA, "setEditorVisualSuspended")).at(-1)).toEqual([false, false]);
      expect(await callsOf(pageA, "claimVisualFocus")).not.toHaveLength(0);
      expect(await pageA.getByTestId("sleep-scrim").count()).toBe(0);
      await pageA.clock.runFor(100);
      expect(await drawCount(pageA)).toBeGreaterThan(asleepDraws);

      // Now B is the one another editor took over from.
      await pageA.clock.runFor(SLEEP_DELAY_MS);
      await expect.poll(() => suspended(b)).toBe(true);
      expect((await callsOf(b, "setEditorVisualSuspended")).at(-1)).toEqual([true, true]);
      expect(await suspended(pageA)).toBe(false);
    });
  });

  it("draws no scrim of its own where the editor shows its native sleep snapshot", async () => {
    await withTwoEditors(async ({ a, b }) => {
      await a.page.evaluate(() => ((window as unknown as Record<string, unknown>).__vornelEqNativeSleepSnapshot = true));
      await b.mouse.move(400, 300);
      await a.page.clock.runFor(SLEEP_DELAY_MS);
      await expect.poll(() => suspended(a.page)).toBe(true);
      await a.page.clock.runFor(100);
      expect(await a.page.getByTestId("sleep-scrim").count()).toBe(0);
      expect(await a.page.getByTestId("app").getAttribute("class")).not.toContain("asleep");
    });
  });
});

describe("sleep scrim", () => {
  it.each([
    [1078, 630],
    [770, 450],
  ])("covers the whole editor at %i x %i with its texts legible", async (width, height) => {
    await withTwoEditors(async ({ a, b }) => {
      const page = a.page;
      await page.setViewportSize({ width, height });
      await b.mouse.move(400, 300);
      await page.clock.runFor(SLEEP_DELAY_MS + 500);
      const scrim = page.getByTestId("sleep-scrim");
      await expect.poll(() => scrim.isVisible()).toBe(true);
      expect(await scrim.locator("p").allTextContents()).toEqual(["Visuals sleeping", "Move inside Vornel EQ to wake"]);
      // The editor's own layers are frosted beneath it.
      expect(await page.getByTestId("app").getAttribute("class")).toContain("asleep");

      const geometry = await page.evaluate(() => {
        const box = (el: Element) => el.getBoundingClientRect();
        const scrimBox = box(document.querySelector("[data-testid=sleep-scrim]")!);
        const canvasBox = box(document.querySelector("[data-testid=design-canvas]")!);
        const card = box(document.querySelector(".sleep-card")!);
        const px = (selector: string) => document.querySelector(selector)!.getBoundingClientRect().height;
        return { scrimBox, canvasBox, card, hint: px(".sleep-hint"), title: px(".sleep-title") };
      });
      // The whole editor, and the card in its middle.
      for (const edge of ["left", "top", "right", "bottom"] as const) expect(Math.abs(geometry.scrimBox[edge] - geometry.canvasBox[edge])).toBeLessThan(1);
      expect(Math.abs(geometry.card.left + geometry.card.width / 2 - width / 2)).toBeLessThan(2);
      expect(Math.abs(geometry.card.top + geometry.card.height / 2 - height / 2)).toBeLessThan(2);
      // Line boxes in screen pixels: both lines readable even in the smallest window.
      expect(geometry.hint).toBeGreaterThanOrEqual(10);
      expect(geometry.title).toBeGreaterThan(geometry.hint);
      await page.clock.runFor(500);
      await page.screenshot({ path: resolve(resultsDir, `visual-sleep-scrim-${width}x${height}.png`) });
    });
  });
});
