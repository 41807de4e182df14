/**
 * The MIDI Learn page in the built page with the real injected bridge: opened from the header's
 * settings menu with real clicks, native calls read from what the page sends, native answers
 * and learn-state events raised the way the editor raises them.
 */
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, openPage, type OpenPageOptions, type PageSession } from "./harness";
import { bridgeUserScript } from "./fullState";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const WINDOW = { width: 1078, height: 630 };

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

async function withPage(options: OpenPageOptions, body: (session: PageSession) => Promise<void>): Promise<void> {
  const session = await openPage(browser, { viewport: WINDOW, initScripts: [bridgeUserScript("inst_midi", "rt_midi")], ...options });
  try {
    await body(session);
  } finally {
    await session.close();
  }
}

interface Invoke {
  name: string;
  params: unknown[];
  resultId: number;
}

/** The native calls the page made, in order, optionally only those of one name. */
async function invokes(session: PageSession, name?: string): Promise<Invoke[]> {
  return (await session.sent())
    .filter((e) => e.eventId === "__juce__invoke")
    .map((e) => e.payload as Invoke)
    .filter((p) => name === undefined || p.name === name);
}

const MIDI_CALLS = ["startMidiLearn", "stopMidiLearn", "getMidiMappings", "clearMidiMapping"];
const midiCalls = async (session: PageSession) => (await invokes(session)).filter((p) => MIDI_CALLS.includes(p.name)).map((p) => [p.name, ...p.params]);

async function openMidiPage(session: PageSession): Promise<void> {
  const { page } = session;
  await page.getByTestId("settings-button").click();
  await page.getByTestId("settings-midi-control").click();
  await page.getByTestId("midi-learn-page").waitFor();
}

const notice = (session: PageSession) => session.page.getByTestId("midi-learn-notice").textContent();

/** Answers the page's one outstanding getMidiMappings call as the editor would. */
async function answerMappings(session: PageSession, result: unknown): Promise<void> {
  await expect.poll(async () => (await invokes(session, "getMidiMappings")).length).toBe(1);
  const [call] = await invokes(session, "getMidiMappings");
  await session.raise("__juce__complete", { promiseId: call.resultId, result });
}

