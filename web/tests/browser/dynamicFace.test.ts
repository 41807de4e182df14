/**
 * The dynamic face, the range ring and the dynamic presets in the built page, driven with the
 * real mouse and keyboard through the real injected bridge: what reaches the native side, and
 * screenshots of the face and the preset list at the default window size.
 */
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, invoked, sentSince, setParams, type PageSession, type SentEvent } from "./harness";
import { withHydratedPage } from "./fullState";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const WINDOW = { width: 1078, height: 630 };
/** The design canvas is 1540 px wide, so the default window shows it at 0.7. */
const SCALE = 1078 / 1540;

// Band 3 (selected at start) is a plain bell; band 5 is dynamic with no range yet.
const BANDS = {
  3: { freq: 1000, gain: 4, q: 1.2, type: 2, bypass: 0 },
  5: { freq: 4200, gain: 0, q: 2.2, type: 2, bypass: 0, dynamic_enabled: 1, dynamic_threshold: -28, dynamic_range: 0 },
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
  return withHydratedPage(browser, { viewport: WINDOW, bands, instanceId: "inst_dynamic", readyTestId: "inline-editor" }, body);
}

const gestures = (sent: SentEvent[]) => invoked(sent).filter((c) => c.name.endsWith("ParameterGesture")).map((c) => [c.name, ...c.params]);
const historyLabels = (page: Page) => page.evaluate(() => (window as unknown as { __vornelEqEditHistory(): { labels: string[] } }).__vornelEqEditHistory().labels);

async function dragVertically(page: Page, x: number, y: number, screenPx: number, steps = 5): Promise<void> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) await page.mouse.move(x, y + (screenPx * i) / steps);
  await page.mouse.up();
}

describe("dynamic face", () => {
  it("opens on a band without dynamics with Manual, -20 dB, -6 dB, 5 ms, 100 ms; a threshold turn is one gesture and one history step", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      let before = (await session.sent()).length;
      await page.getByTestId("dock-dyn-eq").click();
      await page.getByTestId("dyn-face").waitFor();
      expect(setParams(await sentSince(session, before))).toEqual([
        { paramId: "band3_dynamic_enabled", value: 1 },
        { paramId: "band3_dynamic_auto", value: 0 },
        { paramId: "band3_dynamic_threshold", value: -20 },
        { paramId: "band3_dynamic_range", value: -6 },
        { paramId: "band3_dynamic_attack", value: 5 },
        { paramId: "band3_dynamic_release", value: 100 },
      ]);
      expect(await page.getByTestId("dyn-mode-manual").getAttribute("title")).toBe("Manual uses the visible threshold, attack, and release controls.");
      expect(await page.getByTestId("dyn-mode-smart").getAttribute("title")).toBe("Smart sets threshold and timing from the detector.");
      await page.getByTestId("dyn-face").screenshot({ path: resolve(resultsDir, "dynamic-face.png") });
      await page.screenshot({ path: resolve(resultsDir, "dynamic-face-page.png") });

      // 40 screen px up are 40 / 0.7 layout px; 600 of those move 60 dB x 0.72 x 0.68.
      const historyBefore = await historyLabels(page);
      before = (await session.sent()).length;
      const box = (await page.getByTestId("dyn-knob-threshold").boundingBox())!;
      await dragVertically(page, box.x + box.width / 2, box.y + box.height / 2, -40);
      const expected = -20 + (40 / SCALE / 600) * 60 * 0.72 * 0.68;
      await expect.poll(async () => gestures(await sentSince(session, before))).toEqual([
        ["beginParameterGesture", "band3_dynamic_threshold"],
        ["endParameterGesture", "band3_dynamic_threshold"],
      ]);
      const thresholds = setParams(await sentSince(session, before));
      expect(thresholds.every((p) => p.paramId === "band3_dynamic_threshold")).toBe(true);
      expect(thresholds.at(-1)!.value).toBeCloseTo(expected, 6);
      expect(await historyLabels(page)).toEqual([...historyBefore, "Adjust dynamic band 3"]);
    });
  });

  it("Smart shows the suggested times; turning Atk returns to Manual with the turned value", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await page.getByTestId("dock-dyn-eq").click();
      let before = (await session.sent()).length;
      await page.getByTestId("dyn-mode-smart").click();
      expect(setParams(await sentSince(session, before))).toEqual([{ paramId: "band3_dynamic_auto", value: 1 }]);
      expect(await page.getByTestId("dyn-face").textContent()).toContain("Smart Atk");
      // 1 kHz sits at p = log10(50)/3 of the axis; q 1.2 and a -6 dB range give
      // attack (18 - 16.6 p) x (1 - 0.35 x 0.0875) x (1 - 0.18 / 3) = 7.8356 ms and
      // release (230 - 172 p) x 1.1 = 145.85 ms.
      const attack = page.getByTestId("dyn-knob-attack");
      expect(Number(await attack.getAttribute("aria-valuenow"))).toBeCloseTo(7.8356, 3);
      expect(Number(await page.getByTestId("dyn-knob-release").getAttribute("aria-valuenow"))).toBeCloseTo(145.85, 1);
      await page.getByTestId("dyn-face").screenshot({ path: resolve(resultsDir, "dynamic-face-smart.png") });

      before = (await session.sent()).length;
      await attack.focus();
      await page.keyboard.press("ArrowUp");
      const after = setParams(await sentSince(session, before));
      expect(after.map((p) => p.paramId)).toEqual(["band3_dynamic_auto", "band3_dynamic_attack"]);
      expect(after[0].value).toBe(0);
      // One key step of a logarithmic knob is 1/24 octave up from the shown value.
      expect(after[1].value).toBeCloseTo(7.8356 * Math.pow(2, 1 / 24), 3);
      expect(await page.getByTestId("dyn-face").textContent()).toContain("Atk");
      expect(await page.getByTestId("dyn-face").textContent()).not.toContain("Smart Atk");
    });
  });

  it("closes when another band is selected, and Disable switches dynamics off and closes it", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await page.getByTestId("dock-dyn-eq").click();
      await page.getByTestId("dyn-face").waitFor();
      // A press on band 5's handle centre is a handle press, not a range drag.
      await page.getByTestId("band-handle-5").click();
      await page.getByTestId("dyn-face").waitFor({ state: "detached" });
      expect(await page.getByTestId("dock-band").textContent()).toBe("BAND 05");

      await page.getByTestId("dock-dyn-eq").click();
      await page.getByTestId("dyn-face").waitFor();
      const before = (await session.sent()).length;
      await page.getByTestId("dyn-disable").click();
      await page.getByTestId("dyn-face").waitFor({ state: "detached" });
      expect(setParams(await sentSince(session, before))).toEqual([{ paramId: "band5_dynamic_enabled", value: 0 }]);
      expect(await page.getByTestId("range-ring-5").count()).toBe(0);
    });
  });

  it("closes when its band becomes a cut", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await page.getByTestId("dock-dyn-eq").click();
      await page.getByTestId("dyn-face").waitFor();
      await page.getByTestId("band-handle-3").click({ button: "right" });
      await page.getByTestId("band-menu-tab-shapes").click();
      await page.getByTestId("band-menu-shape-low-cut").click();
      await page.getByTestId("dyn-face").waitFor({ state: "detached" });
      expect(await page.getByTestId("dock-dyn-eq").textContent()).toContain("CUT N/A");
    });
  });
});

