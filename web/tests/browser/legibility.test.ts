/**
 * Legibility and panels in the built page at the editor's smallest, default and largest sizes
 * (and one in between), measured from what is rendered (see legibility.ts): every text, DOM
 * and canvas, at least 8 px on the screen; no text cut off or running into another within its
 * panel; no panel covering another's controls. The states fill the panels: a selected bell (the
 * dock and the floating pill), a selected cut, the dynamic face in both modes, the Smart panel
 * open (and after a run), the settings page, the band menu and the small menus.
 * Screenshots land in web/test-results as legibility-<w>x<h>-<state>.png.
 */
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, type PageSession } from "./harness";
import { withHydratedPage } from "./fullState";
import { CANVAS_TEXT_PROBE, measureLegibility, MIN_TEXT_SCREEN_PX, type LegibilityReport } from "./legibility";
import { lowerPanelWidths } from "../../src/editing/rescue";
import { gainToY } from "../../src/graph/axes";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");

const SMALLEST = { width: 770, height: 450 };
const DEFAULT = { width: 1078, height: 630 };
const LARGEST = { width: 2310, height: 1350 };
// Scale 0.6: the dock and Global Out grow with the text floor there, between the two above.
const BETWEEN = { width: 924, height: 540 };
const SIZES = [SMALLEST, BETWEEN, DEFAULT, LARGEST];