describe("learning a control", () => {
  it("opens from the settings menu, arms band 3 Gain, and reports it mapped when the native side says so", async () => {
    await withPage({}, async (session) => {
      const { page } = session;
      await openMidiPage(session);
      await expect.poll(() => page.getByTestId("settings-menu").count()).toBe(0);
      const page3 = page.getByTestId("midi-learn-page");
      for (const text of ["MIDI Learn", "Map CC Controls", "Choose a control, then move one hardware knob or fader.", "01", "12", "Global", "Master Out", "Bypass", "Clear All Mappings"]) {
        expect(await page3.textContent()).toContain(text);
      }

      await page.getByTestId("midi-learn-band3-gain").click();
      expect(await midiCalls(session)).toEqual([["startMidiLearn", "band3_gain"]]);
      await expect.poll(() => notice(session)).toBe("Move a hardware control");
      expect(await page.getByTestId("midi-learn-band3-gain").getAttribute("aria-pressed")).toBe("true");
      expect(await page.getByTestId("midi-learn-band3-freq").getAttribute("aria-pressed")).toBe("false");

      // While armed the native side echoes nothing; a listening echo must not end learning.
      await session.raise("midiLearnStateUpdate", { active: true, result: "listening" });
      expect(await notice(session)).toBe("Move a hardware control");

      mkdirSync(resultsDir, { recursive: true });
      await page.screenshot({ path: resolve(resultsDir, "midi-learn.png") });

      await session.raise("midiLearnStateUpdate", { active: false, result: "mapped" });
      await expect.poll(() => notice(session)).toBe("Band 3 Gain mapped");
      expect(await page.getByTestId("midi-learn-band3-gain").getAttribute("aria-pressed")).toBe("false");
      expect(await midiCalls(session)).toEqual([["startMidiLearn", "band3_gain"]]);
    });
  });

  it("Escape while learning cancels and keeps the page; a second Escape closes it", async () => {
    await withPage({}, async (session) => {
      const { page } = session;
      await openMidiPage(session);
      await page.getByTestId("midi-learn-master-out").click();
      await page.keyboard.press("Escape");
      await expect.poll(() => notice(session)).toBe("MIDI Learn cancelled");
      expect(await midiCalls(session)).toEqual([["startMidiLearn", "master_out"], ["stopMidiLearn"]]);
      expect(await page.getByTestId("midi-learn-page").count()).toBe(1);

      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByTestId("midi-learn-page").count()).toBe(0);
      expect(await midiCalls(session)).toEqual([["startMidiLearn", "master_out"], ["stopMidiLearn"]]);
    });
  });

  it("closing the page while learning disarms the host", async () => {
    await withPage({}, async (session) => {
      const { page } = session;
      await openMidiPage(session);
      await page.getByTestId("midi-learn-global-bypass").click();
      await page.getByTestId("overlay-close").click();
      await expect.poll(() => page.getByTestId("midi-learn-page").count()).toBe(0);
      expect(await midiCalls(session)).toEqual([["startMidiLearn", "global_bypass"], ["stopMidiLearn"]]);
    });
  });

  it("shows each notice for its own time: mapped 2200 ms, cancelled 1800 ms, the prompt until learning ends", async () => {
    await withPage({ clockTime: 1_000_000 }, async (session) => {
      const { page } = session;
      await page.clock.runFor(500);
      await openMidiPage(session);
      await page.getByTestId("midi-learn-band12-q").click();
      await page.clock.runFor(60_000);
      expect(await notice(session)).toBe("Move a hardware control");

      await session.raise("midiLearnStateUpdate", { active: false, result: "mapped" });
      await page.clock.runFor(2150);
      expect(await notice(session)).toBe("Band 12 Q mapped");
      await page.clock.runFor(100);
      expect(await notice(session)).toBe("");

      await page.getByTestId("midi-learn-band1-freq").click();
      await page.keyboard.press("Escape");
      await page.clock.runFor(1750);
      expect(await notice(session)).toBe("MIDI Learn cancelled");
      await page.clock.runFor(100);
      expect(await notice(session)).toBe("");
    });
  });
});

describe("clearing all mappings", () => {
  it("asks, confirms with the count, and clears every controller", async () => {
    await withPage({}, async (session) => {
      const { page } = session;
      await openMidiPage(session);
      await page.getByTestId("midi-clear-all").click();
      await answerMappings(session, { "74": "band3_gain", "7": "master_out" });
      const confirm = page.getByRole("alertdialog");
      await confirm.waitFor();
      expect(await confirm.textContent()).toContain("Clear all MIDI mappings?");
      expect(await confirm.textContent()).toContain("This removes 2 saved controller mappings from VornelEQ. EQ settings and presets are unaffected.");
      expect(await midiCalls(session)).toEqual([["getMidiMappings"]]);

      await page.getByTestId("midi-clear-confirm").click();
      await expect.poll(() => notice(session)).toBe("2 MIDI mappings cleared");
      expect(await midiCalls(session)).toEqual([["getMidiMappings"], ["clearMidiMapping", 7], ["clearMidiMapping", 74]]);
      expect(await confirm.count()).toBe(0);
    });
  });

  it.each<[string, unknown, string]>([
    ["none mapped", {}, "No MIDI mappings to clear"],
    ["an answer that is no map", "nothing", "Could not read MIDI mappings"],
  ])("%s: %s", async (_case, answer, text) => {
    await withPage({}, async (session) => {
      const { page } = session;
      await openMidiPage(session);
      await page.getByTestId("midi-clear-all").click();
      await answerMappings(session, answer);
      await expect.poll(() => notice(session)).toBe(text);
      expect(await page.getByRole("alertdialog").count()).toBe(0);
      expect(await midiCalls(session)).toEqual([["getMidiMappings"]]);
    });
  });

  it("cancelling the confirmation clears nothing", async () => {
    await withPage({}, async (session) => {
      const { page } = session;
      await openMidiPage(session);
      await page.getByTestId("midi-clear-all").click();
      await answerMappings(session, { "1": "band1_freq" });
      await page.getByRole("alertdialog").waitFor();
      expect(await page.getByRole("alertdialog").textContent()).toContain("This removes 1 saved controller mapping from VornelEQ.");
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByRole("alertdialog").count()).toBe(0);
      expect(await page.getByTestId("midi-learn-page").count()).toBe(1);
      expect(await midiCalls(session)).toEqual([["getMidiMappings"]]);
    });
  });
});

