/**
 * The frame in the built page with the real injected bridge: the header's undo, redo and history
 * menu, the window-wide shortcuts, Alt to see through the lower panels, and the editor size key.
 * Screenshots of the whole editor at the smallest, default and largest sizes land in
 * web/test-results.
 */
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, invoked, type Invoke, type PageSession } from "./harness";
import { withHydratedPage } from "./fullState";
import { lowerPanelWidths } from "../../src/editing/rescue";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const WINDOW = { width: 1078, height: 630 };

// Band 3 is selected when the page starts (the first band).
const BANDS = {
  3: { freq: 1000, gain: 6, q: 1.2, type: 2, bypass: 0 },
  8: { freq: 8000, gain: -3, q: 0.8, type: 2, bypass: 0 },
};

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(resultsDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

function withEditor<T>(body: (session: PageSession) => Promise<T>, viewport = WINDOW): Promise<T> {
  return withHydratedPage(browser, { viewport, bands: BANDS, instanceId: "inst_frame", readyTestId: "band-handle-3" }, body);
}

const since = async (session: PageSession, from: number) => (await session.sent()).slice(from);

/** The history menu's rows as "marker label". */
async function historyRows(page: Page): Promise<string[]> {
  await page.getByTestId("history-menu").click();
  await page.getByTestId("history-list").waitFor();
  const rows = await page.locator("[data-testid^=history-entry-]").evaluateAll((els) => els.map((el) => `${el.querySelector(".history-marker")!.textContent} ${el.querySelector(".history-label")!.textContent}`));
  await page.keyboard.press("Escape");
  await page.getByTestId("history-list").waitFor({ state: "detached" });
  return rows;
}

/** Raises band 3 by two arrow presses on the dock's gain knob: 2 x 1 % of 60 dB, one interaction. */
async function nudgeBand3(page: Page): Promise<void> {
  await page.getByTestId("dock-knob-gain").focus();
  await page.keyboard.down("ArrowUp");
  await page.keyboard.down("ArrowUp");
  await page.keyboard.up("ArrowUp");
  // Leave the knob, so window shortcuts are not taken for knob keys.
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
}

const appliedBand3Gain = (calls: Invoke[]) =>
  calls.filter((c) => c.name === "applyLocalInstanceState").map((c) => (c.params[2] as { parameters: Record<string, number> }).parameters.band3_gain);

describe("undo, redo and the history menu", () => {
  it("starts with nothing to undo, then steps one interaction back and forth", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      expect(await page.getByTestId("undo").isDisabled()).toBe(true);
      expect(await page.getByTestId("redo").isDisabled()).toBe(true);
      await page.getByTestId("history-menu").click();
      expect(await page.getByTestId("history-list").textContent()).toBe("Undo History (most recent at bottom)No undoable edits yet");
      await page.keyboard.press("Escape");
      await page.getByTestId("history-list").waitFor({ state: "detached" });

      await nudgeBand3(page);
      await expect.poll(() => page.getByTestId("undo").isDisabled()).toBe(false);
      expect(await page.getByTestId("redo").isDisabled()).toBe(true);
      expect(await historyRows(page)).toEqual(["Undo Native state", "Now Move band 3"]);

      let before = (await session.sent()).length;
      await page.getByTestId("undo").click();
      expect(await page.getByTestId("toast").textContent()).toBe("Undid: Move band 3");
      expect(appliedBand3Gain(invoked(await since(session, before)))).toEqual([6]);
      expect(await page.getByTestId("dock-gain").textContent()).toBe("+6.0 dB");
      expect(await page.getByTestId("undo").isDisabled()).toBe(true);
      expect(await page.getByTestId("redo").isDisabled()).toBe(false);
      expect(await historyRows(page)).toEqual(["Now Native state", "Redo Move band 3"]);

      before = (await session.sent()).length;
      await page.getByTestId("redo").click();
      expect(await page.getByTestId("toast").textContent()).toBe("Redid: Move band 3");
      // 6 + 2 x 0.6 dB.
      const [gain] = appliedBand3Gain(invoked(await since(session, before)));
      expect(gain).toBeCloseTo(7.2, 9);
      expect(await page.getByTestId("dock-gain").textContent()).toBe("+7.2 dB");
    });
  });

  it("jumps from the menu and names the direction; the toast goes after 1.4 s", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await nudgeBand3(page);
      await page.keyboard.press("Delete");
      await expect.poll(() => page.getByTestId("band-handle-3").count()).toBe(0);
      expect(await historyRows(page)).toEqual(["Undo Native state", "Undo Move band 3", "Now Remove band: 3"]);

      await page.getByTestId("history-menu").click();
      await page.getByTestId("history-entry-0").click();
      expect(await page.getByTestId("toast").textContent()).toBe("Jumped back to: Native state");
      await page.getByTestId("band-handle-3").waitFor();
      expect(await page.getByTestId("dock-gain").textContent()).toBe("+6.0 dB");

      await page.getByTestId("history-menu").click();
      await page.getByTestId("history-entry-2").click();
      expect(await page.getByTestId("toast").textContent()).toBe("Jumped forward to: Remove band: 3");
      await expect.poll(() => page.getByTestId("band-handle-3").count()).toBe(0);
      await page.getByTestId("toast").waitFor({ state: "detached", timeout: 2500 });
    });
  });
});

