import { describe, expect, it } from "vitest";
import { MISSING_PEER_GRACE_MS, applyPeerDeltas, applyPeerList, initialNetwork, type NetworkState } from "./peerList";
import { withValueOverlay, withBandOverlay, emptyRuntime } from "./overlays";
import { orderKey, persistentCounts } from "./peerNames";
import { normaliseBand } from "../store/bands";

const T0 = 50_000;

/** A snapshot as the native side sends it (indices for type, slope and routing). */
function snapshot(id: string, extra: Record<string, unknown> = {}) {
  return {
    instanceId: id,
    trackName: `Track ${id}`,
    color: "#FF8800",
    bypassed: false,
    outputGain: 0,
    gainScale: 100,
    characterMode: 0,
    activeSlot: 0,
    persistentInstanceId: `persist-${id}`,
    bands: [{ id: 1, freq: 120, gain: 3, type: 2, q: 1, slope: 1, bypass: false, solo: false, routing: 0, isActive: true, dynamic: { enabled: false } }],
    ...extra,
  };
}

const apply = (net: NetworkState, data: unknown, peers = [] as ReturnType<typeof applyPeerList>["peers"], current = "master", now = T0) => applyPeerList(peers, current, net, data, now);

describe("full peer lists", () => {
  it("accepts a list, a JSON text or {instances}, and drops entries without an id", () => {
    const list = [snapshot("a"), { trackName: "no id" }, snapshot("vornelEQ_b")];
    for (const data of [list, JSON.stringify(list), { instances: list }]) {
      const { peers } = apply(initialNetwork(), data);
      expect(peers.map((p) => [p.id, p.name, p.color, p.isCollisionReference])).toEqual([
        ["remote_a", "Track a", "#FF8800", true],
        ["remote_vornelEQ_b", "Track vornelEQ_b", "#FF8800", true],
      ]);
    }
    expect(apply(initialNetwork(), "{broken").peers).toEqual([]);
  });

  it("maps band indices and drops parked and dead bands", () => {
    const bands = [
      { id: 1, freq: 40, type: 0, slope: 3, routing: 2, bypass: false },
      { id: 2, freq: 1000, gain: 2, type: 2, isActive: false },
      // Slot 3 exactly as an empty slot is written.
      { id: 3, freq: 20 * Math.pow(1000, 2 / 7), gain: 0, q: 0.707, type: 2, slope: 1, bypass: true, routing: 0 },
      { id: 4, freq: 8000, gain: -3, type: 3, q: 0.7, routing: 4, bypass: false },
    ];
    const [peer] = apply(initialNetwork(), [snapshot("a", { bands })]).peers;
    expect(peer.bands.map((b) => [b.id, b.type, b.slope, b.routing])).toEqual([
      [1, "Low Cut", "96 dB/oct", "Side"],
      [4, "High Shelf", "24 dB/oct", "Right"],
    ]);
  });

  it("leaves the cards untouched when the list's content did not change", () => {
    const first = apply(initialNetwork(), [snapshot("a"), snapshot("b")]);
    const same = apply(first.net, [snapshot("b"), snapshot("a")], first.peers);
    expect(same.peers).toBe(first.peers);
    const changed = apply(first.net, [snapshot("a"), snapshot("b", { outputGain: -3 })], first.peers);
    expect(changed.peers).not.toBe(first.peers);
    expect(changed.peers.find((p) => p.id === "remote_b")?.outputGain).toBe(-3);
  });

  it("shows the page's live promises over the list's values", () => {
    const net = initialNetwork({ runtimes: { a: withBandOverlay(withValueOverlay(emptyRuntime(), "master_out", 6, T0), 1, normaliseBand({ id: 1, freq: 500, gain: -2 }), T0) } });
    const [peer] = apply(net, [snapshot("a", { outputGain: 0 })], [], "master", T0 + 100).peers;
    expect(peer.outputGain).toBe(6);
    expect(peer.bands.map((b) => b.freq)).toEqual([500]);
    const [later] = apply(net, [snapshot("a", { outputGain: 0 })], [], "master", T0 + 1600).peers;
    expect(later.outputGain).toBe(0);
    expect(later.bands.map((b) => b.freq)).toEqual([120]);
  });

  it("gives peers sharing a persistent id host-id suffixes and separate order keys", () => {
    const list = [
      snapshot("procA:1", { persistentInstanceId: "same", trackNameIsFallback: true, fallbackInstanceToken: "kick" }),
      snapshot("procB:1", { persistentInstanceId: "same", trackNameIsFallback: true, fallbackInstanceToken: "kick" }),
      snapshot("c", { persistentInstanceId: "alone" }),
    ];
    const { peers } = apply(initialNetwork(), list);
    expect(peers.map((p) => p.name)).toEqual(["Vornel KICK-ROCA", "Vornel KICK-ROCB", "Track c"]);
    const counts = persistentCounts(peers);
    expect(peers.map((p) => orderKey(p, counts))).toEqual(["same@procA:1", "same@procB:1", "alone"]);
  });

  it("shows peers in the stored order, the unknown ones after as discovered", () => {
    const net = initialNetwork({ order: ["persist-c", "persist-a"] });
    expect(apply(net, [snapshot("a"), snapshot("b"), snapshot("c"), snapshot("d")]).peers.map((p) => p.id)).toEqual(["remote_c", "remote_a", "remote_b", "remote_d"]);
  });

  it("keeps a vanished current peer for the grace time, then drops it", () => {
    const first = apply(initialNetwork(), [snapshot("a"), snapshot("b")]);
    let net = first.net;
    let peers = first.peers;
    const steps: [number, string[], boolean][] = [
      [0, ["remote_a", "remote_b"], false],
      [1000, ["remote_a", "remote_b"], false],
      [MISSING_PEER_GRACE_MS, ["remote_a"], true],
    ];
    for (const [dt, ids, drop] of steps) {
      const r = apply(net, [snapshot("a")], peers, "remote_b", T0 + 10 + dt);
      expect(r.peers.map((p) => p.id)).toEqual(ids);
      expect(r.dropCurrent).toBe(drop);
      net = r.net;
      peers = r.peers;
    }
    expect(net.runtimes.b).toBeUndefined();
  });

  it("refreshes the band shadows from the list", () => {
    const { net } = apply(initialNetwork(), [snapshot("a")]);
    expect(net.runtimes.a.shadow[0]).toMatchObject({ freq: 120, gain: 3 });
    expect(net.runtimes.a.shadow[1].isActive).toBe(false);
  });
});

