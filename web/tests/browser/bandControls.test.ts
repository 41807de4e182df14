/**
 * The band controls in the built page, driven with the real mouse and keyboard through the real
 * injected bridge: what each interaction sends to the native side, and screenshots of the pill,
 * the context menu and the dock at the default window size.
 */
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, invoked, sentSince, setParams, type PageSession } from "./harness";
import { slotFreq, SUFFIXES, withHydratedPage } from "./fullState";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const WINDOW = { width: 1078, height: 630 };
/** The design canvas is 1540 px wide, so the default window shows it at 0.7. */
const SCALE = 1078 / 1540;

// Band 3 is selected when the page starts.
const BANDS = {
  2: { freq: 120, gain: 4.5, q: 0.9, type: 1, bypass: 0 },
  3: { freq: 1000, gain: 6, q: 1.2, type: 2, bypass: 0 },
  7: { freq: 40, type: 0, slope: 3, bypass: 0 },
  9: { freq: 6000, gain: -4, q: 2, type: 2, bypass: 0, routing: 3 },
};

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(resultsDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

function withEditor<T>(body: (session: PageSession) => Promise<T>, bands: Record<number, Record<string, number>> = BANDS): Promise<T> {
  return withHydratedPage(browser, { viewport: WINDOW, bands, instanceId: "inst_controls", readyTestId: "inline-editor" }, body);
}



const historyLabels = (page: Page) => page.evaluate(() => (window as unknown as { __vornelEqEditHistory(): { labels: string[] } }).__vornelEqEditHistory().labels);

/** Opens band 3's context menu with a right-click on the pill's band badge. */
async function openBandMenu(page: Page): Promise<void> {
  await page.getByTestId("inline-id").click({ button: "right" });
  await page.getByTestId("band-context-menu").waitFor();
}

/** A list's entries in the order shown: the shape each one picks (its test id's end) and its text. */
async function entries(page: Page, selector: string, prefix: string): Promise<{ shape: string; label: string; caption: string }[]> {
  return page.locator(selector).evaluateAll(
    (els, prefix) =>
      els.map((el) => ({
        shape: (el.getAttribute("data-testid") ?? "").slice(prefix.length),
        label: el.querySelector(".menu-item-label, .row-label")?.textContent ?? "",
        caption: el.querySelector(".row-value")?.textContent ?? "",
      })),
    prefix,
  );
}

describe("the band type lists", () => {
  it("show one order in the dock, the inline editor and the context menu's Shapes", async () => {
    await withEditor(async ({ page }) => {
      const order = ["peak", "low-cut", "low-shelf", "high-shelf", "hi-cut"];
      const menuLabels = ["Bell", "Low Cut", "Low Shelf", "High Shelf", "Hi Cut"];

      await page.getByTestId("dock-type").click();
      const dock = await entries(page, "[data-testid=dock-type-list] [role=menuitemradio]", "dock-type-option-");
      await page.getByTestId("dock-type").click();
      await page.getByTestId("dock-type-list").waitFor({ state: "detached" });

      await page.getByTestId("inline-type").click();
      const inline = await entries(page, "[data-testid=inline-type-list] [role=menuitemradio]", "inline-type-option-");
      await page.getByTestId("inline-type").click();
      await page.getByTestId("inline-type-list").waitFor({ state: "detached" });

      await openBandMenu(page);
      await page.getByTestId("band-menu-tab-shapes").click();
      const shapes = await entries(page, "[data-testid=band-context-menu] [role=menuitemradio]", "band-menu-shape-");

      expect(dock.map((e) => e.shape)).toEqual(order);
      expect(inline.map((e) => e.shape)).toEqual(order);
      expect(shapes.map((e) => e.shape)).toEqual(order);
      expect(dock.map((e) => e.label)).toEqual(menuLabels);
      expect(inline.map((e) => e.label)).toEqual(menuLabels);
      // The Shapes rows keep their record names and captions.
      expect(shapes.map((e) => [e.label, e.caption])).toEqual([
        ["Peak", "Bell curve"],
        ["Low Cut", "High pass"],
        ["Low Shelf", "Low shelf"],
        ["High Shelf", "High shelf"],
        ["Hi Cut", "Low pass"],
      ]);
    });
  });
});

describe("inline editor fields", () => {
  it("typing 2.5k and Enter writes 2500 Hz inside one gesture and records one history step", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const before = (await session.sent()).length;
      const historyBefore = await historyLabels(page);
      await page.getByTestId("inline-freq").click();
      const input = page.locator("input[data-testid=inline-freq]");
      expect(await input.inputValue()).toBe("1k");
      // The text is selected, so typing replaces it.
      await page.keyboard.type("2.5k");
      await page.keyboard.press("Enter");
      await expect.poll(async () => setParams(await sentSince(session, before))).toEqual([{ paramId: "band3_freq", value: 2500 }]);

      const calls = invoked(await sentSince(session, before)).filter((c) => c.name.endsWith("ParameterGesture"));
      expect(calls).toEqual([
        { name: "beginParameterGesture", params: ["band3_freq"], resultId: -1 },
        { name: "endParameterGesture", params: ["band3_freq"], resultId: -1 },
      ]);
      expect(await page.getByTestId("inline-freq").textContent()).toBe("2.50 kHz");
      expect(await page.getByTestId("dock-freq").textContent()).toBe("2.50 kHz");
      expect(await historyLabels(page)).toEqual([...historyBefore, "Move band 3"]);
    });
  });

  it("Escape, junk and an unchanged value send nothing", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const before = (await session.sent()).length;
      for (const [text, key] of [
        ["5k", "Escape"],
        ["abc", "Enter"],
        ["1000hz", "Enter"],
      ]) {
        await page.getByTestId("inline-freq").click();
        await page.keyboard.type(text);
        await page.keyboard.press(key);
        await page.locator("button[data-testid=inline-freq]").waitFor();
      }
      await page.waitForTimeout(100);
      const after = await sentSince(session, before);
      expect(setParams(after)).toEqual([]);
      expect(invoked(after).filter((c) => c.name.endsWith("ParameterGesture"))).toEqual([]);
      expect(await page.getByTestId("inline-freq").textContent()).toBe("1.00 kHz");
    });
  });

  it("the wheel over the gain field steps 0.1 dB, 1 dB with Alt", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const before = (await session.sent()).length;
      await page.getByTestId("inline-gain").hover();
      await page.mouse.wheel(0, -120);
      await page.mouse.wheel(0, -120);
      await page.keyboard.down("Alt");
      await page.mouse.wheel(0, 120);
      await page.keyboard.up("Alt");
      await expect.poll(async () => setParams(await sentSince(session, before)).map((p) => p.value)).toEqual([6.1, 6.2, 5.2]);
      // One run of notches is one gesture, ended once the wheel rests.
      await expect.poll(async () => invoked(await sentSince(session, before)).filter((c) => c.name.endsWith("ParameterGesture")).map((c) => c.name)).toEqual(["beginParameterGesture", "endParameterGesture"]);
    });
  });
});

