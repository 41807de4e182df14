/**
 * The preset library and session files in the built page with the real injected bridge:
 * applying a factory preset to the own card and to a peer, previous and next, saving,
 * favouring and deleting a user preset, exporting a session and importing it back, and
 * imports that are refused without changing anything. Screenshots land in test-results/.
 */
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { invoked, launchChromium, type PageSession, type SentEvent } from "./harness";
import { fullParams, withHydratedPage } from "./fullState";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const VIEWPORT = { width: 1078, height: 630 };
const SMALL = { width: 770, height: 450 };
const PEER = "vornelEQ_peer_drums_0042";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(resultsDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

// A bell at 1 kHz and a low shelf; the output, character and bypass a preset must leave alone.
const OWN_BANDS = { 2: { freq: 1000, gain: 3, q: 1, type: 2, bypass: 0 }, 5: { freq: 120, gain: -2, q: 0.7, type: 1, bypass: 0 } };
const OWN_GLOBALS = { master_out: -3.5, character_mode: 1, global_bypass: 0 };

function withLibrary<T>(body: (session: PageSession) => Promise<T>, viewport = VIEWPORT): Promise<T> {
  return withHydratedPage(browser, { viewport, bands: OWN_BANDS, globals: OWN_GLOBALS, instanceId: "inst_own", readyTestId: "band-handle-2" }, body);
}

const calls = (sent: SentEvent[], name: string) => invoked(sent).filter((c) => c.name === name).map((c) => c.params);
const events = (sent: SentEvent[], eventId: string) => sent.filter((e) => e.eventId === eventId).map((e) => e.payload);
const since = async (session: PageSession, from: number) => (await session.sent()).slice(from);
const count = async (session: PageSession) => (await session.sent()).length;
const historyLabels = (page: Page) => page.evaluate(() => (window as unknown as { __vornelEqEditHistory(): { labels: string[] } }).__vornelEqEditHistory().labels);
const stored = (page: Page, key: string) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);
type Applied = { name: string; parameters: Record<string, number> };
const lastApplied = (sent: SentEvent[]): Applied => calls(sent, "applyLocalInstanceState").at(-1)![2] as Applied;

async function openBrowser(page: Page) {
  if (await page.getByTestId("preset-browser").isVisible()) return;
  await page.getByTestId("preset-name").click();
  await page.getByTestId("preset-browser").waitFor();
}

async function applyBySearch(page: Page, query: string, name: string) {
  await page.getByTestId("preset-search").fill(query);
  await page.locator(`[data-testid=preset-row][data-preset="${name}"] .preset-row-main`).click();
}

