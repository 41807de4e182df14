/**
 * The built page together with the real injected bridge (editor/scripts/Bridge.js, with the
 * editor's prefix of globals), talking through the stand-in transport: what the native side
 * sends reaches the shell, and what the user does there reaches the transport.
 */
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, openPage, type PageSession, type SentEvent } from "./harness";
import { bridgeUserScript, fullParams, fullStateScript, slotFreq } from "./fullState";

const INSTANCE_ID = "inst_shell";
const userScript = () => bridgeUserScript(INSTANCE_ID, "rt_shell");

const STATE = {
  params: fullParams(
    {
      2: { freq: 120, gain: 4.5, q: 1.2, type: 1, bypass: 0 },
      5: { freq: 2500, gain: -6, q: 3, type: 2, bypass: 0, routing: 3, dynamic_enabled: 1, dynamic_threshold: -30, dynamic_range: -8 },
      9: { freq: 30, type: 0, slope: 2, bypass: 0 },
    },
    { master_out: -3.25, gain_scale: 150, character_mode: 2, global_bypass: 1, global_phase_invert: 1 },
  ),
  bandCount: 12,
  abStateJson: "",
};

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

async function withShell<T>(initScripts: string[], body: (session: PageSession) => Promise<T>): Promise<T> {
  const session = await openPage(browser, { initScripts: [userScript(), ...initScripts] });
  try {
    await session.page.getByTestId("app").waitFor();
    return await body(session);
  } finally {
    await session.close();
  }
}

const invoked = (sent: SentEvent[]) => sent.filter((e) => e.eventId === "__juce__invoke").map((e) => (e.payload as { name: string; params: unknown[] }));
const setParams = (sent: SentEvent[]) => sent.filter((e) => e.eventId === "vornelEqSetParameter").map((e) => e.payload);

/** What the selected-band dock shows for band `id` once the user has picked its handle. */
async function dockText(session: PageSession, id: number): Promise<Record<string, string>> {
  const page = session.page;
  await page.getByTestId(`band-handle-${id}`).click();
  await expect.poll(() => page.getByTestId("dock-band").textContent()).toContain(String(id).padStart(2, "0"));
  const text = (testId: string) => page.getByTestId(testId).textContent().then((t) => (t ?? "").trim());
  return {
    type: await text("dock-type"),
    freq: await text("dock-freq"),
    gain: await text("dock-gain"),
    gainEnabled: String(await page.getByTestId("dock-gain").isEnabled()),
    q: await text("dock-q"),
    slope: await text("dock-slope"),
    routing: await text("dock-routing"),
    bypassed: (await page.getByTestId("dock-bypass").getAttribute("aria-pressed")) ?? "",
  };
}

const outText = (session: PageSession) => session.page.getByTestId("output-gain-value").textContent();