describe("band context menu", () => {
  it("choosing Low Shelf under Shapes sends the type and closes the menu", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await openBandMenu(page);
      expect(await page.getByTestId("inline-editor").count()).toBe(0);
      expect(await page.getByTestId("band-menu-tab-slopes").isDisabled()).toBe(true);
      expect(await page.getByTestId("band-menu-tab-slopes").textContent()).toBe("Slopes · Cuts only");
      const before = (await session.sent()).length;
      await page.getByTestId("band-menu-tab-shapes").click();
      await page.getByTestId("band-menu-shape-low-shelf").click();
      await page.getByTestId("band-context-menu").waitFor({ state: "detached" });
      expect(setParams(await sentSince(session, before))).toEqual([{ paramId: "band3_type", value: 1 }]);
      expect(await historyLabels(page)).toContain("Change band 3 type");
      await page.getByTestId("inline-editor").waitFor();
      expect(await page.getByTestId("inline-type").textContent()).toBe("Low Shelf");
    });
  });

  it("arrow keys walk its rows and Enter picks one", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await openBandMenu(page);
      const before = (await session.sent()).length;
      // From the menu itself: Actions tab, Shapes tab, then Bypass.
      for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
      expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.testid)).toBe("band-menu-bypass");
      await page.keyboard.press("Enter");
      await page.getByTestId("band-context-menu").waitFor({ state: "detached" });
      expect(setParams(await sentSince(session, before))).toEqual([{ paramId: "band3_bypass", value: 1 }]);
      expect(await page.getByTestId("inline-bypass").getAttribute("aria-pressed")).toBe("true");
    });
  });

  it("Escape closes it without sending anything", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await openBandMenu(page);
      const before = (await session.sent()).length;
      await page.keyboard.press("Escape");
      await page.getByTestId("band-context-menu").waitFor({ state: "detached" });
      expect(setParams(await sentSince(session, before))).toEqual([]);
    });
  });

  it("a click outside closes it", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await openBandMenu(page);
      await page.getByTestId("title").click();
      await page.getByTestId("band-context-menu").waitFor({ state: "detached" });
    });
  });

  it("delete asks once more, then parks the band and records the removal", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await openBandMenu(page);
      const before = (await session.sent()).length;
      const del = page.getByTestId("band-menu-delete");
      expect(await del.textContent()).toBe("DeleteConfirm");
      await del.click();
      expect(await del.textContent()).toBe("DeleteClick to confirm");
      expect(setParams(await sentSince(session, before))).toEqual([]);
      await del.click();
      await page.getByTestId("band-context-menu").waitFor({ state: "detached" });

      const parked = [slotFreq(3), 0, 0.707, 2, 1, 1, 0, 0, 0, 0, -24, 0, 5, 100];
      const written = new Map(setParams(await sentSince(session, before)).map((p) => [p.paramId, p.value]));
      expect(Object.fromEntries(SUFFIXES.map((s) => [`band3${s}`, written.get(`band3${s}`)]))).toEqual(Object.fromEntries(SUFFIXES.map((s, i) => [`band3${s}`, parked[i]])));
      expect((await historyLabels(page)).at(-1)).toBe("Remove band: 3");
      expect(await page.getByTestId("inline-editor").count()).toBe(0);
      expect(await page.getByTestId("band-dock").textContent()).toContain("No Band Selected");
    });
  });

  it("routing the band to Mid sends it and points the analyser's ghost at Mid", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await openBandMenu(page);
      const before = (await session.sent()).length;
      await page.getByTestId("band-menu-routing").click();
      await page.getByTestId("band-menu-route-mid").click();
      await page.getByTestId("band-context-menu").waitFor({ state: "detached" });
      const after = await sentSince(session, before);
      expect(setParams(after)).toEqual([{ paramId: "band3_routing", value: 1 }]);
      await expect.poll(async () => invoked(await sentSince(session, before)).filter((c) => c.name === "setGhostAnalyzerRouting").map((c) => c.params)).toEqual([[1]]);
    });
  });

  it("Dynamic EQ switches dynamic on with the band's settings", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await openBandMenu(page);
      expect(await page.getByTestId("band-menu-dynamic").textContent()).toBe("Dynamic EQManual");
      const before = (await session.sent()).length;
      await page.getByTestId("band-menu-dynamic").click();
      await page.getByTestId("band-context-menu").waitFor({ state: "detached" });
      expect(setParams(await sentSince(session, before))).toEqual([
        { paramId: "band3_dynamic_enabled", value: 1 },
        { paramId: "band3_dynamic_threshold", value: -24 },
        { paramId: "band3_dynamic_range", value: 0 },
        { paramId: "band3_dynamic_attack", value: 5 },
        { paramId: "band3_dynamic_release", value: 100 },
      ]);
      expect(await page.getByTestId("dock-dyn-eq").textContent()).toContain("ACTIVE");
    });
  });
});