describe("shortcuts", () => {
  it("Ctrl+Z and Ctrl+Shift+Z undo and redo; nothing while a text field has the keyboard", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await nudgeBand3(page);
      await expect.poll(() => page.getByTestId("undo").isDisabled()).toBe(false);

      // A value field open for typing keeps Ctrl+Z for itself.
      await page.getByTestId("dock-freq").click();
      const field = page.locator("input[data-testid=dock-freq]");
      await field.waitFor();
      await page.keyboard.press("Control+z");
      await page.keyboard.press("Backspace");
      expect(await page.getByTestId("toast").count()).toBe(0);
      expect(await page.getByTestId("band-handle-3").count()).toBe(1);
      await page.keyboard.press("Escape");

      await page.keyboard.press("Control+z");
      expect(await page.getByTestId("toast").textContent()).toBe("Undid: Move band 3");
      await page.keyboard.press("Control+Shift+Z");
      expect(await page.getByTestId("toast").textContent()).toBe("Redid: Move band 3");
    });
  });

  it("copies the bands and pastes them back as one entry after they were deleted", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await page.keyboard.press("Control+c");
      await page.keyboard.press("Backspace");
      await expect.poll(() => page.getByTestId("band-handle-3").count()).toBe(0);
      const before = (await session.sent()).length;
      await page.keyboard.press("Control+v");
      await page.getByTestId("band-handle-3").waitFor();
      expect(await page.getByTestId("band-handle-8").count()).toBe(1);
      expect(appliedBand3Gain(invoked(await since(session, before)))).toEqual([6]);
      expect(await historyRows(page)).toEqual(["Undo Native state", "Undo Remove band: 3", "Now Paste bands"]);
    });
  });

  it("F sets the largest window, F again the smallest; not while typing", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const resizes = async (from: number) => invoked(await since(session, from)).filter((c) => c.name === "resizeEditor").map((c) => c.params[0]);
      const before = (await session.sent()).length;
      await page.keyboard.press("f");
      await page.keyboard.press("f");
      expect(await resizes(before)).toEqual([0.85, 0.63]);
      expect(await page.evaluate(() => localStorage.getItem("vornelEQ_editor_size_inst_frame"))).toBe("compact");

      const typing = (await session.sent()).length;
      await page.getByTestId("dock-freq").click();
      await page.locator("input[data-testid=dock-freq]").waitFor();
      await page.keyboard.press("f");
      expect(await resizes(typing)).toEqual([]);
    });
  });

  it("Space bypasses the instance and Space again enables it", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await page.keyboard.press("Space");
      expect(await page.getByTestId("global-bypass").textContent()).toBe("Bypassed");
      await page.keyboard.press("Space");
      expect(await page.getByTestId("global-bypass").textContent()).toBe("Active");
      expect(await historyRows(page)).toEqual(["Undo Native state", "Undo Bypass instance", "Now Enable instance"]);
    });
  });
});

describe("what the window keeps from the shortcuts", () => {
  it("no shortcut fires while a settings page is open over the stage", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await page.getByTestId("settings-button").click();
      await page.getByTestId("settings-midi-control").click();
      await page.locator("[aria-modal=true]").waitFor();
      const before = (await session.sent()).length;
      await page.keyboard.press("Space");
      await page.keyboard.press("f");
      await page.keyboard.press("Delete");
      expect(await page.getByTestId("global-bypass").textContent()).toBe("Active");
      expect(await page.getByTestId("band-handle-3").count()).toBe(1);
      expect(invoked(await since(session, before)).filter((c) => c.name === "resizeEditor")).toEqual([]);
    });
  });

  it("Ctrl+wheel is swallowed so the web view never zooms; a plain wheel is left alone", async () => {
    await withEditor(async ({ page }) => {
      const prevented = (ctrlKey: boolean) =>
        page.getByTestId("bottom-rail").evaluate((el, ctrl) => !el.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, ctrlKey: ctrl, bubbles: true, cancelable: true })), ctrlKey);
      expect(await prevented(true)).toBe(true);
      expect(await prevented(false)).toBe(false);
    });
  });
});