describe("the page with the injected bridge", () => {
  it("asks for the full state at start, shows it once it arrives and acknowledges the live bands", async () => {
    await withShell([], async (session) => {
      // Start-up retries may have followed the first request on a slow machine; besides them
      // only the window's size goes out.
      const early = invoked(await session.sent());
      expect(early[0]).toEqual({ name: "requestFullState", params: [], resultId: -1 });
      expect(new Set(early.map((c) => c.name))).toEqual(new Set(["requestFullState", "resizeEditor"]));
      // The window is set once to the stored size, the fresh-install "comfortable" 0.70.
      expect(early.filter((c) => c.name === "resizeEditor")).toEqual([{ name: "resizeEditor", params: [0.7], resultId: -1 }]);
      await session.page.evaluate(fullStateScript(STATE));
      await session.page.getByTestId("band-handle-2").waitFor();

      expect(await session.page.locator("[data-band-handle]").count()).toBe(3);
      expect(await dockText(session, 2)).toMatchObject({ type: "Low Shelf", freq: "120 Hz", gain: "+4.5 dB", q: "1.20 Q", routing: "Stereo", bypassed: "false" });
      expect(await dockText(session, 5)).toMatchObject({ type: "Bell", freq: "2.50 kHz", gain: "-6.0 dB", q: "3.00 Q", routing: "Left" });
      expect(await dockText(session, 9)).toMatchObject({ type: "Low Cut", freq: "30.0 Hz", gainEnabled: "false", slope: "48dB" });
      // -3.25 dB shows with one decimal and its sign.
      expect(await outText(session)).toBe("-3.3 dB");
      await session.page.getByTestId("output-options").click();
      expect(await session.page.getByTestId("output-character-tube").getAttribute("aria-checked")).toBe("true");
      expect(await session.page.getByTestId("output-character-tube").textContent()).toBe("TubeTube");
      expect(await session.page.getByTestId("output-character-pure").textContent()).toBe("PureDefault");
      await session.page.keyboard.press("Escape");
      expect(await session.page.getByTestId("global-bypass").textContent()).toBe("Bypassed");
      expect(await session.page.getByTestId("gain-scale").textContent()).toContain("150%");
      expect(await session.page.getByTestId("phase").textContent()).toContain("Inverted");
      expect(await session.page.getByTestId("instance-master").textContent()).toContain("3B");

      const sent = await session.sent();
      expect(invoked(sent).filter((c) => c.name === "acknowledgeFullStateApplied")).toEqual([{ name: "acknowledgeFullStateApplied", params: [3], resultId: -1 }]);
      // Values that came from the native side are not written back.
      expect(setParams(sent)).toEqual([]);

      // The same state again is neither applied nor acknowledged.
      await session.page.evaluate(fullStateScript(STATE));
      await session.raise("fullStateUpdate", STATE);
      expect(invoked(await session.sent()).filter((c) => c.name === "acknowledgeFullStateApplied")).toHaveLength(1);
    });
  });

  it("follows parameter batches, and keeps a parked band hidden", async () => {
    await withShell([fullStateScript(STATE)], async (session) => {
      await session.page.getByTestId("band-handle-2").waitFor();
      await session.raise("parameterBatchUpdate", { band2_gain: -2, band2_routing: 1, master_out: 6, band5_bypass: 1, band5_freq: slotFreq(5), band5_gain: 0, band5_q: 0.707, band5_routing: 0, band5_dynamic_enabled: 0 });
      await expect.poll(() => dockText(session, 2)).toMatchObject({ gain: "-2.0 dB", routing: "Mid" });
      expect(await session.page.getByTestId("band-handle-5").count()).toBe(0);
      expect(await outText(session)).toBe("+6.0 dB");
    });
  });

  it("turns an edit into exactly its parameter writes", async () => {
    await withShell([fullStateScript(STATE)], async (session) => {
      await session.page.getByTestId("band-handle-2").waitFor();
      expect(await dockText(session, 2)).toMatchObject({ bypassed: "false" });
      const before = (await session.sent()).length;
      await session.page.getByTestId("dock-bypass").click();
      await session.page.getByTestId("global-bypass").click();
      await session.page.getByTestId("output-options").click();
      await session.page.getByTestId("output-character-color").click();
      // Page Up moves the Out knob a tenth of its 48 dB: -3.25 + 4.8 = 1.55 dB.
      await session.page.getByTestId("output-knob").focus();
      await session.page.keyboard.press("PageUp");
      await expect.poll(async () => setParams((await session.sent()).slice(before)).length).toBe(4);

      const after = setParams((await session.sent()).slice(before)) as { paramId: string; value: number }[];
      expect(after.slice(0, 3)).toEqual([
        { paramId: "band2_bypass", value: 1 },
        { paramId: "global_bypass", value: 0 },
        { paramId: "character_mode", value: 1 },
      ]);
      expect(after[3].paramId).toBe("master_out");
      expect(after[3].value).toBeCloseTo(1.55, 9);
      expect(await outText(session)).toBe("+1.6 dB");
      expect(await dockText(session, 2)).toMatchObject({ type: "Low Shelf", bypassed: "true" });

      // Inside the edited band's echo window a late native report does not move what is shown;
      // another band follows at once.
      await session.raise("parameterBatchUpdate", { band2_gain: 9, band5_gain: 2 });
      await expect.poll(() => dockText(session, 5)).toMatchObject({ gain: "+2.0 dB" });
      expect(await dockText(session, 2)).toMatchObject({ gain: "+4.5 dB", bypassed: "true" });
    });
  });

  it("sends the A/B state shortly after hydration", async () => {
    await withShell([fullStateScript(STATE)], async (session) => {
      await session.page.getByTestId("band-handle-2").waitFor();
      await expect.poll(async () => invoked(await session.sent()).filter((c) => c.name === "setABState").length).toBe(1);
      const [call] = invoked(await session.sent()).filter((c) => c.name === "setABState");
      const ab = JSON.parse(call.params[0] as string);
      expect(ab).toMatchObject({ version: 1, activeSlot: "A", currentInstanceId: "master" });
      expect(ab.instancesA[0].bands.map((b: { id: number }) => b.id)).toEqual([2, 5, 9]);
      // Band 5's dynamic settings came through from the parameters.
      expect(ab.instancesA[0].bands[1]).toMatchObject({ routing: "Left", dynamic: { enabled: true, threshold: -30, range: -8 } });
      expect(ab.instancesA[0]).toMatchObject({ outputGain: -3.25, characterMode: 2, bypassed: true });
    });
  });
});