describe("dock", () => {
  it("a knob drag is one gesture, and the last value sent is where the drag ended", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const knob = page.getByTestId("dock-knob-gain");
      const box = (await knob.boundingBox())!;
      const before = (await session.sent()).length;
      // From a whole screen pixel: the browser keeps pointer positions to a fraction of a pixel,
      // so moves between fractional positions are not exactly 10 px apart.
      const [cx, cy] = [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
      await page.mouse.move(cx, cy);
      await page.mouse.down();
      for (let i = 1; i <= 5; i++) await page.mouse.move(cx, cy - 10 * i);
      await page.mouse.up();

      // 50 screen px are 50 / 0.7 layout px; 600 of those move 60 dB x 0.72 x 0.68.
      const expected = 6 + (50 / SCALE / 600) * 60 * 0.72 * 0.68;
      await expect.poll(async () => invoked(await sentSince(session, before)).filter((c) => c.name.endsWith("ParameterGesture"))).toEqual([
        { name: "beginParameterGesture", params: ["band3_gain"], resultId: -1 },
        { name: "endParameterGesture", params: ["band3_gain"], resultId: -1 },
      ]);
      const gains = setParams(await sentSince(session, before)).filter((p) => p.paramId === "band3_gain");
      expect(gains.length).toBeGreaterThan(0);
      expect(gains.length).toBeLessThanOrEqual(5);
      expect(gains.at(-1)!.value).toBeCloseTo(expected, 6);
      expect(await page.getByTestId("dock-gain").textContent()).toBe(`+${expected.toFixed(1)} dB`);
    });
  });

  it("held arrow keys are one gesture; End, double-click and Alt-click reach the ends and defaults", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const gain = page.getByTestId("dock-knob-gain");
      await gain.focus();
      let before = (await session.sent()).length;
      // Two presses while the key is held: 1 % of the 60 dB range each.
      await page.keyboard.down("ArrowUp");
      await page.keyboard.down("ArrowUp");
      await page.keyboard.up("ArrowUp");
      await page.keyboard.press("End");
      let after = await sentSince(session, before);
      expect(setParams(after).map((p) => [p.paramId, Number(p.value.toFixed(9))])).toEqual([
        ["band3_gain", 6.6],
        ["band3_gain", 7.2],
        ["band3_gain", 30],
      ]);
      expect(invoked(after).filter((c) => c.name.endsWith("ParameterGesture")).map((c) => c.name)).toEqual(["beginParameterGesture", "endParameterGesture", "beginParameterGesture", "endParameterGesture"]);
      expect(await gain.getAttribute("aria-valuenow")).toBe("30");

      before = (await session.sent()).length;
      await page.getByTestId("dock-knob-freq").dblclick();
      await page.keyboard.down("Alt");
      await page.getByTestId("dock-knob-width").click();
      await page.keyboard.up("Alt");
      after = await sentSince(session, before);
      expect(setParams(after)).toEqual([
        { paramId: "band3_freq", value: 20 },
        { paramId: "band3_q", value: 0.025 },
      ]);
      expect(await page.getByTestId("dock-freq").textContent()).toBe("20.0 Hz");
      expect(await page.getByTestId("dock-q").textContent()).toBe("0.03 Q");
    });
  });

  it("the close button deselects, and the Dyn EQ button follows the band", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const dyn = page.getByTestId("dock-dyn-eq");
      expect(await dyn.textContent()).toContain("OPEN");
      expect(await dyn.getAttribute("title")).toBe("Open Dynamic EQ controls");
      expect(await page.getByTestId("dock-band").textContent()).toBe("BAND 03");
      await page.getByTestId("dock-close").click();
      expect(await page.getByTestId("band-dock").textContent()).toContain("No Band Selected");
      expect(await dyn.textContent()).toContain("SELECT");
      expect(await dyn.getAttribute("title")).toBe("Select a band to use Dynamic EQ");
      expect(await page.getByTestId("inline-editor").count()).toBe(0);
    });
  });
});