describe("applying a preset", () => {
  it("puts the factory bands on the own card with a history entry and leaves output, character and bypass alone", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      await openBrowser(page);
      const from = await count(session);
      await applyBySearch(page, "telephone", "Telephone");
      const sent = await since(session, from);
      const p = lastApplied(sent).parameters;
      // Low Cut 300 Hz 96 dB/oct, Hi Cut 3 kHz 96 dB/oct, a bell at 1 kHz +6 dB q 0.5.
      expect([p.band1_type, p.band1_freq, p.band1_slope, p.band1_bypass]).toEqual([0, 300, 3, 0]);
      expect([p.band2_type, p.band2_freq, p.band2_slope, p.band2_bypass]).toEqual([4, 3000, 3, 0]);
      expect([p.band3_type, p.band3_freq, p.band3_gain, p.band3_q, p.band3_bypass]).toEqual([2, 1000, 6, 0.5, 0]);
      // The card's own bands at 2 and 5 are gone: parked.
      expect([p.band5_bypass, p.band5_gain, p.band4_bypass]).toEqual([1, 0, 1]);
      expect([p.master_out, p.character_mode, p.global_bypass]).toEqual([-3.5, 1, 0]);
      expect((await historyLabels(page)).at(-1)).toBe("Apply preset: Telephone");
      expect(await page.getByTestId("preset-name").textContent()).toBe("Telephone");
      // Choosing a search result clears the query; the recents now start with it.
      expect(await page.getByTestId("preset-search").inputValue()).toBe("");
      expect(await stored(page, "vornelEQ_preset_recents_v1")).toEqual(["Telephone"]);
      // Undo brings the card's own bands back.
      await page.keyboard.press("Escape");
      await page.getByTestId("undo").click();
      expect(lastApplied(await since(session, from)).parameters.band2_gain).toBe(3);
    });
  });

  it("sends a peer every slot, parking those the preset does not use", async () => {
    await withHydratedPage(browser, { viewport: VIEWPORT, bands: OWN_BANDS, instanceId: "inst_own", readyTestId: "band-handle-2" }, async (session) => {
      const { page } = session;
      const band = (id: number, freq: number, gain: number) => ({ id, freq, gain, q: 1, type: 2, slope: 1, bypass: false, solo: false, routing: 0, isActive: true, dynamic: { enabled: false } });
      await session.raise("updateRemoteInstances", {
        instances: [{ instanceId: PEER, trackName: "Drums Bus", persistentInstanceId: "p-1", color: "#F59E0B", bands: [band(4, 5000, 2), band(6, 9000, 1.5)] }],
      });
      await page.getByTestId(`instance-remote_${PEER}`).click();
      await session.raise("remoteStateHydration", { sourceId: PEER, params: { ...fullParams({ 4: { freq: 5000, gain: 2, q: 1, type: 2, bypass: 0 } }), sidechainSources: {} } });
      await page.getByTestId("band-handle-4").waitFor();
      const from = await count(session);
      await openBrowser(page);
      await applyBySearch(page, "brickwall low", "Brickwall Low Guard");
      const batches = events(await since(session, from), "vornelEqSetRemoteParametersBatch") as { targetId: string; updates: Record<string, number> }[];
      expect(batches.map((b) => b.targetId)).toEqual([PEER]);
      const u = batches[0].updates;
      expect([u.band1_type, u.band1_freq, u.band1_slope, u.band1_bypass]).toEqual([0, 30, 4, 0]);
      for (let n = 2; n <= 12; n++) expect([n, u[`band${n}_bypass`], u[`band${n}_gain`]]).toEqual([n, 1, 0]);
      // The own instance was not touched, and the peer's card shows the preset at once.
      expect(calls(await since(session, from), "applyLocalInstanceState")).toEqual([]);
      await page.getByTestId("band-handle-4").waitFor({ state: "detached" });
      expect(await page.getByTestId("preset-name").textContent()).toBe("Brickwall Low Guard");
    });
  });

  it("lists the factory categories in a tab's menu and applies the one picked to that card", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      await page.getByTestId("instance-master").click({ button: "right" });
      const menu = page.getByTestId("instance-menu");
      expect(await menu.locator(".instance-menu-group-head > span:first-child").allTextContents()).toEqual(["Drums", "Defaults", "Vocals", "Instruments", "Mastering", "Dynamic EQ", "Utility"]);
      await page.getByTestId("instance-menu-group-Utility").click();
      const from = await count(session);
      await menu.getByRole("menuitem", { name: "Telephone", exact: true }).click();
      await menu.waitFor({ state: "detached" });
      const p = lastApplied(await since(session, from)).parameters;
      expect([p.band1_type, p.band1_freq, p.band2_type, p.band2_freq, p.band3_gain, p.band5_bypass]).toEqual([0, 300, 4, 3000, 6, 1]);
      expect(await page.getByTestId("preset-name").textContent()).toBe("Telephone");
    });
  });

  it("steps through the catalogue with previous and next", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      // "Default Setting" is the first of the Defaults, after the fifteen drum presets.
      await page.getByTestId("preset-next").click();
      expect(await page.getByTestId("preset-name").textContent()).toBe("Pop Vocal Shine");
      await page.getByTestId("preset-previous").click();
      await page.getByTestId("preset-previous").click();
      expect(await page.getByTestId("preset-name").textContent()).toBe("Crisp Modern Hats");
      expect(await stored(page, "vornelEQ_preset_recents_v1")).toEqual(["Crisp Modern Hats", "Default Setting", "Pop Vocal Shine"]);
      expect((await historyLabels(page)).slice(-3)).toEqual(["Apply preset: Pop Vocal Shine", "Apply preset: Default Setting", "Apply preset: Crisp Modern Hats"]);
    });
  });
});