// Band 3 (a bell) is selected when the page starts; band 5 is a dynamic bell, band 10 a cut.
const BANDS = {
  3: { freq: 1000, gain: 6, q: 1.2, type: 2, bypass: 0 },
  5: { freq: 4200, gain: -4, q: 2.2, type: 2, bypass: 0, dynamic_enabled: 1, dynamic_threshold: -28, dynamic_range: -6 },
  10: { freq: 16000, gain: 0, q: 0.707, type: 4, slope: 2, bypass: 0 },
};

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(resultsDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

type Size = { width: number; height: number };
const name = (s: Size) => `${s.width}x${s.height}`;

function withEditor<T>(viewport: Size, body: (session: PageSession) => Promise<T>): Promise<T> {
  return withHydratedPage(browser, { viewport, bands: BANDS, instanceId: "inst_legible", readyTestId: "inline-editor", scriptsBefore: [CANVAS_TEXT_PROBE] }, body);
}

/** Waits until the EQ canvas has drawn this state and rests (its loop stops when nothing moves). */
async function settle(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.waitForFunction(() => {
    const stats = (window as unknown as { __vornelEqEqCanvasStats?: { draw: { count: number }; lastDrawAt: number } }).__vornelEqEqCanvasStats;
    return !!stats && stats.draw.count > 0 && performance.now() - stats.lastDrawAt > 120;
  });
}

/** Measures the page as it stands and asserts it reads: every list of faults empty. */
async function expectLegible(page: Page, state: string, size: Size): Promise<LegibilityReport> {
  await settle(page);
  const report = await measureLegibility(page);
  const where = `${name(size)}, ${state}`;
  expect(report.scale, where).toBeCloseTo(Math.min(size.width / 1540, size.height / 900), 6);
  // Something was measured: texts in the panels and the graph's own labels.
  expect(report.texts.length, where).toBeGreaterThan(30);
  expect(report.canvasTexts.some((t) => t.text === "0 dB"), where).toBe(true);
  expect(report.small, `texts below ${MIN_TEXT_SCREEN_PX} px (${where})`).toEqual([]);
  expect(report.clipped, `texts cut off (${where})`).toEqual([]);
  expect(report.overlapping, `texts running into each other (${where})`).toEqual([]);
  expect(report.covered, `controls covered (${where})`).toEqual([]);
  expect(report.panelOverlaps, `panels over each other's controls (${where})`).toEqual([]);
  return report;
}

/** A modal dialog is what the user reads while it is open: its own texts must read. */
async function expectDialogLegible(page: Page, state: string, size: Size): Promise<void> {
  const report = await measureLegibility(page);
  const where = `${name(size)}, ${state}`;
  expect(report.texts.length, where).toBeGreaterThan(3);
  expect(report.small, `texts below ${MIN_TEXT_SCREEN_PX} px (${where})`).toEqual([]);
  expect(report.clipped, `texts cut off (${where})`).toEqual([]);
  expect(report.overlapping, `texts running into each other (${where})`).toEqual([]);
  expect(report.covered, `controls covered (${where})`).toEqual([]);
}

const shot = (page: Page, size: Size, state: string) => page.screenshot({ path: resolve(resultsDir, `legibility-${name(size)}-${state}.png`) });

const panel = (report: LegibilityReport, panelName: string) => report.panels.find((p) => p.name === panelName);

/** Raises spectrum ticks every 16 ms as the native side does (see smart.test.ts): pink noise with
    a resonance at 2.5 kHz, so that a Smart run has something to propose. */
function startFeeding(page: Page): Promise<void> {
  return page.evaluate(() => {
    let sequence = 0;
    const w = window as unknown as Record<string, unknown> & { __JUCE__: { backend: { emitByBackend(id: string, json: string): void } } };
    w.__legibilityFeeder = setInterval(() => {
      let bytes = "";
      for (let i = 0; i < 128; i++) {
        const f = 20 * Math.pow(1000, i / 127);
        const db = -30 - 3 * Math.log2(f / 1000) + 10 * Math.pow(2, -((Math.log2(f / 2500) / 0.15) ** 2)) + Math.sin(i * 12.9898) * 1.5;
        bytes += String.fromCharCode(Math.max(0, Math.min(255, Math.round(((db + 90) / 90) * 255))));
      }
      const bins = btoa(bytes);
      w.__JUCE__.backend.emitByBackend("tickUpdate", JSON.stringify({ sequence: ++sequence, spectrum: { bins, pre: bins, routedPre: bins, routedPreRoute: 0 } }));
    }, 16);
  });
}

describe.each(SIZES)("at $width x $height", (size) => {
  it("reads with a bell selected (dock and pill), with the dynamic face in both modes and with the Smart panel open", async () => {
    await withEditor(size, async ({ page }) => {
      let report = await expectLegible(page, "bell selected", size);
      expect(report.panels.map((p) => p.name).sort()).toEqual(["band-pill", "dock", "global-out", "header", "meter", "rail"]);
      expect(report.texts.filter((t) => t.panel === "dock").map((t) => t.text)).toEqual(expect.arrayContaining(["Instances", "BAND", "03", "1.00 kHz", "+6.0 dB", "1.20 Q", "Bell", "Freq", "Gain", "Width", "Dyn EQ"]));
      expect(report.texts.filter((t) => t.panel === "band-pill").map((t) => t.text)).toEqual(expect.arrayContaining(["Freq", "1.00 kHz", "Gain", "+6.0 dB", "Q", "1.20 Q", "Bell", "Stereo", "SOLO"]));
      expect(report.canvasTexts.map((t) => t.text)).toEqual(expect.arrayContaining(["3", "5", "10", "DYN", "20k"]));
      // The dock and the module are as wide as the rescue handles take them to be.
      const scale = report.scale;
      const widths = lowerPanelWidths(scale);
      const width = (p: string) => (panel(report, p)!.box.right - panel(report, p)!.box.left) / scale;
      expect(width("dock")).toBeCloseTo(widths.dock, 0);
      expect(width("global-out")).toBeCloseTo(widths.module, 0);
      await shot(page, size, "bell");

      // The dynamic face of band 5, in Manual and in Smart mode (longer labels).
      await page.getByTestId("band-handle-5").click();
      await page.getByTestId("dock-dyn-eq").click();
      await page.getByTestId("dyn-face").waitFor();
      report = await expectLegible(page, "dynamic face", size);
      expect(report.texts.filter((t) => t.panel === "dock").map((t) => t.text)).toEqual(expect.arrayContaining(["Back", "Manual", "Smart", "Disable", "Thresh", "Range", "Atk", "Rel", "Presets", "Sidechain", "ACTIVE"]));
      await shot(page, size, "dynamic-face");
      await page.getByTestId("dyn-mode-smart").click();
      await page.getByTestId("dyn-face").getByText("Smart Atk").waitFor();
      await expectLegible(page, "dynamic face in Smart mode", size);

      // The Smart panel stays above the lower panels and right of the pill.
      await page.getByTestId("smart-open").click();
      await page.getByTestId("smart-panel").waitFor();
      report = await expectLegible(page, "Smart panel open", size);
      const smart = panel(report, "smart")!.box;
      for (const lower of ["dock", "global-out"]) expect(smart.bottom, lower).toBeLessThan(panel(report, lower)!.box.top);
      expect(panel(report, "band-pill")!.box.right).toBeLessThan(smart.left);
      await shot(page, size, "smart");
      // Its advanced options make it taller: it scrolls rather than reach down.
      await page.getByTestId("smart-advanced").click();
      report = await expectLegible(page, "Smart panel with advanced options", size);
      expect(panel(report, "smart")!.box.bottom).toBeLessThan(panel(report, "dock")!.box.top);
    });
  });

  it("reads with a cut selected, the pill collapsed, the menus open, the band menu and the settings page", async () => {
    await withEditor(size, async ({ page }) => {
      await page.getByTestId("band-handle-10").click();
      await page.getByTestId("dock-slope").waitFor();
      await expectLegible(page, "cut selected", size);
      await page.getByTestId("inline-collapse").click();
      await expectLegible(page, "pill collapsed", size);
      await page.getByTestId("inline-collapse").click();

      for (const [button, list] of [
        ["dock-type", "dock-type-list"],
        ["inline-type", "inline-type-list"],
        ["history-menu", "history-list"],
        ["output-options", "output-options-list"],
        ["dock-instances", "dock-target-list"],
      ]) {
        await page.getByTestId(button).click();
        await page.getByTestId(list).waitFor();
        await expectLegible(page, `${button} open`, size);
        await page.keyboard.press("Escape");
        await page.getByTestId(list).waitFor({ state: "detached" });
      }

      await page.getByTestId("band-handle-3").click({ button: "right" });
      await page.getByTestId("band-context-menu").waitFor();
      await expectLegible(page, "band menu", size);
      await shot(page, size, "band-menu");
      await page.keyboard.press("Escape");
      await page.getByTestId("band-context-menu").waitFor({ state: "detached" });

      await page.getByTestId("header-master-list").click();
      await page.getByTestId("master-list").waitFor();
      await expectLegible(page, "master list", size);
      await page.keyboard.press("Escape");
      await page.getByTestId("master-list").waitFor({ state: "detached" });

      await page.getByTestId("settings-button").click();
      await page.getByTestId("settings-menu").waitFor();
      await expectLegible(page, "settings menu", size);
      await page.getByTestId("settings-midi-control").click();
      await page.locator("[aria-modal=true]").waitFor();
      const report = await expectLegible(page, "settings page", size);
      // The page lies over the stage and stays inside it.
      const modal = report.panels.find((p) => p.modal)!;
      const stage = (await page.getByTestId("eq-stage").boundingBox())!;
      expect(modal.box.left).toBeGreaterThanOrEqual(stage.x - 0.5);
      expect(modal.box.right).toBeLessThanOrEqual(stage.x + stage.width + 0.5);
      expect(modal.box.bottom).toBeLessThanOrEqual(stage.y + stage.height + 0.5);
      await shot(page, size, "settings");
    });
  });

  it("reads with the preset browser open (its pages, a search, the save dialog) and the reset question", async () => {
    await withEditor(size, async ({ page }) => {
      await page.getByTestId("preset-name").click();
      await page.getByTestId("preset-browser").waitFor();
      await expectLegible(page, "preset browser", size);
      await page.getByTestId("preset-page-Vocals").click();
      await expectLegible(page, "preset category", size);
      await shot(page, size, "preset-category");
      await page.getByTestId("preset-back").click();
      await page.getByTestId("preset-search").fill("#dyn");
      await expectLegible(page, "preset search", size);
      await page.getByTestId("preset-search").fill("");
      await page.getByTestId("preset-save-new").click();
      await page.getByTestId("save-preset-dialog").waitFor();
      await expectDialogLegible(page, "save preset dialog", size);
      await shot(page, size, "save-preset");
      await page.keyboard.press("Escape");
      await page.getByTestId("save-preset-dialog").waitFor({ state: "detached" });
      await page.keyboard.press("Escape");
      await page.getByTestId("preset-browser").waitFor({ state: "detached" });
      await page.getByTestId("reset-eq").click();
      await page.getByTestId("confirm-dialog").waitFor();
      await expectDialogLegible(page, "reset question", size);
      await page.keyboard.press("Escape");
    });
  });

  it("reads with the Smart panel after a run, its results listed", async () => {
    await withEditor(size, async ({ page }) => {
      await page.getByTestId("smart-open").click();
      await page.getByTestId("smart-role-engineer").click();
      await page.getByTestId("smart-profile-engineer-resonance-control").click();
      await page.getByTestId("smart-advanced").click();
      await startFeeding(page);
      await page.getByTestId("smart-action").click();
      await page.waitForFunction(() => /READY|CHECK/.test(document.querySelector("[data-testid=smart-state]")?.textContent ?? ""), undefined, { timeout: 15_000 });
      await page.evaluate(() => clearInterval((window as unknown as { __legibilityFeeder: number }).__legibilityFeeder));
      await page.getByTestId("smart-results").waitFor();
      // The new band is selected: the dock and the pill show it beside the panel.
      const report = await expectLegible(page, "Smart panel after a run", size);
      const smart = panel(report, "smart")!.box;
      for (const lower of ["dock", "global-out"]) expect(smart.bottom, lower).toBeLessThan(panel(report, lower)!.box.top);
      await shot(page, size, "smart-results");
    });
  });

  it("keeps the 0 dB label clear of a flat curve", async () => {
    await withEditor(size, async ({ page }) => {
      // Nothing selected, every band bypassed: the composite runs flat along 0 dB to the edge.
      await page.getByTestId("global-bypass").click();
      await page.getByTestId("dock-close").click();
      await settle(page);
      const { canvasTexts } = await measureLegibility(page);
      const label = canvasTexts.find((t) => t.canvas === "eq-canvas" && t.text === "0 dB")!;
      expect(label).toBeDefined();
      // The label's text lies wholly above the 0 dB line, with the line's width and a gap to spare.
      const canvas = await page.getByTestId("eq-canvas").evaluate((el) => ({ height: (el as HTMLCanvasElement).clientHeight, backing: (el as HTMLCanvasElement).height }));
      const k = canvas.backing / canvas.height;
      expect(label.box.bottom).toBeLessThan(gainToY(0, canvas.height) * k - 1.5 * k);
      // And no pixel of the curve (cyan) shows inside the text's box.
      const cyan = await page.getByTestId("eq-canvas").evaluate((el, b) => {
        const c = el as HTMLCanvasElement;
        const x = Math.floor(b.left);
        const y = Math.floor(b.top);
        const data = c.getContext("2d")!.getImageData(x, y, Math.ceil(b.right) - x, Math.ceil(b.bottom) - y).data;
        let n = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i + 2] > 120 && data[i + 1] > 100 && data[i] < 0.55 * data[i + 2]) n++;
        return n;
      }, label.box);
      expect(cyan).toBe(0);
    });
  });
});