describe("sidechain menu", () => {
  it("offers the peers with audio, stores the choice through the bridge, and resets a source that went away", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const peers = (list: unknown[]) => page.evaluate((l) => (window as unknown as { updateRemoteInstances(l: unknown): void }).updateRemoteInstances(l), list);
      await peers([
        { instanceId: "inst_kick", name: "Kick Bus", supportsPeerAudio: true },
        { instanceId: "inst_fl", name: "Bridged", supportsPeerAudio: false },
      ]);
      await page.getByTestId("dock-dyn-eq").click();
      const button = page.getByTestId("dyn-sidechain");
      expect(await button.textContent()).toBe("Sidechain");
      expect(await button.getAttribute("title")).toBe("Detector source for this dynamic band. Self follows the band's own routed signal; peers use another VornelEQ instance when available.");
      await button.click();
      expect(await page.getByTestId("dyn-sidechain-list").locator(".menu-item-label").allTextContents()).toEqual(["Sidechain (Self)", "Kick Bus"]);
      let before = (await session.sent()).length;
      await page.getByTestId("dyn-sidechain-inst-kick").click();
      const sources = async (from: number) => invoked(await sentSince(session, from)).filter((c) => c.name === "setBandSidechainSource").map((c) => c.params);
      expect(await sources(before)).toEqual([[3, "inst_kick"]]);
      expect(await button.textContent()).toBe("Kick Bus");

      await peers([]);
      await expect.poll(() => button.textContent()).toBe("Missing Peer");
      expect(await button.getAttribute("class")).toContain("missing");
      await button.click();
      expect(await page.getByTestId("dyn-sidechain-stale").textContent()).toContain("Stale ID: inst_kick");
      before = (await session.sent()).length;
      await page.getByTestId("dyn-sidechain-reset").click();
      expect(await sources(before)).toEqual([[3, ""]]);
      expect(await button.textContent()).toBe("Sidechain");
    });
  });
});