describe("Alt held", () => {
  it("makes the lower panels and the rail transparent and click-through until released", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const dock = (await page.getByTestId("band-dock").boundingBox())!;
      const centre = { x: dock.x + dock.width / 2, y: dock.y + dock.height / 2 };
      const hitsDock = () => page.evaluate(({ x, y }) => !!document.elementFromPoint(x, y)?.closest("[data-testid=band-dock]"), centre);
      const opacity = (id: string) => page.getByTestId(id).evaluate((el) => getComputedStyle(el).opacity);

      // Over the graph, away from the panels.
      await page.mouse.move(dock.x + dock.width / 2, 60);
      expect(await hitsDock()).toBe(true);
      await page.keyboard.down("Alt");
      await expect.poll(() => opacity("lower-panels")).toBe("0");
      expect(await opacity("bottom-rail")).toBe("0");
      expect(await hitsDock()).toBe(false);
      await page.keyboard.up("Alt");
      await expect.poll(() => opacity("lower-panels")).toBe("1");
      expect(await hitsDock()).toBe(true);

      // Leaving the window also brings them back.
      await page.keyboard.down("Alt");
      await expect.poll(() => opacity("lower-panels")).toBe("0");
      await page.evaluate(() => window.dispatchEvent(new Event("blur")));
      await expect.poll(() => opacity("lower-panels")).toBe("1");
      await page.keyboard.up("Alt");
    });
  });
});

describe("the whole editor", () => {
  it.each([
    { width: 770, height: 450 },
    { width: 1078, height: 630 },
    { width: 2310, height: 1350 },
  ])("lays out header, graph, lower panels and rail inside a $width x $height window", async (viewport) => {
    await withEditor(async ({ page }) => {
      const scale = Math.min(viewport.width / 1540, viewport.height / 900);
      const box = async (id: string) => (await page.getByTestId(id).boundingBox())!;
      const stage = await box("eq-stage");
      const rail = await box("bottom-rail");
      const out = await box("global-out");
      const dock = await box("band-dock");
      expect(stage.y).toBeCloseTo(56 * scale, 0);
      expect(rail.height).toBeCloseTo(40 * scale, 0);
      // 108 x 140, wider in the smallest window for its texts at the text floor.
      expect([out.width, out.height].map((v) => Math.round(v / scale))).toEqual([Math.round(lowerPanelWidths(scale).module), 140]);
      // The dock centred on the stage, 34 px above its bottom; the module at its right, clear of it.
      expect(dock.x + dock.width / 2).toBeCloseTo(stage.x + stage.width / 2, 0);
      expect((stage.y + stage.height - (dock.y + dock.height)) / scale).toBeCloseTo(34, 0);
      expect(out.x).toBeGreaterThan(dock.x + dock.width);
      expect(out.x + out.width).toBeLessThanOrEqual(stage.x + stage.width);
      // Every header control fits the header and none overlaps the next.
      const controls = await page.locator(".header > *").evaluateAll((els) => els.map((el) => el.getBoundingClientRect()).map((r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom })));
      for (let i = 0; i < controls.length; i++) {
        expect(controls[i].right).toBeLessThanOrEqual(viewport.width);
        expect(controls[i].bottom).toBeLessThanOrEqual(56 * scale + 0.5);
        if (i > 0) expect(controls[i].left).toBeGreaterThanOrEqual(controls[i - 1].right);
      }
      await page.screenshot({ path: resolve(resultsDir, `editor-${viewport.width}x${viewport.height}.png`) });
    }, viewport);
  });

  it("opens the history menu under its button and the output options above the module, both inside the window", async () => {
    await withEditor(async ({ page }) => {
      await nudgeBand3(page);
      await page.getByTestId("history-menu").click();
      const list = (await page.getByTestId("history-list").boundingBox())!;
      const button = (await page.getByTestId("history-menu").boundingBox())!;
      expect(list.y).toBeGreaterThanOrEqual(button.y + button.height);
      expect(list.x).toBeGreaterThanOrEqual(0);
      await page.screenshot({ path: resolve(resultsDir, "editor-history-menu.png") });
      await page.keyboard.press("Escape");

      await page.getByTestId("output-options").click();
      const options = (await page.getByTestId("output-options-list").boundingBox())!;
      const module = (await page.getByTestId("global-out").boundingBox())!;
      expect(options.y + options.height).toBeLessThanOrEqual(module.y);
      expect(options.x + options.width).toBeLessThanOrEqual(WINDOW.width);
      expect(await page.getByTestId("output-options-list").textContent()).toBe("Output characterPureDefaultColorColorTubeTubedB MeterShownHidden");
      await page.screenshot({ path: resolve(resultsDir, "editor-output-options.png") });

      // Hiding the meter gives its column to the graph.
      await page.getByTestId("output-meter-hidden").click();
      await expect.poll(() => page.getByTestId("output-meter").count()).toBe(0);
    });
  });
});