describe("peer deltas", () => {
  const first = apply(initialNetwork(), [snapshot("a"), snapshot("b"), snapshot("c")]);

  it("replace only the changed cards and leave the others as they were", () => {
    const r = applyPeerDeltas(first.peers, first.net, [snapshot("b", { bypassed: true })], T0);
    expect(r.peers.map((p) => p.id)).toEqual(["remote_a", "remote_b", "remote_c"]);
    expect(r.peers[0]).toBe(first.peers[0]);
    expect(r.peers[2]).toBe(first.peers[2]);
    expect(r.peers[1].bypassed).toBe(true);
  });

  it("do nothing for an unchanged peer and append a new one", () => {
    expect(applyPeerDeltas(first.peers, first.net, [snapshot("c")], T0).peers).toBe(first.peers);
    const r = applyPeerDeltas(first.peers, first.net, { instances: [snapshot("d")] }, T0);
    expect(r.peers.map((p) => p.id)).toEqual(["remote_a", "remote_b", "remote_c", "remote_d"]);
  });

  it("leave the next full list free to put back what a delta changed", () => {
    const delta = applyPeerDeltas(first.peers, first.net, [snapshot("b", { outputGain: 4 })], T0);
    const back = apply(delta.net, [snapshot("a"), snapshot("b"), snapshot("c")], delta.peers);
    expect(back.peers.find((p) => p.id === "remote_b")?.outputGain).toBe(0);
  });
});
