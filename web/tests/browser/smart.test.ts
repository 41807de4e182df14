/**
 * Smart EQ in the built page with the real injected bridge: spectrum frames arrive as the native
 * side sends them (a "tickUpdate" event every 16 ms with 8-bit base64 bins), the panel is driven
 * by its test ids, and what the page sent back is read from the transport.
 */
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { invoked, launchChromium, setParams, type PageSession, type SentEvent } from "./harness";
import { withHydratedPage } from "./fullState";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const VIEWPORT = { width: 1078, height: 630 };
const PEER = "vornelEQ_peer_vox_0007";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(resultsDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

type Shape = "resonance" | "kick" | "silence";

/**
 * Starts raising ticks inside the page every 16 ms, as the editor's realtime lane does: pink
 * noise falling 3 dB per octave around -30 dB at 1 kHz with a +10 dB, third-octave resonance at
 * 2.5 kHz and a +-1.5 dB per-bin wobble, or silence. `peer` sends them as the selected peer's.
 */
function startFeeding(page: Page, shape: Shape, peer?: string): Promise<void> {
  return page.evaluate(
    ([shape, peer]) => {
      let seed = 99;
      const random = () => {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return seed / 2147483648;
      };
      let sequence = 0;
      const text = (levels: (f: number) => number) => {
        let bytes = "";
        for (let i = 0; i < 128; i++) {
          const f = 20 * Math.pow(1000, i / 127);
          const db = levels(f) + 1.5 * (2 * random() - 1);
          bytes += String.fromCharCode(Math.max(0, Math.min(255, Math.round(((db + 90) / 90) * 255))));
        }
        return btoa(bytes);
      };
      const resonance = (f: number) => -30 - 3 * Math.log2(f / 1000) + 10 * Math.pow(2, -((Math.log2(f / 2500) / 0.15) ** 2));
      const silence = () => -200;
      // A kick: full below 60 Hz, falling 9 dB per octave above, boxy at 300 Hz and clicky at 1 kHz.
      const kick = (f: number) => -20 - 9 * Math.log2(Math.max(1, f / 60)) + 6 * Math.pow(2, -((Math.log2(f / 300) / 0.3) ** 2)) + 4 * Math.pow(2, -((Math.log2(f / 1000) / 0.25) ** 2));
      const w = window as unknown as Record<string, unknown> & { __JUCE__: { backend: { emitByBackend(id: string, json: string): void } } };
      w.__smartFeeder = setInterval(() => {
        const bins = text(shape === "silence" ? silence : shape === "kick" ? kick : resonance);
        const spectrum = { bins, pre: bins, routedPre: bins, routedPreRoute: 0 };
        const tick = peer
          ? { sequence: ++sequence, selectedPeerSpectrum: { instanceId: peer, ...spectrum, sourceBins: 128, payloadBins: 128, sequence, requestToken: 0 } }
          : { sequence: ++sequence, spectrum };
        w.__JUCE__.backend.emitByBackend("tickUpdate", JSON.stringify(tick));
      }, 16);
    },
    [shape, peer ?? ""] as const,
  );
}

const stopFeeding = (page: Page) => page.evaluate(() => clearInterval((window as unknown as { __smartFeeder: number }).__smartFeeder));

const text = (page: Page, testId: string) => page.getByTestId(testId).textContent();

/** Waits for the run to end (READY or CHECK) and answers the state word. */
async function runToEnd(page: Page): Promise<string> {
  await page.waitForFunction(() => /READY|CHECK/.test(document.querySelector("[data-testid=smart-state]")?.textContent ?? ""), undefined, { timeout: 12_000 });
  return (await text(page, "smart-state")) ?? "";
}

async function openSmart(session: PageSession, role: string, profileId: string, placement: "fresh" | "blend" = "fresh"): Promise<void> {
  const { page } = session;
  await page.getByTestId("smart-open").click();
  await page.getByTestId("smart-panel").waitFor();
  await page.getByTestId(`smart-role-${role}`).click();
  await page.getByTestId(`smart-profile-${profileId}`).click();
  await page.getByTestId(`smart-placement-${placement}`).click();
}

const count = async (session: PageSession) => (await session.sent()).length;
const since = async (session: PageSession, from: number): Promise<SentEvent[]> => (await session.sent()).slice(from);
const octaves = (a: number, b: number) => Math.abs(Math.log2(a / b));

const OWN_BANDS = { 2: { freq: 1000, gain: 3, q: 1, type: 2, bypass: 0 }, 7: { freq: 6000, gain: -2, q: 2, type: 2, bypass: 0 } };

function withOwnPage<T>(bands: Record<number, Record<string, number>>, body: (session: PageSession) => Promise<T>): Promise<T> {
  return withHydratedPage(browser, { viewport: VIEWPORT, bands, instanceId: "inst_smart", readyTestId: `band-handle-${Object.keys(bands)[0]}` }, async (session) => {
    try {
      return await body(session);
    } finally {
      await stopFeeding(session.page).catch(() => undefined);
    }
  });
}

describe("Smart EQ on the own instance", () => {
  it("listens with progress, replaces the bands in one whole-instance write with a cut at the resonance, and shows what it applied", async () => {
    await withOwnPage(OWN_BANDS, async (session) => {
      const { page } = session;
      await page.getByTestId("smart-open").click();
      await page.getByTestId("smart-panel").screenshot({ path: resolve(resultsDir, "smart-panel-idle.png") });
      await page.getByTestId("smart-open").click();
      await openSmart(session, "engineer", "engineer-resonance-control");
      expect(await text(page, "smart-state")).toBe("IDLE");
      expect(await text(page, "smart-footer")).toBe("Replace / Standard");
      await startFeeding(page, "resonance");
      const from = await count(session);
      await page.getByTestId("smart-action").click();

      expect(await text(page, "smart-state")).toBe("LISTEN");
      expect(await text(page, "smart-message")).toBe("Listening to selected instance");
      expect(await page.getByTestId("smart-action").textContent()).toBe("Cancel");
      // Options are locked while it listens.
      expect(await page.getByTestId("smart-role-artist").isDisabled()).toBe(true);
      await page.waitForFunction(() => Number(document.querySelector("[data-testid=smart-progress]")?.getAttribute("aria-valuenow")) >= 40);
      await page.getByTestId("smart-panel").screenshot({ path: resolve(resultsDir, "smart-panel-listening.png") });

      expect(await runToEnd(page)).toBe("READY");
      expect(await text(page, "smart-message")).toMatch(/^\d+ bands? applied$/);
      expect(await text(page, "smart-detail")).toMatch(/^Resonance( \/ \d+ dynamic)?$/);
      expect(await page.getByTestId("smart-dot").evaluate((e) => getComputedStyle(e).backgroundColor)).toBe("rgb(57, 243, 188)");

      const sent = await since(session, from);
      const applies = invoked(sent).filter((c) => c.name === "applyLocalInstanceState");
      expect(applies).toHaveLength(1);
      const params = (applies[0].params[2] as { parameters: Record<string, number> }).parameters;
      // Band 1 is the cut at the resonance (type 2 = bell), every slot the proposal left free is parked.
      const total = params.band1_gain + (params.band1_dynamic_enabled === 1 ? params.band1_dynamic_range : 0);
      expect(params.band1_type).toBe(2);
      expect(octaves(params.band1_freq, 2500)).toBeLessThanOrEqual(1 / 3);
      expect(total).toBeLessThan(-1);
      expect(params.band1_bypass).toBe(0);
      for (let n = 2; n <= 12; n++) expect(params[`band${n}_bypass`]).toBe(1);
      // The graph shows the new band and nothing of the old ones.
      await page.getByTestId("band-handle-1").waitFor();
      expect(await page.getByTestId("band-handle-2").count()).toBe(0);
      expect(await page.getByTestId("band-handle-7").count()).toBe(0);
      expect(await page.getByTestId("smart-results").locator("li").count()).toBe(1);

      await page.screenshot({ path: resolve(resultsDir, "smart-panel-result.png") });
      await page.getByTestId("smart-panel").screenshot({ path: resolve(resultsDir, "smart-panel.png") });

      // At the editor's smallest size the panel stays inside the graph and its action in reach.
      // The editor scales its design canvas to the window a frame after the resize.
      await page.setViewportSize({ width: 770, height: 450 });
      await page.waitForFunction(
        () => {
          const r = document.querySelector("[data-testid=smart-panel]")!.getBoundingClientRect();
          return r.right <= innerWidth && r.bottom <= innerHeight;
        },
        undefined,
        { timeout: 5000 },
      );
      await page.getByTestId("smart-action").scrollIntoViewIfNeeded();
      expect(await page.getByTestId("smart-action").isVisible()).toBe(true);
      await page.screenshot({ path: resolve(resultsDir, "smart-panel-770x450.png") });
    });
  });

  it("after Ctrl+Z undoes the apply the panel no longer says applied and offers a new run; Ctrl+Shift+Z, an edit and a history jump follow the bands", async () => {
    await withOwnPage(OWN_BANDS, async (session) => {
      const { page } = session;
      await openSmart(session, "engineer", "engineer-resonance-control");
      await startFeeding(page, "resonance");
      await page.getByTestId("smart-action").click();
      expect(await runToEnd(page)).toBe("READY");
      await stopFeeding(page);
      const appliedTitle = (await text(page, "smart-message")) ?? "";
      expect(appliedTitle).toMatch(/^\d+ bands? applied$/);
      await page.getByTestId("band-handle-1").waitFor();

      const from = await count(session);
      await page.keyboard.press("Control+z");
      // The old bands are back, on the graph and in the whole-instance write the undo sends.
      await page.getByTestId("band-handle-2").waitFor();
      expect(await page.getByTestId("band-handle-1").count()).toBe(0);
      const restores = invoked(await since(session, from)).filter((c) => c.name === "applyLocalInstanceState");
      expect(restores).toHaveLength(1);
      const params = (restores[0].params[2] as { parameters: Record<string, number> }).parameters;
      expect([params.band1_bypass, params.band2_bypass, params.band2_freq, params.band7_bypass]).toEqual([1, 0, 1000, 0]);

      const notApplied = async () => {
        await expect.poll(() => text(page, "smart-state")).toBe("IDLE");
        expect(await text(page, "smart-message")).toBe("Smart bands no longer applied");
        expect(await text(page, "smart-detail")).toBe("The bands were undone or changed since. Analyze & Apply to run Smart again.");
        expect(await page.getByTestId("smart-results").count()).toBe(0);
        expect(await page.getByTestId("smart-panel").innerText()).not.toMatch(/\d+ bands? applied/);
        expect(await page.getByTestId("smart-dot").evaluate((e) => getComputedStyle(e).backgroundColor)).toBe("rgb(0, 200, 232)");
        const action = page.getByTestId("smart-action");
        expect(await action.textContent()).toBe("Analyze & Apply");
        expect(await action.isDisabled()).toBe(false);
      };
      await notApplied();
      await page.getByTestId("smart-panel").screenshot({ path: resolve(resultsDir, "smart-panel-after-undo.png") });

      // Redo puts Smart's bands back: then they are applied, and the panel says so again.
      await page.keyboard.press("Control+Shift+z");
      await page.getByTestId("band-handle-1").waitFor();
      await expect.poll(() => text(page, "smart-state")).toBe("READY");
      expect(await text(page, "smart-message")).toBe(appliedTitle);

      // Any edit of those bands ends the claim.
      await page.getByTestId("band-handle-1").click();
      await page.keyboard.press("Control+d");
      await expect.poll(() => page.locator("[data-testid^=band-handle-]").count()).toBeGreaterThan(1);
      await notApplied();

      // A jump through the history list: onto Smart's own step they are applied again, to the
      // first step not.
      const labels = await page.evaluate(() => (window as unknown as { __vornelEqEditHistory(): { labels: string[] } }).__vornelEqEditHistory().labels);
      const smartStep = labels.indexOf("Smart EQ: Resonance Control");
      expect(smartStep).toBeGreaterThan(0);
      await page.getByTestId("history-menu").click();
      await page.getByTestId(`history-entry-${smartStep}`).click();
      await expect.poll(() => text(page, "smart-state")).toBe("READY");
      await page.getByTestId("history-menu").click();
      await page.getByTestId("history-entry-0").click();
      await notApplied();
    });
  });

  it("says there is not enough active audio after a silent capture and sends nothing", async () => {
    await withOwnPage(OWN_BANDS, async (session) => {
      const { page } = session;
      await openSmart(session, "engineer", "engineer-resonance-control");
      await startFeeding(page, "silence");
      const from = await count(session);
      await page.getByTestId("smart-action").click();
      expect(await runToEnd(page)).toBe("CHECK");
      expect(await text(page, "smart-message")).toBe("Not enough active audio");
      expect(await text(page, "smart-detail")).toBe("Start playback on this track, then run Smart again.");
      expect(await page.getByTestId("smart-dot").evaluate((e) => getComputedStyle(e).backgroundColor)).toBe("rgb(248, 113, 113)");
      const sent = await since(session, from);
      expect(invoked(sent).filter((c) => c.name === "applyLocalInstanceState")).toEqual([]);
      expect(setParams(sent)).toEqual([]);
    });
  });

  it("aborts when a band is dragged while it listens and keeps the dragged band", async () => {
    await withOwnPage(OWN_BANDS, async (session) => {
      const { page } = session;
      await openSmart(session, "engineer", "engineer-resonance-control");
      await startFeeding(page, "resonance");
      const from = await count(session);
      await page.getByTestId("smart-action").click();
      await page.waitForFunction(() => Number(document.querySelector("[data-testid=smart-progress]")?.getAttribute("aria-valuenow")) >= 20);
      const box = (await page.getByTestId("band-handle-2").boundingBox())!;
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x - 40, y + 30, { steps: 6 });
      await page.mouse.up();

      expect(await runToEnd(page)).toBe("CHECK");
      expect(await text(page, "smart-message")).toBe("The EQ changed while Smart was listening");
      expect(await text(page, "smart-detail")).toBe("Nothing was applied. Keep the curve still during analysis, then run Smart again.");
      const sent = await since(session, from);
      expect(invoked(sent).filter((c) => c.name === "applyLocalInstanceState")).toEqual([]);
      // Only the drag's own writes, all of band 2.
      const writes = setParams(sent);
      expect(writes.length).toBeGreaterThan(0);
      expect(writes.every((w) => w.paramId.startsWith("band2_"))).toBe(true);
      await page.getByTestId("band-handle-7").waitFor();
    });
  });

  it("says no band slots were available when Add finds all twelve in use", async () => {
    const full = Object.fromEntries(Array.from({ length: 12 }, (_, i) => [i + 1, { freq: 40 * Math.pow(1.8, i), gain: 1, q: 1, type: 2, bypass: 0 }]));
    await withOwnPage(full, async (session) => {
      const { page } = session;
      await openSmart(session, "engineer", "engineer-resonance-control", "blend");
      expect(await text(page, "smart-footer")).toBe("Add / Standard");
      await startFeeding(page, "resonance");
      const from = await count(session);
      await page.getByTestId("smart-action").click();
      expect(await runToEnd(page)).toBe("CHECK");
      expect(await text(page, "smart-message")).toBe("No band slots were available");
      const sent = await since(session, from);
      expect(invoked(sent).filter((c) => c.name === "applyLocalInstanceState")).toEqual([]);
      expect(setParams(sent)).toEqual([]);
    });
  });

  it("refuses Stem Space on an unlabelled instance and cancels a run in progress", async () => {
    await withOwnPage(OWN_BANDS, async (session) => {
      const { page } = session;
      await openSmart(session, "producer", "producer-stem-separation");
      expect(await page.getByTestId("smart-action").isDisabled()).toBe(true);
      expect(await text(page, "smart-detail")).toBe("Name the Vornel instance kick, bass, vocal, drums, keys, guitar, or melody.");
      expect(await text(page, "smart-footer")).toBe("Source context is automatic");

      await page.getByTestId("smart-profile-producer-rnb").click();
      await startFeeding(page, "resonance");
      const from = await count(session);
      await page.getByTestId("smart-action").click();
      expect(await text(page, "smart-state")).toBe("LISTEN");
      await page.getByTestId("smart-action").click();
      expect(await text(page, "smart-state")).toBe("IDLE");
      await page.waitForTimeout(5000);
      expect(await text(page, "smart-state")).toBe("IDLE");
      expect(invoked(await since(session, from)).filter((c) => c.name === "applyLocalInstanceState")).toEqual([]);
    });
  });
});

