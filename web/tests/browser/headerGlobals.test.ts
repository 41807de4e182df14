/**
 * The header's gain scale and polarity pills in the built page, driven with the real mouse and
 * keyboard through the real injected bridge: what each interaction writes, the gestures around
 * it, the history entries, undo and redo, and what the native side reports. A screenshot of the
 * header lands in web/test-results.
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

const BANDS = { 3: { freq: 1000, gain: 6, q: 1.2, type: 2, bypass: 0 } };

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(resultsDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

function withEditor<T>(body: (session: PageSession) => Promise<T>): Promise<T> {
  return withHydratedPage(browser, { viewport: WINDOW, bands: BANDS, instanceId: "inst_header", readyTestId: "band-handle-3" }, body);
}

const historyLabels = (page: Page) => page.evaluate(() => (window as unknown as { __vornelEqEditHistory(): { labels: string[] } }).__vornelEqEditHistory().labels);

/** The values written to one parameter. */
const writes = (sent: SentEvent[], id: string) => setParams(sent).filter((p) => p.paramId === id).map((p) => p.value);
/** The gestures on one parameter, as "begin" and "end". */
const gestures = (sent: SentEvent[], id: string) =>
  invoked(sent)
    .filter((c) => c.name.endsWith("ParameterGesture") && c.params[0] === id)
    .map((c) => (c.name === "beginParameterGesture" ? "begin" : "end"));
/** The gain scale each whole-instance apply carried. */
const appliedScales = (sent: SentEvent[]) =>
  invoked(sent)
    .filter((c) => c.name === "applyLocalInstanceState")
    .map((c) => (c.params[2] as { parameters: Record<string, number> }).parameters.gain_scale);

const scaleText = (page: Page) => page.getByTestId("gain-scale-value").textContent();
const phaseText = (page: Page) => page.getByTestId("phase").textContent();

/** Waits for the value to show and every gesture on `id` since `from` to be closed. */
async function settled(session: PageSession, from: number, id: string, count: number): Promise<SentEvent[]> {
  await expect.poll(async () => gestures(await sentSince(session, from), id)).toEqual(Array.from({ length: count }, () => ["begin", "end"]).flat());
  return sentSince(session, from);
}

/** Opens the text input with a click, types, and ends with `key`. */
async function typeScale(page: Page, text: string, key: "Enter" | "Escape"): Promise<void> {
  await page.getByTestId("gain-scale").click();
  const input = page.getByTestId("gain-scale-input");
  await input.waitFor();
  await page.keyboard.type(text);
  await page.keyboard.press(key);
  await input.waitFor({ state: "detached" });
}