describe("the user's presets", () => {
  it("saves under a category, shows the chip, favours and deletes with a confirmation", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      await openBrowser(page);
      await page.getByTestId("preset-save-new").click();
      await page.getByTestId("save-preset-dialog").waitFor();
      await page.getByTestId("save-preset-name").fill("Lead");
      await page.getByTestId("save-preset-category").selectOption("Vocals");
      await page.keyboard.press("Enter");
      await page.getByTestId("save-preset-dialog").waitFor({ state: "detached" });
      const saved = (await stored(page, "vornelEQ_custom_presets_v2")) as Record<string, Record<string, { id: number; gain: number; solo: boolean }[]>>;
      expect(Object.keys(saved)).toEqual(["1"]);
      expect(Object.keys(saved["1"])).toEqual(["Lead [Vocals]"]);
      expect(saved["1"]["Lead [Vocals]"].map((b) => [b.id, b.gain, b.solo])).toEqual([
        [2, 3, false],
        [5, -2, false],
      ]);
      expect(await page.getByTestId("preset-name").locator(".preset-name-text").textContent()).toBe("Lead");
      expect(await page.getByTestId("preset-name").locator(".preset-chip").textContent()).toBe("Vocals");

      // Saving again under the same name warns before it overwrites.
      await page.getByTestId("preset-save-new").click();
      expect(await page.getByTestId("save-preset-name").inputValue()).toBe("Lead");
      expect(await page.getByTestId("save-preset-category").inputValue()).toBe("Vocals");
      expect(await page.getByTestId("save-preset-overwrite").textContent()).toBe("⚠ A preset with this name already exists — saving will overwrite it.");
      await page.getByTestId("save-preset-dialog-cancel").click();

      await page.getByTestId("preset-page-user").click();
      const row = page.locator('[data-testid=preset-row][data-preset="Lead [Vocals]"]');
      expect(await row.locator(".preset-row-summary").textContent()).toBe("2 bands");
      await row.getByTestId("preset-star").click();
      expect(await stored(page, "vornelEQ_preset_favorites_v1")).toEqual(["Lead [Vocals]"]);
      expect(await row.getByTestId("preset-star").getAttribute("title")).toBe("Remove Lead [Vocals] from favorites");

      await row.getByTestId("preset-delete").click();
      const confirm = page.getByTestId("confirm-dialog");
      expect(await confirm.locator("h2").textContent()).toBe('Delete preset "Lead [Vocals]"?');
      expect(await confirm.locator(".dialog-text").textContent()).toBe("This preset will be removed from your library. This cannot be undone.");
      await page.getByTestId("confirm-dialog-submit").click();
      expect(await stored(page, "vornelEQ_custom_presets_v2")).toEqual({ "1": {} });
      // The favourite went with it, and the header is back at the default name.
      expect(await stored(page, "vornelEQ_preset_favorites_v1")).toEqual([]);
      expect(await page.getByTestId("preset-name").textContent()).toBe("Default Setting");
    });
  });

  it("keeps presets per workspace, and the lists forget what the new workspace does not have", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      await openBrowser(page);
      await page.getByTestId("preset-save-new").click();
      await page.getByTestId("save-preset-name").fill("Lead");
      await page.keyboard.press("Enter");
      await page.getByTestId("preset-page-user").click();
      await page.locator('[data-testid=preset-row][data-preset="Lead"]').getByTestId("preset-star").click();
      await page.keyboard.press("Escape");
      expect(await stored(page, "vornelEQ_preset_favorites_v1")).toEqual(["Lead"]);

      await page.getByTestId("workspace-button").click();
      await page.getByTestId("workspace-new").click();
      await page.getByTestId("profile-name").fill("Mixing");
      await page.getByTestId("profile-dialog-submit").click();
      await page.getByTestId("profile-dialog").waitFor({ state: "detached" });
      const presets = (await stored(page, "vornelEQ_custom_presets_v2")) as Record<string, Record<string, unknown>>;
      expect(Object.keys(presets["1"])).toEqual(["Lead"]);
      expect(await stored(page, "vornelEQ_preset_favorites_v1")).toEqual([]);
      // The new workspace starts at the default name and has no user presets to list.
      expect(await page.getByTestId("preset-name").textContent()).toBe("Default Setting");
      await openBrowser(page);
      expect(await page.getByTestId("preset-page-user").count()).toBe(0);
    });
  });

  it("finds presets by tag, by text and by filter, and says when nothing matches", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      await openBrowser(page);
      await page.getByTestId("preset-tag-Cut").click();
      expect(await page.getByTestId("preset-search").inputValue()).toBe("#cut");
      const names = () => page.locator("[data-testid=preset-row]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-preset")));
      expect(await names()).toContain("Telephone");
      expect(await names()).not.toContain("Smart Vocal Balance");
      await page.getByTestId("preset-filter-Drums").click();
      expect((await names()).every((n) => n !== null && n !== "Telephone")).toBe(true);
      await page.screenshot({ path: resolve(resultsDir, "presets-search-1078x630.png") });
      await page.getByTestId("preset-search").fill("zzzz");
      expect(await page.locator(".preset-empty").textContent()).toBe("No presets found");
    });
  });
});