describe("Smart EQ on a labelled source", () => {
  it("names the source, works in its context with cuts only inside a kick's range, and lists the bands", async () => {
    await withOwnPage(OWN_BANDS, async (session) => {
      const { page } = session;
      await session.raise("trackInfoUpdate", { name: "Kick 2", color: "#F59E0B" });
      await openSmart(session, "producer", "producer-hip-hop-pain");
      expect(await text(page, "smart-source")).toBe("Source Kick");
      await startFeeding(page, "kick");
      const from = await count(session);
      await page.getByTestId("smart-action").click();
      expect(await runToEnd(page)).toBe("READY");
      expect(await text(page, "smart-detail")).toMatch(/^Hip-Hop \/ kick context/);
      const applies = invoked(await since(session, from)).filter((c) => c.name === "applyLocalInstanceState");
      expect(applies).toHaveLength(1);
      const params = (applies[0].params[2] as { parameters: Record<string, number> }).parameters;
      const live = Array.from({ length: 12 }, (_, i) => i + 1).filter((n) => params[`band${n}_bypass`] === 0);
      expect(live.length).toBeGreaterThan(0);
      expect(live.length).toBeLessThanOrEqual(5);
      for (const n of live) {
        expect(params[`band${n}_freq`]).toBeGreaterThanOrEqual(24);
        expect(params[`band${n}_freq`]).toBeLessThanOrEqual(6500);
        expect(params[`band${n}_gain`] + (params[`band${n}_dynamic_enabled`] === 1 ? params[`band${n}_dynamic_range`] : 0)).toBeLessThan(0);
      }
      expect(await page.getByTestId("smart-results").locator("li").count()).toBe(live.length);
      await page.getByTestId("smart-panel").screenshot({ path: resolve(resultsDir, "smart-panel-kick.png") });
      await page.screenshot({ path: resolve(resultsDir, "smart-kick-result.png") });
    });
  });
});