describe("gain scale", () => {
  it("a vertical drag is one gesture and one entry, and leaves no text input behind", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      expect(await scaleText(page)).toBe("100%");
      expect(await page.getByTestId("gain-scale").getAttribute("title")).toBe("Gain scale: drag, wheel or type; double-click for 100 %");
      const box = (await page.getByTestId("gain-scale").boundingBox())!;
      const [cx, cy] = [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
      const before = (await session.sent()).length;
      await page.mouse.move(cx, cy);
      await page.mouse.down();
      for (let i = 1; i <= 5; i++) await page.mouse.move(cx, cy - 10 * i);
      await page.mouse.up();

      // 50 screen px are 50 / 0.7 layout px; 600 of those move the 200 % range x 0.72.
      const expected = Math.round(100 + (50 / SCALE / 600) * 200 * 0.72);
      const sent = await settled(session, before, "gain_scale", 1);
      const values = writes(sent, "gain_scale");
      expect(values.length).toBeGreaterThan(1);
      expect(values.at(-1)).toBe(expected);
      expect(values.every((v) => Number.isInteger(v))).toBe(true);
      expect(await scaleText(page)).toBe(`${expected}%`);
      expect(await page.getByTestId("gain-scale-input").count()).toBe(0);
      expect(await historyLabels(page)).toEqual(["Native state", "Adjust gain scale"]);
    });
  });

  it("a run of wheel notches is one gesture; arrow keys held are one more", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      let before = (await session.sent()).length;
      await page.getByTestId("gain-scale").hover();
      await page.mouse.wheel(0, -120);
      await page.mouse.wheel(0, -120);
      await page.mouse.wheel(0, 120);
      let sent = await settled(session, before, "gain_scale", 1);
      // 5 % of the range per notch.
      expect(writes(sent, "gain_scale")).toEqual([110, 120, 110]);
      expect(await scaleText(page)).toBe("110%");

      before = (await session.sent()).length;
      await page.getByTestId("gain-scale").focus();
      await page.keyboard.down("ArrowUp");
      await page.keyboard.down("ArrowUp");
      await page.keyboard.up("ArrowUp");
      sent = await settled(session, before, "gain_scale", 1);
      expect(writes(sent, "gain_scale")).toEqual([112, 114]);
      expect(await page.getByTestId("gain-scale").getAttribute("aria-valuenow")).toBe("114");
      expect(await historyLabels(page)).toEqual(["Native state", "Adjust gain scale", "Adjust gain scale"]);
    });
  });

  it("typed values commit on Enter, clamped; Escape and junk write nothing; Enter on the focused pill opens the input", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      let before = (await session.sent()).length;
      await page.getByTestId("gain-scale").click();
      expect(await page.getByTestId("gain-scale-input").inputValue()).toBe("100");
      // The text is selected, so typing replaces it.
      await page.keyboard.type("150%");
      await page.keyboard.press("Enter");
      await page.getByTestId("gain-scale-input").waitFor({ state: "detached" });
      let sent = await settled(session, before, "gain_scale", 1);
      expect(writes(sent, "gain_scale")).toEqual([150]);
      expect(await scaleText(page)).toBe("150%");

      before = (await session.sent()).length;
      await typeScale(page, "75", "Escape");
      await typeScale(page, "abc", "Enter");
      await typeScale(page, "150", "Enter");
      await page.waitForTimeout(100);
      expect(setParams(await sentSince(session, before))).toEqual([]);
      expect(await scaleText(page)).toBe("150%");

      before = (await session.sent()).length;
      await typeScale(page, "250", "Enter");
      await page.getByTestId("gain-scale").focus();
      await page.keyboard.press("Enter");
      await page.getByTestId("gain-scale-input").waitFor();
      await page.keyboard.type("87.5");
      await page.keyboard.press("Enter");
      await page.getByTestId("gain-scale-input").waitFor({ state: "detached" });
      sent = await settled(session, before, "gain_scale", 2);
      expect(writes(sent, "gain_scale")).toEqual([200, 87.5]);
      expect(await scaleText(page)).toBe("87.5%");
      expect(await historyLabels(page)).toEqual(["Native state", "Adjust gain scale", "Adjust gain scale", "Adjust gain scale"]);
    });
  });

  it("double-click and Alt-click go back to 100 %, the hydrated value included", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await typeScale(page, "150", "Enter");
      let before = (await session.sent()).length;
      await page.getByTestId("gain-scale").dblclick();
      let sent = await settled(session, before, "gain_scale", 1);
      expect(writes(sent, "gain_scale")).toEqual([100]);
      expect(await scaleText(page)).toBe("100%");
      // The first click of the double-click opened the input; the second took it back.
      expect(await page.getByTestId("gain-scale-input").count()).toBe(0);

      await typeScale(page, "40", "Enter");
      before = (await session.sent()).length;
      await page.keyboard.down("Alt");
      await page.getByTestId("gain-scale").click();
      await page.keyboard.up("Alt");
      sent = await settled(session, before, "gain_scale", 1);
      expect(writes(sent, "gain_scale")).toEqual([100]);
      expect(await page.getByTestId("gain-scale-input").count()).toBe(0);
      expect(await historyLabels(page)).toEqual(["Native state", "Adjust gain scale", "Adjust gain scale", "Adjust gain scale", "Adjust gain scale"]);
    });
  });
});

describe("polarity", () => {
  it("each click flips it in one gesture and one entry", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const phase = page.getByTestId("phase");
      expect(await phaseText(page)).toBe("Phase Normal");
      expect(await phase.getAttribute("title")).toBe("Output polarity");
      const before = (await session.sent()).length;
      await phase.click();
      expect(await phaseText(page)).toBe("Phase Inverted");
      expect(await phase.getAttribute("aria-pressed")).toBe("true");
      await page.screenshot({ path: resolve(resultsDir, "header-globals.png"), clip: { x: 0, y: 0, width: WINDOW.width, height: 60 } });
      await phase.click();
      expect(await phaseText(page)).toBe("Phase Normal");
      const sent = await settled(session, before, "global_phase_invert", 2);
      expect(writes(sent, "global_phase_invert")).toEqual([1, 0]);
      expect(await historyLabels(page)).toEqual(["Native state", "Invert phase", "Normal phase"]);
    });
  });
});