describe("session files", () => {
  const sessionOf = (instances: unknown[]) => ({ version: 2, activeSlot: "A", slots: { A: instances, B: instances }, instances, activeInstanceIndex: 0, globalSettings: { masterVolume: 0, masterBypass: false, characterMode: 0 } });

  it("exports the editor and imports it back into a changed editor", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      const download = page.waitForEvent("download");
      await page.keyboard.press("Control+s");
      const file = await download;
      expect(file.suggestedFilename()).toMatch(/^VornelEQ_Session_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.veqsession$/);
      const text = readFileSync((await file.path())!, "utf8");
      const doc = JSON.parse(text);
      expect(doc.version).toBe(2);
      expect(doc.globalSettings).toEqual({ masterVolume: -3.5, masterBypass: false, characterMode: 1 });
      expect(doc.instances[0].bands.map((b: { id: number }) => b.id)).toEqual([2, 5]);
      expect(text.split("\n")[1]).toBe('  "version": 2,');
      expect(await page.getByTestId("toast").textContent()).toBe("Session exported");

      // Change the editor: another preset, then import the file.
      await openBrowser(page);
      await applyBySearch(page, "telephone", "Telephone");
      await page.keyboard.press("Escape");
      const from = await count(session);
      const chooser = page.waitForEvent("filechooser");
      await page.getByTestId("settings-button").click();
      await page.getByTestId("settings-import-session").click();
      await (await chooser).setFiles({ name: "back.veqsession", mimeType: "application/json", buffer: Buffer.from(text) });
      await page.getByTestId("band-handle-5").waitFor();
      const p = lastApplied(await since(session, from)).parameters;
      expect([p.band2_freq, p.band2_gain, p.band5_freq, p.band5_gain, p.band1_bypass, p.band3_bypass]).toEqual([1000, 3, 120, -2, 1, 1]);
      expect([p.master_out, p.character_mode]).toEqual([-3.5, 1]);
      expect(events(await since(session, from), "vornelEqSetParameter")).toContainEqual({ paramId: "active_slot", value: 0 });
      expect(await historyLabels(page)).toEqual(["Imported session"]);
      expect(await page.getByTestId("toast").textContent()).toBe("Session imported successfully");
    });
  });

  it("refuses a damaged or oversized session with its message and changes nothing", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      const card = (i: number) => ({ id: `card_${i}`, name: `Card ${i}`, bands: [] });
      const cases: [string, string | Buffer, string][] = [
        ["33 cards", JSON.stringify(sessionOf(Array.from({ length: 33 }, (_, i) => card(i)))), "Session import failed: Session active instances must contain 1 to 32 instances"],
        ["a reserved key", '{"version":2,"instances":[{"id":"a","__proto__":{"x":1}}]}', "Session import failed: Session contains a reserved key"],
        ["not JSON", "{ nope", "Session import failed: Failed to parse session file"],
        ["2 MiB + 1 byte", Buffer.alloc(2 * 1024 * 1024 + 1, 32), "Session import failed: Session file exceeds the 2 MB import limit"],
      ];
      const before = await historyLabels(page);
      const from = await count(session);
      for (const [label, content, message] of cases) {
        const chooser = page.waitForEvent("filechooser");
        await page.getByTestId("settings-button").click();
        await page.getByTestId("settings-import-session").click();
        await (await chooser).setFiles({ name: "bad.veqsession", mimeType: "application/json", buffer: Buffer.isBuffer(content) ? content : Buffer.from(content) });
        await expect.poll(() => page.getByTestId("toast").textContent(), { message: label }).toBe(message);
      }
      const sent = await since(session, from);
      expect(calls(sent, "applyLocalInstanceState")).toEqual([]);
      expect(events(sent, "vornelEqSetParameter")).toEqual([]);
      expect(await historyLabels(page)).toEqual(before);
      expect(await page.locator("[data-band-handle]").count()).toBe(2);
    });
  });
});