describe("hooks installed after the native side queued values", () => {
  it("consumes and clears every pending global it owns", async () => {
    const queued = `
      window.__vornelEqPendingFullState = ${JSON.stringify(STATE)};
      window.__vornelEqPendingTrackInfo = { name: 'Lead Vox', color: '#ff8800' };
      window.__vornelEqPendingLocalInstances = { instances: [{ id: 'master', name: 'master' }, { id: 'inst_2', name: '' }], activeInstanceIdx: 0 };
      window.__vornelEqPendingRemoteInstances = [{ instanceId: 'peer_9', name: 'Drums' }];
      window.__vornelEqPendingRemoteInstanceDeltas = [[{ instanceId: 'peer_10', name: 'Bass' }]];
      window.__vornelEqPendingEditorPointerPresence = true;`;
    await withShell([queued], async (session) => {
      await session.page.getByTestId("band-handle-2").waitFor();
      const globals = await session.page.evaluate(() => {
        const w = window as unknown as Record<string, unknown>;
        return [
          "__vornelEqPendingFullState",
          "__vornelEqPendingTrackInfo",
          "__vornelEqPendingLocalInstances",
          "__vornelEqPendingRemoteInstances",
          "__vornelEqPendingRemoteInstanceDeltas",
          "__vornelEqPendingEditorPointerPresence",
        ].map((k) => w[k]);
      });
      expect(globals).toEqual([null, null, null, null, [], null]);
      expect(await session.page.getByTestId("instance-master").textContent()).toContain("Lead Vox");
      expect(await session.page.getByTestId("instance-inst_2").textContent()).toContain("Channel 2");
      expect(await session.page.getByTestId("instance-remote_peer_9").textContent()).toContain("Drums");
      expect(await session.page.getByTestId("instance-remote_peer_10").textContent()).toContain("Bass");
      // The queued state was applied at once: no request went out, only the acknowledgement.
      const calls = invoked(await session.sent()).map((c) => c.name);
      expect(calls).not.toContain("requestFullState");
      expect(calls).toContain("acknowledgeFullStateApplied");
    });
  });

  it("lets the bridge queue again once the page has gone", async () => {
    await withShell([], async (session) => {
      await session.page.evaluate(() => window.dispatchEvent(new Event("pagehide")));
      await session.raise("trackInfoUpdate", { name: "Late", color: "" });
      expect(await session.page.evaluate(() => (window as unknown as Record<string, unknown>).__vornelEqPendingTrackInfo)).toEqual({ name: "Late", color: "" });
      expect(await session.page.evaluate(() => typeof (window as unknown as Record<string, unknown>).hydrateFullState)).toBe("undefined");
    });
  });
});

describe("the page without the plug-in", () => {
  it("still edits its own state, and nothing throws", async () => {
    const session = await openPage(browser, { backend: false });
    const errors: string[] = [];
    session.page.on("pageerror", (e) => errors.push(e.message));
    try {
      await session.page.evaluate((state) => (window as unknown as { hydrateFullState(s: unknown): void }).hydrateFullState(state), STATE);
      expect(await dockText(session, 2)).toMatchObject({ bypassed: "false" });
      await session.page.getByTestId("dock-bypass").click();
      await session.page.getByTestId("global-bypass").click();
      expect(await dockText(session, 2)).toMatchObject({ bypassed: "true" });
      expect(await session.page.getByTestId("global-bypass").textContent()).toBe("Active");
      await session.page.waitForTimeout(200);
      expect(errors).toEqual([]);
    } finally {
      await session.close();
    }
  });
});