describe("undo, redo and the native side", () => {
  it("Ctrl+Z and Ctrl+Shift+Z restore both and send them again", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await typeScale(page, "150", "Enter");
      await page.getByTestId("phase").click();
      expect(await historyLabels(page)).toEqual(["Native state", "Adjust gain scale", "Invert phase"]);

      const step = async (keys: string, toast: string, scale: string, phase: string, applied: number[], phaseWrites: number[]) => {
        const before = (await session.sent()).length;
        await page.keyboard.press(keys);
        expect(await page.getByTestId("toast").textContent()).toBe(toast);
        expect(await scaleText(page)).toBe(scale);
        expect(await phaseText(page)).toBe(phase);
        const sent = await sentSince(session, before);
        expect(appliedScales(sent)).toEqual(applied);
        expect(writes(sent, "global_phase_invert")).toEqual(phaseWrites);
      };
      await step("Control+z", "Undid: Invert phase", "150%", "Phase Normal", [150], [0]);
      await step("Control+z", "Undid: Adjust gain scale", "100%", "Phase Normal", [100], []);
      await step("Control+Shift+Z", "Redid: Adjust gain scale", "150%", "Phase Normal", [150], []);
      await step("Control+Shift+Z", "Redid: Invert phase", "150%", "Phase Inverted", [150], [1]);
    });
  });

  it("shows what the native side reports, and writes nothing back", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      const before = (await session.sent()).length;
      await session.raise("parameterBatchUpdate", { gain_scale: 80, global_phase_invert: 1 });
      await expect.poll(() => scaleText(page)).toBe("80%");
      expect(await phaseText(page)).toBe("Phase Inverted");
      await session.raise("parameterBatchUpdate", { gain_scale: 123.4, global_phase_invert: 0 });
      await expect.poll(() => scaleText(page)).toBe("123.4%");
      expect(await phaseText(page)).toBe("Phase Normal");
      expect(setParams(await sentSince(session, before))).toEqual([]);
    });
  });
});

describe("while a peer is the current instance", () => {
  const PEER = "vornelEQ_peer_drums_0042";
  const peer = { instanceId: PEER, previewRevision: 1, trackName: "Drums Bus", trackNameIsFallback: false, fallbackInstanceToken: "", persistentInstanceId: `p-${PEER}`, color: "#F59E0B", bypassed: false, outputGain: 0, gainScale: 60, characterMode: 0, activeSlot: 0, activeInstance: 0, instanceCount: 1, isGlobalSolo: false, isVornelMonitor: false, sidechainSources: {}, bands: [] };

  it("both pills show as the peer's editor's, disabled, and write nothing", async () => {
    await withEditor(async (session) => {
      const { page } = session;
      await session.raise("updateRemoteInstances", { instances: [peer] });
      await page.getByTestId(`instance-remote_${PEER}`).click();
      await expect.poll(() => scaleText(page)).toBe("60%");
      const scale = page.getByTestId("gain-scale");
      expect(await scale.getAttribute("aria-disabled")).toBe("true");
      expect(await scale.getAttribute("title")).toBe("Gain scale of the instance shown: change it in that instance's own editor");
      expect(await phaseText(page)).toBe("Phase —");
      expect(await page.getByTestId("phase").isDisabled()).toBe(true);
      expect(await page.getByTestId("phase").getAttribute("title")).toBe("Output polarity: change it in that instance's own editor");

      const before = (await session.sent()).length;
      await scale.hover();
      await page.mouse.wheel(0, -120);
      // Forced: the pills say they are disabled, and a user may click them all the same.
      await scale.click({ force: true });
      await scale.dblclick({ force: true });
      await page.getByTestId("phase").click({ force: true });
      await page.waitForTimeout(500);
      const sent = await sentSince(session, before);
      expect(await page.getByTestId("gain-scale-input").count()).toBe(0);
      expect(sent.filter((e) => /SetParameter|SetRemoteParameter/.test(e.eventId))).toEqual([]);
      expect(invoked(sent).filter((c) => c.name.includes("Gesture"))).toEqual([]);
    });
  });
});