describe("Smart EQ on a peer", () => {
  it("listens to the peer's spectrum and writes the bands to the peer as one band list", async () => {
    await withOwnPage(OWN_BANDS, async (session) => {
      const { page } = session;
      const band = (id: number, freq: number, gain: number) => ({ id, freq, gain, q: 1, type: 2, slope: 1, bypass: false, solo: false, routing: 0, isActive: true, dynamic: { enabled: false } });
      await session.raise("updateRemoteInstances", {
        instances: [{ instanceId: PEER, previewRevision: 1, trackName: "Lead Vox", trackNameIsFallback: false, fallbackInstanceToken: "", persistentInstanceId: `p-${PEER}`, color: "#F59E0B", bypassed: false, outputGain: 0, gainScale: 100, characterMode: 0, activeSlot: 0, activeInstance: 0, instanceCount: 1, isGlobalSolo: false, isVornelMonitor: false, sidechainSources: {}, bands: [band(3, 400, 2)] }],
      });
      await page.getByTestId(`instance-remote_${PEER}`).click();
      await page.getByTestId("band-handle-3").waitFor();

      await openSmart(session, "artist", "artist-vocal-deharsh");
      expect(await text(page, "smart-source")).toContain("Vocal");
      await startFeeding(page, "resonance", PEER);
      const from = await count(session);
      await page.getByTestId("smart-action").click();
      expect(await runToEnd(page)).toBe("READY");
      expect(await text(page, "smart-message")).toMatch(/^\d+ bands? applied$/);
      expect(await text(page, "smart-detail")).toMatch(/^De-Harsh \/ vocal context/);

      const sent = await since(session, from);
      const batches = sent.filter((e) => e.eventId === "vornelEqSetRemoteParametersBatch").map((e) => e.payload as { targetId: string; updates: Record<string, number> });
      expect(batches).toHaveLength(1);
      expect(batches[0].targetId).toBe(PEER);
      const u = batches[0].updates;
      const total = u.band1_gain + (u.band1_dynamic_enabled === 1 ? u.band1_dynamic_range : 0);
      expect(octaves(u.band1_freq, 2500)).toBeLessThanOrEqual(1 / 3);
      expect(total).toBeLessThan(0);
      // The peer's old band 3 is parked with the rest.
      expect(u.band3_bypass).toBe(1);
      expect(invoked(sent).filter((c) => c.name === "applyLocalInstanceState")).toEqual([]);
    });
  });
});