describe("preset files", () => {
  it("imports a single preset and refuses a bank of 257 presets", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      const importFile = async (content: string) => {
        await openBrowser(page);
        const chooser = page.waitForEvent("filechooser");
        await page.getByTestId("preset-import").click();
        await (await chooser).setFiles({ name: "p.vorneleq", mimeType: "application/json", buffer: Buffer.from(content) });
      };
      const bands = [{ id: 1, type: "Peak", freq: 500, gain: -4, q: 2 }];
      const bank = { format: "VornelEQ_PresetBank", version: 1, presets: Object.fromEntries(Array.from({ length: 257 }, (_, i) => [`P${i}`, bands])) };
      await importFile(JSON.stringify(bank));
      await expect.poll(() => page.getByTestId("toast").textContent()).toBe("Preset import failed: Failed to parse preset file: Preset bank must contain 1 to 256 presets");
      expect(await stored(page, "vornelEQ_custom_presets_v2")).toBeNull();

      await importFile(JSON.stringify({ format: "VornelEQ_Preset", version: 1, name: "Box Cut", bands }));
      await expect.poll(() => page.getByTestId("toast").textContent()).toBe("Preset imported: Box Cut");
      expect(Object.keys((await stored(page, "vornelEQ_custom_presets_v2"))["1"])).toEqual(["Box Cut"]);
      expect(await page.getByTestId("preset-name").textContent()).toBe("Box Cut");
    });
  });

  it("exports the current preset as a file named after it", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      await openBrowser(page);
      await applyBySearch(page, "telephone", "Telephone");
      const download = page.waitForEvent("download");
      await page.getByTestId("preset-export-current").click();
      const file = await download;
      expect(file.suggestedFilename()).toBe("VornelEQ_Telephone.vorneleq");
      const doc = JSON.parse(readFileSync((await file.path())!, "utf8"));
      expect([doc.format, doc.version, doc.name]).toEqual(["VornelEQ_Preset", 1, "Telephone"]);
      expect(doc.bands.map((b: { type: string; freq: number }) => [b.type, b.freq])).toEqual([
        ["Low Cut", 300],
        ["Hi Cut", 3000],
        ["Peak", 1000],
      ]);
    });
  });
});

describe("reset", () => {
  it("asks first, then clears the card with a history entry", async () => {
    await withLibrary(async (session) => {
      const { page } = session;
      await page.getByTestId("reset-eq").click();
      const confirm = page.getByTestId("confirm-dialog");
      expect(await confirm.locator("h2").textContent()).toBe("Reset EQ to flat?");
      await page.keyboard.press("Escape");
      expect(await page.locator("[data-band-handle]").count()).toBe(2);
      const from = await count(session);
      await page.getByTestId("reset-eq").click();
      await page.getByTestId("confirm-dialog-submit").click();
      await page.getByTestId("band-handle-2").waitFor({ state: "detached" });
      const p = lastApplied(await since(session, from)).parameters;
      expect([p.band2_bypass, p.band5_bypass, p.master_out]).toEqual([1, 1, -3.5]);
      expect((await historyLabels(page)).at(-1)).toBe("Reset EQ");
    });
  });
});

describe("the browser's look", () => {
  for (const viewport of [VIEWPORT, SMALL]) {
    it(`fits and reads at ${viewport.width}x${viewport.height}`, async () => {
      await withLibrary(async (session) => {
        const { page } = session;
        await openBrowser(page);
        const box = (await page.getByTestId("preset-browser").boundingBox())!;
        expect(box.x).toBeGreaterThanOrEqual(0);
        expect(box.y + box.height).toBeLessThanOrEqual(viewport.height);
        expect(box.x + box.width).toBeLessThanOrEqual(viewport.width);
        await page.screenshot({ path: resolve(resultsDir, `presets-browser-${viewport.width}x${viewport.height}.png`) });
        await page.getByTestId("preset-page-Vocals").click();
        await page.screenshot({ path: resolve(resultsDir, `presets-vocals-${viewport.width}x${viewport.height}.png`) });
      }, viewport);
    });
  }
});