describe("a host without MIDI learn", () => {
  it.each([
    ["midi-learn-band2-freq", "MIDI Learn is unavailable in this host"],
    ["midi-clear-all", "MIDI mapping controls are unavailable in this host"],
  ])("%s says %s", async (testId, text) => {
    // Only the MIDI functions are taken away; the rest of the bridge stays.
    const strip = "delete window.VSTBridge.startMidiLearn; delete window.VSTBridge.getMidiMappings;";
    await withPage({ initScripts: [bridgeUserScript("inst_midi", "rt_midi"), strip] }, async (session) => {
      await openMidiPage(session);
      await session.page.getByTestId(testId).click();
      await expect.poll(() => notice(session)).toBe(text);
      expect(await midiCalls(session)).toEqual([]);
    });
  });
});

describe("the smallest editor window", () => {
  it("fits the page on screen and keeps its smallest text at 8 screen pixels or more", async () => {
    await withPage({ viewport: { width: 770, height: 450 } }, async (session) => {
      const { page } = session;
      await openMidiPage(session);
      await page.getByTestId("midi-learn-band1-freq").click();
      const box = (await page.getByTestId("midi-learn-page").boundingBox())!;
      expect(box.x).toBeGreaterThanOrEqual(0);
      expect(box.y).toBeGreaterThanOrEqual(0);
      expect(box.x + box.width).toBeLessThanOrEqual(770);
      expect(box.y + box.height).toBeLessThanOrEqual(450);
      // Every text element's font size times the window's scale is what the user reads.
      const smallest = await page.getByTestId("midi-learn-page").evaluate((root) => {
        const scale = Number((document.querySelector("[data-testid=design-canvas]") as HTMLElement).dataset.scale);
        let min = Infinity;
        for (const el of [root, ...root.querySelectorAll("*")]) {
          if (![...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim())) continue;
          min = Math.min(min, parseFloat(getComputedStyle(el).fontSize) * scale);
        }
        return min;
      });
      expect(smallest).toBeGreaterThanOrEqual(8);
      // The panel is scrolled nowhere: all of it is visible without scrolling.
      const scroll = await page.getByTestId("midi-learn-page").evaluate((el) => el.scrollHeight - el.clientHeight);
      expect(scroll).toBeLessThanOrEqual(0);
    });
  });
});

describe("the settings menu", () => {
  it("closes on Escape or a click elsewhere, and Escape over an open page closes the menu alone", async () => {
    await withPage({}, async (session) => {
      const { page } = session;
      const menuCount = () => page.getByTestId("settings-menu").count();
      await page.getByTestId("settings-button").click();
      expect(await menuCount()).toBe(1);
      await page.keyboard.press("Escape");
      await expect.poll(menuCount).toBe(0);

      await page.getByTestId("settings-button").click();
      await page.getByTestId("eq-stage").click({ position: { x: 40, y: 40 } });
      await expect.poll(menuCount).toBe(0);

      await openMidiPage(session);
      await page.getByTestId("midi-learn-band5-q").click();
      await page.getByTestId("settings-button").click();
      await page.keyboard.press("Escape");
      await expect.poll(menuCount).toBe(0);
      expect(await page.getByTestId("midi-learn-page").count()).toBe(1);
      expect(await notice(session)).toBe("Move a hardware control");
      expect(await midiCalls(session)).toEqual([["startMidiLearn", "band5_q"]]);
    });
  });
});
