import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageState } from "../store/store";
import { initialState } from "../store/state";
import { hydrateRemoteState, resetPeerSync, updateRemoteInstances, writePeerGlobal, flushPeerWrites, switchPeerSlot } from "./peerSync";
import { switchInstance, updateCard } from "../instances/instanceActions";
import { editPeerBand, sendPeerBandList } from "./peerSync";
import { normaliseBand } from "../store/bands";
import { PEER_FLUSH_MS } from "./peerWrites";
import { RECONCILE_MS } from "./overlays";
import { MISSING_PEER_GRACE_MS } from "./peerList";

type W = Record<string, unknown>;
const w = window as unknown as W;
type Call = [string, ...unknown[]];
let calls: Call[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date", "performance"] });
  calls = [];
  const record = (name: string) => (...args: unknown[]) => void calls.push([name, ...args]);
  w.VSTBridge = Object.fromEntries(
    ["setRemoteParametersBatch", "requestRemoteState", "applyRemoteABSlot", "setInstanceNetworkVisible", "setSelectedPeerSpectrumTarget", "setRemoteBandSoloMode", "applyLocalInstanceState", "setRemoteBandSidechainSource", "setGlobalSolo", "setVornelMonitor"].map((n) => [n, record(n)]),
  );
  pageState.value = { ...initialState(), hydrated: true };
  resetPeerSync();
  updateRemoteInstances([{ instanceId: "p1", trackName: "Drums", bands: [] }, { instanceId: "p2", trackName: "Bass", bands: [] }]);
});

afterEach(() => {
  resetPeerSync();
  delete w.VSTBridge;
  pageState.value = initialState();
  vi.useRealTimers();
});

const named = (name: string) => calls.filter((c) => c[0] === name).map((c) => c.slice(1));
const peer = (id: string) => pageState.peek().peers.find((p) => p.id === `remote_${id}`)!;

describe("peer global writes", () => {
  it("leave at once, then at most once per 32 ms per flush, with only the newest value per parameter", () => {
    writePeerGlobal(peer("p1"), "master_out", 1);
    expect(named("setRemoteParametersBatch")).toEqual([["p1", { master_out: 1 }]]);
    vi.advanceTimersByTime(10);
    writePeerGlobal(peer("p1"), "master_out", 2);
    writePeerGlobal(peer("p1"), "master_out", 3);
    writePeerGlobal(peer("p2"), "global_bypass", true);
    expect(named("setRemoteParametersBatch")).toHaveLength(1);
    vi.advanceTimersByTime(PEER_FLUSH_MS - 10 - 1);
    expect(named("setRemoteParametersBatch")).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(named("setRemoteParametersBatch").slice(1)).toEqual([
      ["p1", { master_out: 3 }],
      ["p2", { global_bypass: 1 }],
    ]);
    // Shown at once, before any answer.
    expect(peer("p1").outputGain).toBe(3);
    expect(peer("p2").bypassed).toBe(true);
  });

  it("are flushed at once at the end of an interaction", () => {
    writePeerGlobal(peer("p1"), "character_mode", 1);
    writePeerGlobal(peer("p1"), "character_mode", 2);
    flushPeerWrites();
    expect(named("setRemoteParametersBatch")).toEqual([
      ["p1", { character_mode: 1 }],
      ["p1", { character_mode: 2 }],
    ]);
  });

  it("ask the peer again once the promises have lapsed", () => {
    writePeerGlobal(peer("p1"), "master_out", -6);
    vi.advanceTimersByTime(RECONCILE_MS - 1);
    writePeerGlobal(peer("p1"), "master_out", -5);
    vi.advanceTimersByTime(RECONCILE_MS - 1);
    expect(named("requestRemoteState")).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(named("requestRemoteState")).toEqual([["p1"]]);
  });
});