describe("band solo", () => {
  it("solos the band, and the mode menu switches the page to Context", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const before = (await session.sent()).length;
      await page.getByTestId("inline-solo").click();
      expect(await page.getByTestId("inline-solo").textContent()).toBe("ISO");
      await page.getByTestId("inline-solo-mode").click();
      await page.getByTestId("inline-solo-mode-option-context").click();
      expect(await page.getByTestId("inline-solo").textContent()).toBe("CTX");
      const after = await sentSince(session, before);
      expect(setParams(after)).toEqual([{ paramId: "band3_solo", value: 1 }]);
      expect(invoked(after).filter((c) => c.name === "setBandSoloMode").map((c) => c.params)).toEqual([[1]]);
    });
  });
});

describe("the pill's size", () => {
  // Its placement keeps its centre 312 px (122 px collapsed) from the stage edges, so it must
  // never be wider than twice that, whatever the longest texts it shows.
  it.each([
    ["a high shelf with the widest values", { freq: 19999, gain: -29.99, q: 9.999, type: 3, bypass: 0 }],
    ["a bell with the widest boost", { freq: 19999, gain: 29.99, q: 9.999, type: 2, bypass: 0 }],
    ["a wall cut", { freq: 15000, type: 4, slope: 4, bypass: 0 }],
    ["a 96 dB/oct low cut", { freq: 20, type: 0, slope: 3, bypass: 0 }],
  ])("%s fits, expanded and collapsed, with no clipped text", async (_name, band) => {
    await withEditor(
      async (session) => {
        const { page } = session;
        const measure = () =>
          page.evaluate(() => {
            const pill = document.querySelector<HTMLElement>("[data-testid=inline-editor]")!;
            const clipped = Array.from(pill.querySelectorAll<HTMLElement>("button, span"))
              .filter((el) => el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0)
              .map((el) => el.dataset.testid ?? el.className);
            return { width: pill.offsetWidth, clipped };
          });
        const open = await measure();
        expect(open.width).toBeLessThanOrEqual(624);
        expect(open.clipped).toEqual([]);
        await page.getByTestId("inline-collapse").click();
        const collapsed = await measure();
        expect(collapsed.width).toBeLessThanOrEqual(244);
        expect(collapsed.clipped).toEqual([]);
      },
      { 3: band },
    );
  });
});

describe("screenshots at the default window", () => {
  it("inline editor, context menu and dock", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await page.waitForTimeout(200);
      await page.screenshot({ path: resolve(resultsDir, "inline-editor.png") });
      await page.getByTestId("band-dock").screenshot({ path: resolve(resultsDir, "dock.png") });
      await openBandMenu(page);
      await page.screenshot({ path: resolve(resultsDir, "context-menu.png") });
      // Every text of the floating controls fits its box.
      const clipped = await page.evaluate(() =>
        Array.from(document.querySelectorAll<HTMLElement>(".band-menu button, .band-dock button, .band-dock span"))
          .filter((el) => el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0)
          .map((el) => el.dataset.testid ?? el.className),
      );
      expect(clipped).toEqual([]);
    });
  });
});
