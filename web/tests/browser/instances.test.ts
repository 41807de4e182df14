/**
 * The instances panel in the built page with the real injected bridge: lists fed as the native
 * side raises them, the rail and the master list, switching to a peer and editing it, the peer's
 * A/B switch against stale reports, reordering and renaming, and the target lock. Screenshots of
 * the rail and the master list land in test-results/.
 */
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { invoked, launchChromium, type PageSession, type SentEvent } from "./harness";
import { fullParams, withHydratedPage } from "./fullState";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const VIEWPORT = { width: 1078, height: 630 };
const PEER = "vornelEQ_peer_drums_0042";
const PEER2 = "vornelEQ_peer_bass_0077";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(resultsDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

const OWN_BANDS = { 2: { freq: 1000, gain: 3, q: 1, type: 2, bypass: 0 }, 9: { freq: 30, type: 0, slope: 2, bypass: 0 } };

const band = (id: number, freq: number, gain: number, type = 2, extra: Record<string, unknown> = {}) => ({ id, freq, gain, q: 1, type, slope: 1, bypass: false, solo: false, routing: 0, isActive: true, dynamic: { enabled: false }, ...extra });

const localList = {
  instances: [
    { id: "master", name: "Lead Vox", color: "#00f0ff", mixerIndex: 0, outputGain: 0, characterMode: 0, bands: [band(2, 1000, 3), band(9, 30, 0, 0)] },
    { id: "inst-2", name: "Backing Vox", color: "#A78BFA", mixerIndex: 1, outputGain: -1.5, characterMode: 1, bands: [band(1, 200, -2), band(3, 4000, 2, 3)] },
    { id: "inst-3", name: "Room", color: "#A78BFA", mixerIndex: 2, bypassed: true, characterMode: 2, bands: [] },
  ],
  activeInstanceIdx: 0,
};

function snapshot(id: string, name: string, color: string, bands: unknown[], extra: Record<string, unknown> = {}) {
  return { instanceId: id, previewRevision: 1, trackName: name, trackNameIsFallback: false, fallbackInstanceToken: "", persistentInstanceId: `p-${id}`, color, bypassed: false, outputGain: 0, gainScale: 100, characterMode: 0, activeSlot: 0, activeInstance: 0, instanceCount: 1, isGlobalSolo: false, isVornelMonitor: false, sidechainSources: {}, bands, ...extra };
}

const peers = [
  snapshot(PEER, "Drums Bus", "#F59E0B", [band(1, 60, 4, 1), band(2, 1200, -3), band(4, 5000, 2), band(6, 9000, 1.5, 3)], { isVornelMonitor: true }),
  snapshot(PEER2, "Bass DI", "#22C55E", [band(3, 90, 0, 0, { slope: 2 }), band(5, 700, -4.5, 2, { dynamic: { enabled: true } })], { outputGain: -2 }),
];

/** The peer's full state as the native side answers "requestRemoteState". */
const peerState = (slot: number, bands: Record<number, Record<string, number>>) => ({ sourceId: PEER, params: { ...fullParams(bands, { active_slot: slot }), sidechainSources: {} } });
const PEER_BANDS_A = { 1: { freq: 60, gain: 4, type: 1, bypass: 0 }, 2: { freq: 1200, gain: -3, q: 1, type: 2, bypass: 0 }, 4: { freq: 5000, gain: 2, q: 1, type: 2, bypass: 0 } };
const PEER_BANDS_B = { 3: { freq: 300, gain: 6, q: 2, type: 2, bypass: 0 } };

function withInstances<T>(body: (session: PageSession) => Promise<T>, scriptsBefore: string[] = []): Promise<T> {
  return withHydratedPage(browser, { viewport: VIEWPORT, bands: OWN_BANDS, instanceId: "inst_own", readyTestId: "band-handle-2", scriptsBefore }, async (session) => {
    await session.raise("updateLocalInstances", localList);
    await session.raise("updateRemoteInstances", { instances: peers });
    await session.page.getByTestId(`instance-remote_${PEER2}`).waitFor();
    return body(session);
  });
}

const calls = (sent: SentEvent[], name: string) => invoked(sent).filter((c) => c.name === name).map((c) => c.params);
const events = (sent: SentEvent[], eventId: string) => sent.filter((e) => e.eventId === eventId).map((e) => e.payload);
const since = async (session: PageSession, from: number) => (await session.sent()).slice(from);
const count = async (session: PageSession) => (await session.sent()).length;

async function handleCentre(page: Page, id: number) {
  const box = (await page.getByTestId(`band-handle-${id}`).boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function openPeer(session: PageSession): Promise<void> {
  await session.page.getByTestId(`instance-remote_${PEER}`).click();
  await session.raise("remoteStateHydration", peerState(0, PEER_BANDS_A));
  await session.page.getByTestId("band-handle-4").waitFor();
}

describe("the rail and the master list", () => {
  it("the rail's right end names the instance being edited, never by its id", async () => {
    await withInstances(async (session) => {
      const { page } = session;
      const status = page.getByTestId("host-status");
      expect(await status.getAttribute("data-instance-id")).toBe("inst_own");
      await expect.poll(() => status.textContent()).toBe("Lead Vox");
      await session.raise("trackInfoUpdate", { name: "Vocals", color: "" });
      await expect.poll(() => status.textContent()).toBe("Vocals");
      await openPeer(session);
      await expect.poll(() => status.textContent()).toBe("Drums Bus");
      await page.getByTestId("instance-inst-2").click();
      await expect.poll(() => status.textContent()).toBe("Backing Vox");
      expect(await page.getByTestId("bottom-rail").innerText()).not.toMatch(/inst_own|instance |bridge/);
    });
  });

  it("show every card with its words and counts, and screenshots of both", async () => {
    await withInstances(async ({ page }) => {
      const tabs = await page.getByTestId("instance-stack").locator("li").allTextContents();
      expect(tabs).toEqual(["Lead Vox2B", "Backing Vox2B", "Room0B", "Drums BusLive", "Bass DILive"]);
      expect(await page.getByTestId("instance-count").textContent()).toBe("5 Instances");
      expect(await page.getByTestId(`instance-remote_${PEER}`).getAttribute("title")).toBe("Drums Bus - Live peer");
      await page.getByTestId("bottom-rail").screenshot({ path: resolve(resultsDir, "instances-rail.png") });

      await page.getByTestId("open-master-list").click();
      const list = page.getByTestId("master-list");
      await list.waitFor();
      expect(await page.getByTestId("master-counts").textContent()).toBe("5 visible / 4 active / 2 remote");
      expect(await page.getByTestId("master-monitor-status").textContent()).toBe("Vornel Monitor Active");
      expect(await page.getByTestId("master-monitor-status").getAttribute("title")).toBe("Drums Bus");
      const stack = page.getByTestId("master-section-stack");
      const network = page.getByTestId("master-section-network");
      expect(await stack.locator("header").textContent()).toBe("Vornel Stack3 cardsDrag the grip to organize");
      expect(await network.locator("header").textContent()).toBe("DAW Network2 peersOrder is saved across editors");
      expect(await network.textContent()).toContain("Linked DAW peers");
      // Drums: four bands, three cells and one more; the monitor shows its status word.
      const drums = page.getByTestId(`master-card-remote_${PEER}`);
      expect(await drums.locator(".mcard-cell").allTextContents()).toEqual(["LS60+4.0dB", "Bell1.2k-3.0dB", "Bell5k+2.0dB", "+1Bands"]);
      expect(await page.getByTestId(`master-status-remote_${PEER}`).textContent()).toBe("Monitor");
      const bass = page.getByTestId(`master-card-remote_${PEER2}`);
      expect(await bass.locator(".mcard-meta").textContent()).toBe("Remote2 bands1 dynPure");
      expect(await bass.locator(".mcard-cell").allTextContents()).toEqual(["LC9048dB/o", "Bell700-4.5dB"]);
      expect(await page.getByTestId("master-card-inst-3").locator(".mcard-cell").allTextContents()).toEqual(["Flat EQ"]);
      expect(await page.getByTestId("master-status-inst-3").textContent()).toBe("Byp");
      expect(await page.getByTestId("master-status-master").textContent()).toBe("Live");
      expect(await page.getByTestId("master-card-master").locator(".mcard-meta").textContent()).toBe("Mix 002 bandsPure");
      expect(await page.getByTestId(`master-solo-remote_${PEER}`).getAttribute("title")).toBe("The Vornel Monitor cannot solo itself");
      expect(await page.getByTestId(`master-solo-remote_${PEER2}`).getAttribute("title")).toBe("Solo Bass DI");
      await page.screenshot({ path: resolve(resultsDir, "instances-master-list.png") });

      await page.getByTestId("master-filter").fill("vox");
      expect(await page.getByTestId("master-counts").textContent()).toBe("2 visible / 2 active / 2 remote");
      expect(await stack.locator("header").textContent()).toContain("Clear filter to reorder");
      await page.keyboard.press("Escape");
      await list.waitFor({ state: "detached" });
    });
  });

  it("tells the native side the network is visible while the list is open", async () => {
    await withInstances(async (session) => {
      const from = await count(session);
      await session.page.getByTestId("header-master-list").click();
      await session.page.getByTestId("master-list-backdrop").click({ position: { x: 5, y: 5 } });
      await session.page.getByTestId("master-list").waitFor({ state: "detached" });
      expect(calls(await since(session, from), "setInstanceNetworkVisible")).toEqual([[true], [false]]);
    });
  });
});

describe("the band dock's instance list", () => {
  it("lists every card with its tag and bands and switches to the one picked", async () => {
    await withInstances(async (session) => {
      const { page } = session;
      await page.getByTestId("dock-instances").click();
      const list = page.getByTestId("dock-target-list");
      expect(await list.locator(".dock-targets-head").textContent()).toBe("Vornel Instances5 instances • 2 linked peers");
      expect(await list.locator(".dock-target").allTextContents()).toEqual([
        "Lead VoxVORNEL 012 BANDS",
        "Backing VoxVORNEL 022 BANDS",
        "RoomVORNEL 030 BANDS",
        "Drums BusDAW NET4 BANDS",
        "Bass DIDAW NET2 BANDS",
      ]);
      const from = await count(session);
      await page.getByTestId(`dock-target-remote_${PEER2}`).click();
      await list.waitFor({ state: "detached" });
      expect(calls(await since(session, from), "requestRemoteState")).toEqual([[PEER2]]);
      expect(await page.getByTestId(`instance-remote_${PEER2}`).getAttribute("data-current")).toBe("true");
    });
  });
});

describe("editing a peer", () => {
  it("opens it from the master list, asks for its state and draws its bands", async () => {
    await withInstances(async (session) => {
      const { page } = session;
      await page.getByTestId("open-master-list").click();
      const from = await count(session);
      await page.getByTestId(`master-open-remote_${PEER}`).click();
      await page.getByTestId("master-list").waitFor({ state: "detached" });
      const sent = await since(session, from);
      expect(calls(sent, "requestRemoteState")).toEqual([[PEER]]);
      expect(calls(sent, "setRemoteBandSoloMode")).toEqual([[PEER, 0]]);
      expect(calls(sent, "setSelectedPeerSpectrumTarget").map((p) => p[0])).toEqual([PEER]);
      // The peer's card shows what its snapshot said until its state arrives.
      expect(await page.locator("[data-band-handle]").count()).toBe(4);
      await session.raise("remoteStateHydration", peerState(0, PEER_BANDS_A));
      await page.getByTestId("band-handle-6").waitFor({ state: "detached" });
      expect(await page.locator("[data-band-handle]").count()).toBe(3);
      expect(await page.getByTestId("remote-pill").textContent()).toBe("EditingDrums Busums_0042");
      await page.screenshot({ path: resolve(resultsDir, "instances-editing-peer.png") });
    });
  });

  it("sends a drag of its band to the peer with gestures, never to the own parameters", async () => {
    await withInstances(async (session) => {
      const { page } = session;
      await openPeer(session);
      const from = await count(session);
      const start = await handleCentre(page, 2);
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      for (let i = 1; i <= 10; i++) await page.mouse.move(start.x + 8 * i, start.y - 3 * i);
      await page.mouse.up();
      const sent = await since(session, from);
      expect(calls(sent, "beginRemoteParameterGesture")).toEqual([
        [PEER, "band2_freq"],
        [PEER, "band2_gain"],
      ]);
      expect(calls(sent, "endRemoteParameterGesture")).toEqual([
        [PEER, "band2_freq"],
        [PEER, "band2_gain"],
      ]);
      const batches = events(sent, "vornelEqSetRemoteParametersBatch") as { targetId: string; updates: Record<string, number> }[];
      expect(batches.length).toBeGreaterThan(0);
      expect(batches.every((b) => b.targetId === PEER)).toBe(true);
      const last = batches.at(-1)!.updates;
      expect(last.band2_freq).toBeGreaterThan(1200);
      expect(last.band2_gain).toBeGreaterThan(-3);
      expect(events(sent, "vornelEqSetParameter")).toEqual([]);
      expect(calls(sent, "beginParameterGesture")).toEqual([]);

      // The peer's own older report arriving now does not pull the band back.
      await session.raise("remoteParameterUpdate", { sourceId: PEER, paramId: "band2_freq", value: 1200 });
      const after = await handleCentre(page, 2);
      expect(after.x).toBeGreaterThan(start.x + 40);
    });
  });

  it("switches its A/B slot, ignoring its reports of the old slot until it confirms", async () => {
    await withInstances(async (session) => {
      const { page } = session;
      await openPeer(session);
      const from = await count(session);
      await page.getByTestId("ab-b").click();
      const sent = await since(session, from);
      expect(calls(sent, "applyRemoteABSlot")).toEqual([[PEER, 1]]);
      expect(calls(sent, "requestRemoteState")).toEqual([[PEER]]);
      expect(await page.getByTestId("ab-b").getAttribute("aria-pressed")).toBe("true");
      // A report still naming A is ignored: the header stays on B and the A bands stay.
      await session.raise("remoteStateHydration", peerState(0, { 1: { freq: 60, gain: 4, type: 1, bypass: 0 } }));
      expect(await page.getByTestId("ab-b").getAttribute("aria-pressed")).toBe("true");
      expect(await page.locator("[data-band-handle]").count()).toBe(3);
      // The peer confirms B with its B bands.
      await session.raise("remoteStateHydration", peerState(1, PEER_BANDS_B));
      await page.getByTestId("band-handle-3").waitFor();
      expect(await page.locator("[data-band-handle]").count()).toBe(1);
      expect(await page.getByTestId("ab-b").getAttribute("aria-pressed")).toBe("true");
    });
  });
});

describe("the own A/B slots", () => {
  it("switch with the merged card list and paste a copied slot keeping the cards' names", async () => {
    await withInstances(async (session) => {
      const { page } = session;
      const from = await count(session);
      await page.getByTestId("ab-b").click();
      let sent = await since(session, from);
      expect(events(sent, "vornelEqSetParameter")).toContainEqual({ paramId: "active_slot", value: 1 });
      const applied = calls(sent, "applyLocalInstanceState");
      expect(applied.map((p) => [p[0], p[1]])).toEqual([[0, 3]]);
      // B had only its own first card (flat, under its own name): the other two came over from A.
      expect(await page.getByTestId("instance-stack").locator("li .name").allTextContents()).toEqual(["VornelEQ", "Backing Vox", "Room", "Drums Bus", "Bass DI"]);
      expect(await page.getByTestId("instance-master").textContent()).toContain("0B");

      await page.getByTestId("copy-slot").click();
      await page.getByTestId("ab-a").click();
      expect(await page.getByTestId("instance-master").textContent()).toContain("2B");
      const beforePaste = await count(session);
      await page.getByTestId("paste-slot").click();
      sent = await since(session, beforePaste);
      expect(calls(sent, "applyLocalInstanceState").map((p) => [p[0], p[1], (p[2] as { name: string }).name])).toEqual([[0, 3, "Lead Vox"]]);
      // The first card took B's (flat) content and kept its name.
      expect(await page.getByTestId("instance-master").textContent()).toBe("Lead Vox0B");
      expect(await page.locator("[data-band-handle]").count()).toBe(0);
    });
  });
});

describe("reordering, renaming and the target lock", () => {
  it("moves a local card by its grip and sends the single move", async () => {
    await withInstances(async (session) => {
      const { page } = session;
      await page.getByTestId("open-master-list").click();
      const from = await count(session);
      await page.getByTestId("master-grip-inst-3").dragTo(page.getByTestId("master-card-master"));
      expect(calls(await since(session, from), "reorderInstances")).toEqual([[2, 0]]);
      expect(await page.getByTestId("master-section-stack").locator(".mcard-name").allTextContents()).toEqual(["Room", "Lead Vox", "Backing Vox"]);
      // Peers reorder among themselves and remember it in the shared order.
      await page.getByTestId(`master-grip-remote_${PEER2}`).dragTo(page.getByTestId(`master-card-remote_${PEER}`));
      expect(await page.getByTestId("master-section-network").locator(".mcard-name").allTextContents()).toEqual(["Bass DI", "Drums Bus"]);
      expect(JSON.parse((await page.evaluate(() => localStorage.getItem("vornelEQ_remote_card_order_v1")))!)).toEqual([`p-${PEER2}`, `p-${PEER}`]);
      // A card dropped on the other section changes nothing.
      await page.getByTestId("master-grip-master").dragTo(page.getByTestId(`master-card-remote_${PEER}`));
      expect(calls(await since(session, from), "reorderInstances")).toEqual([[2, 0]]);
    });
  });

  it("renames a local card through the native side and a peer until the DAW renames it", async () => {
    await withInstances(async (session) => {
      const { page } = session;
      await page.getByTestId("open-master-list").click();
      const from = await count(session);
      await page.getByTestId("master-name-inst-2").click();
      await page.getByTestId("master-name-input-inst-2").fill("  Choir  ");
      await page.keyboard.press("Enter");
      expect(calls(await since(session, from), "setInstanceProperties")).toEqual([[1, "inst-2", "Choir"]]);

      await page.getByTestId(`master-name-remote_${PEER}`).click();
      await page.getByTestId(`master-name-input-remote_${PEER}`).fill("Kick");
      await page.keyboard.press("Enter");
      expect(await page.getByTestId(`instance-remote_${PEER}`).textContent()).toContain("Kick");
      // Escape cancels an inline rename.
      await page.getByTestId(`master-name-remote_${PEER2}`).click();
      await page.getByTestId(`master-name-input-remote_${PEER2}`).fill("Nope");
      await page.keyboard.press("Escape");
      expect(await page.getByTestId(`master-name-remote_${PEER2}`).textContent()).toBe("Bass DI");

      await session.raise("updateRemoteInstances", { instances: peers });
      expect(await page.getByTestId(`instance-remote_${PEER}`).textContent()).toContain("Kick");
      await session.raise("updateRemoteInstances", { instances: [{ ...peers[0], trackName: "Drum Room" }, peers[1]] });
      expect(await page.getByTestId(`instance-remote_${PEER}`).textContent()).toContain("Drum Room");
    });
  });

  it("refuses other cards under the target lock, by click and by Ctrl+arrows", async () => {
    await withInstances(async (session) => {
      const { page } = session;
      await page.getByTestId("open-master-list").click();
      await page.getByTestId("master-lock").click();
      expect(await page.getByTestId("master-lock").textContent()).toBe("Target Locked");
      expect(await page.getByTestId(`master-open-remote_${PEER}`).isDisabled()).toBe(true);
      await page.keyboard.press("Escape");
      const from = await count(session);
      await page.getByTestId("instance-inst-2").click();
      await page.keyboard.press("Control+ArrowRight");
      const sent = await since(session, from);
      expect(calls(sent, "applyLocalInstanceState")).toEqual([]);
      expect(calls(sent, "requestRemoteState")).toEqual([]);
      expect(await page.getByTestId("instance-master").getAttribute("data-current")).toBe("true");
      expect(await page.evaluate(() => localStorage.getItem("vornelEQ_focus_target_locked_v1"))).toBe("true");
    });
  });
});