describe("a peer's A/B switch", () => {
  it("is kept against an old report and confirmed by the peer", () => {
    switchPeerSlot(peer("p1"), "B");
    expect(named("applyRemoteABSlot")).toEqual([["p1", 1]]);
    hydrateRemoteState("p1", { active_slot: 0 });
    expect(peer("p1").activeSlot).toBe("B");
    vi.advanceTimersByTime(1500);
    hydrateRemoteState("p1", { active_slot: 0 });
    expect(peer("p1").activeSlot).toBe("A");
  });
});

describe("the current peer leaving the network", () => {
  it("keeps its card for the grace time, then goes back to the own first card", () => {
    expect(switchInstance("remote_p2")).toBe(true);
    updateRemoteInstances([{ instanceId: "p1", trackName: "Drums", bands: [] }]);
    expect(pageState.peek().currentInstanceId).toBe("remote_p2");
    vi.advanceTimersByTime(MISSING_PEER_GRACE_MS - 1);
    expect(pageState.peek().peers.map((p) => p.id)).toEqual(["remote_p1", "remote_p2"]);
    // No further list arrives: the grace time ends by itself.
    vi.advanceTimersByTime(1);
    expect(pageState.peek().currentInstanceId).toBe("master");
    expect(pageState.peek().peers.map((p) => p.id)).toEqual(["remote_p1"]);
    expect(named("applyLocalInstanceState")).toHaveLength(1);
  });

  it("stays when it comes back within the grace time", () => {
    switchInstance("remote_p2");
    updateRemoteInstances([{ instanceId: "p1", trackName: "Drums", bands: [] }]);
    vi.advanceTimersByTime(1000);
    updateRemoteInstances([{ instanceId: "p1", trackName: "Drums", bands: [] }, { instanceId: "p2", trackName: "Bass", bands: [] }]);
    vi.advanceTimersByTime(MISSING_PEER_GRACE_MS);
    expect(pageState.peek().currentInstanceId).toBe("remote_p2");
  });
});

describe("the target lock", () => {
  it("refuses every card but the current one", () => {
    pageState.value = { ...pageState.peek(), settings: { ...pageState.peek().settings, targetLocked: true } };
    expect(switchInstance("remote_p1")).toBe(false);
    expect(switchInstance("master")).toBe(true);
    expect(named("requestRemoteState")).toEqual([]);
  });
});

describe("writes to a peer", () => {
  const bands = [{ id: 2, freq: 500, gain: 2, type: 2, q: 1, slope: 1, bypass: false, routing: 0, isActive: true, dynamic: { enabled: true } }];

  it.each([
    [true, 1, 1],
    [false, 0, 0],
  ])("with peer audio %s carry sidechain, solo and monitor calls %i/%i", (audio, sidechains, audioCalls) => {
    updateRemoteInstances([{ instanceId: "p3", trackName: "FL", supportsPeerAudio: audio, bands }]);
    switchInstance("remote_p3");
    editPeerBand(2, { gain: 4, dynamic: { sidechainSource: "remote_p1" } });
    updateCard("remote_p3", { isGlobalSolo: true, isVornelMonitor: true });
    expect(named("setRemoteBandSidechainSource")).toHaveLength(sidechains);
    expect(named("setGlobalSolo")).toHaveLength(audioCalls);
    expect(named("setVornelMonitor")).toHaveLength(audioCalls);
    // The band edit itself always reaches the peer, as one batch for the peer.
    expect(named("setRemoteParametersBatch").at(-1)?.[0]).toBe("p3");
  });

  it("send a whole band list with every other slot parked", () => {
    sendPeerBandList(peer("p1"), [normaliseBand({ id: 4, freq: 700, gain: -3, type: "Peak", bypass: false })]);
    const [[host, params]] = named("setRemoteParametersBatch") as [[string, Record<string, number>]];
    expect(host).toBe("p1");
    expect(params.band4_gain).toBe(-3);
    expect(params.band4_bypass).toBe(0);
    for (const n of [1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12]) expect(params[`band${n}_bypass`]).toBe(1);
    expect(peer("p1").bands.map((b) => b.id)).toEqual([4]);
  });
});