describe("range ring", () => {
  it("a drag 50 layout px down from range 0 sends -8 dB in one gesture and grows the ring to 55.6 px", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const ring = page.getByTestId("range-ring-5");
      const box = (await ring.boundingBox())!;
      expect(box.width).toBeCloseTo(42 * SCALE, 1);
      const cx = box.x + box.width / 2;
      const cy = box.y + box.height / 2;
      const before = (await session.sent()).length;
      // Pressed 18 layout px below the centre: on the ring, off the handle.
      const startY = cy + 18 * SCALE;
      await page.mouse.move(cx, startY);
      await page.mouse.down();
      for (let i = 1; i <= 5; i++) await page.mouse.move(cx, startY + (50 * SCALE * i) / 5);
      expect(await page.getByTestId("range-label").textContent()).toBe("Dyn: -8.0 dB");
      await page.screenshot({ path: resolve(resultsDir, "range-ring-drag.png") });
      await page.mouse.up();

      await expect.poll(async () => gestures(await sentSince(session, before))).toEqual([
        ["beginParameterGesture", "band5_dynamic_range"],
        ["endParameterGesture", "band5_dynamic_range"],
      ]);
      const ranges = setParams(await sentSince(session, before));
      expect(ranges.every((p) => p.paramId === "band5_dynamic_range")).toBe(true);
      expect(ranges.at(-1)!.value).toBeCloseTo(-8, 6);
      await expect.poll(async () => (await ring.boundingBox())!.width).toBeCloseTo(55.6 * SCALE, 1);
      expect(await page.getByTestId("range-label").count()).toBe(0);
      expect(await historyLabels(page)).toContain("Adjust dynamic band 5");
    });
  });
});

describe("dynamic presets", () => {
  it("the search finds by name, hint or category and says when nothing matches", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await page.getByTestId("dock-dyn-eq").click();
      await page.getByTestId("dyn-presets").click();
      const list = page.getByTestId("dyn-preset-list");
      await list.waitFor();
      expect(await page.getByTestId("dyn-preset-search").getAttribute("placeholder")).toBe("Search...");
      expect(await list.locator(".dyn-preset").count()).toBe(32);
      await page.screenshot({ path: resolve(resultsDir, "dynamic-presets.png") });
      await page.keyboard.type("808");
      expect(await list.locator(".dyn-preset-name").allTextContents()).toEqual(["808 Slide Lift", "808 Sub Anchor"]);
      const row = page.getByTestId("dyn-preset-808-slide-lift");
      expect(await row.textContent()).toContain("drum");
      expect(await row.textContent()).toContain("Lift");
      await page.getByTestId("dyn-preset-search").fill("zzz");
      expect(await page.getByTestId("dyn-preset-empty").textContent()).toBe("No presets found");
      await page.getByTestId("dyn-preset-search").fill("vocal control");
      expect(await list.locator(".dyn-tag").allTextContents()).toEqual(["Lift", "4x"]);
    });
  });

  it("a four-band chain into an instance with two free slots creates two and reports the rest skipped", async () => {
    const ten: Record<number, Record<string, number>> = {};
    for (let n = 1; n <= 10; n++) ten[n] = { freq: 60 * n, gain: 1, q: 1, type: 2, bypass: 0 };
    await withEditor(async (session) => {
      const { page } = session;
      await page.getByTestId("dock-dyn-eq").click();
      await page.getByTestId("dyn-presets").click();
      await page.keyboard.type("modern vocal");
      const before = (await session.sent()).length;
      await page.getByTestId("dyn-preset-modern-vocal-control").click();
      expect(await page.getByTestId("toast").textContent()).toBe("Created 2 of 4 bands (2 skipped, slots full).");
      const sent = setParams(await sentSince(session, before));
      const of = (band: number) => Object.fromEntries(sent.filter((p) => p.paramId.startsWith(`band${band}_`)).map((p) => [p.paramId.slice(`band${band}_`.length), p.value]));
      expect(of(11)).toMatchObject({ freq: 140, q: 1.4, gain: 0, type: 2, bypass: 0, dynamic_enabled: 1, dynamic_auto: 0, dynamic_threshold: -18, dynamic_range: -4, dynamic_attack: 1, dynamic_release: 80 });
      expect(of(12)).toMatchObject({ freq: 350, q: 1.2, gain: 0, dynamic_threshold: -16, dynamic_range: -3, dynamic_attack: 8, dynamic_release: 100 });
      expect(sent.filter((p) => !/^band1[12]_/.test(p.paramId))).toEqual([]);
      expect((await historyLabels(page)).at(-1)).toBe("Preset: 2 bands");
      expect(await page.getByTestId("dock-band").count()).toBe(0);
      expect(await page.getByTestId("dyn-face").getAttribute("data-band-id")).toBe("11");
      await page.screenshot({ path: resolve(resultsDir, "dynamic-chain-applied.png") });
    }, ten);
  });
});
