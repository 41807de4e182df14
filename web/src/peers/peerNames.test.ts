import { describe, expect, it } from "vitest";
import { orderKey, parseOrder, persistentCounts, renamePeer, reorderKeys, reportedPeerName, resolvePeerName, sortPeersByOrder, type PeerNaming } from "./peerNames";

describe("reportedPeerName", () => {
  it.each([
    ["the entry's name, trimmed", { name: "  Bass DI " }, "h1", false, "Bass DI"],
    ["the track name when there is no name", { trackName: "Drums" }, "h1", false, "Drums"],
    ["a fallback track name gives way to the token", { trackName: "Audio 3", trackNameIsFallback: true, fallbackInstanceToken: "a-b_c9z" }, "h1", false, "Vornel ABC9"],
    ["a fallback flag without a token keeps the name", { trackName: "Audio 3", trackNameIsFallback: true }, "h1", false, "Audio 3"],
    ["no name: the host id's trailing digits, two wide", {}, "vornelEQ_7", false, "Vornel 07"],
    ["no name and no digits: the host id", {}, "peerX", false, "peerX"],
    ["nothing at all", {}, "", false, "Remote"],
    // Two peers from one saved project: the host id's part before ":" tells them apart.
    ["shared persistent id with a token", { trackName: "Kick", trackNameIsFallback: true, fallbackInstanceToken: "kk" }, "proc-a91f:3", true, "Vornel KK-A91F"],
    ["shared persistent id without a token", { trackNameIsFallback: true }, "ab12cd34:0", true, "Vornel EQ-CD34"],
    ["shared persistent id with a real track name keeps it", { trackName: "Kick" }, "ab12cd34:0", true, "Kick"],
  ])("%s", (_label, entry, host, shared, expected) => {
    expect(reportedPeerName(entry, host, shared)).toBe(expected);
  });
});

describe("a user's name for a peer", () => {
  const start: PeerNaming = { userNames: {}, reported: {} };

  it("shows the user's name until the DAW reports a new track name", () => {
    let naming = resolvePeerName(start, "p1", "Audio 1").naming;
    naming = renamePeer(naming, "p1", "  Kick ");
    const steps: [string, string][] = [
      ["Audio 1", "Kick"],
      ["Audio 1", "Kick"],
      ["Kick In", "Kick In"],
      ["Kick In", "Kick In"],
    ];
    for (const [reported, shown] of steps) {
      const r = resolvePeerName(naming, "p1", reported);
      naming = r.naming;
      expect(r.name).toBe(shown);
    }
    expect(naming.userNames).toEqual({});
  });

  it("ignores empty names and keeps other peers' names when one is renamed by the DAW", () => {
    let naming = renamePeer(renamePeer(start, "p1", "Kick"), "p2", "Snare");
    expect(renamePeer(naming, "p1", "   ")).toBe(naming);
    naming = resolvePeerName(naming, "p1", "A").naming;
    naming = resolvePeerName(naming, "p2", "B").naming;
    naming = resolvePeerName(naming, "p1", "A2").naming;
    expect(naming.userNames).toEqual({ p2: "Snare" });
  });
});

describe("order keys", () => {
  const peers = [
    { id: "remote_h1", hostInstanceId: "remote_h1", persistentInstanceId: "P" },
    { id: "remote_h2", hostInstanceId: "remote_h2", persistentInstanceId: "P" },
    { id: "remote_h3", hostInstanceId: "remote_h3", persistentInstanceId: "Q" },
    { id: "remote_h4", hostInstanceId: "remote_h4", persistentInstanceId: "" },
  ];
  it("use the persistent id only when exactly one peer carries it", () => {
    const counts = persistentCounts(peers);
    expect(peers.map((p) => orderKey(p, counts))).toEqual(["P@h1", "P@h2", "Q", "transport@h4"]);
  });

  it.each([
    ["moved keys swap their places, others stay", ["a", "b", "c", "d"], ["c", "b"], ["a", "c", "b", "d"]],
    ["a new key goes to the end", ["a", "b"], ["x", "a"], ["a", "b", "x"]],
    ["nothing stored yet", [], ["b", "a"], ["b", "a"]],
    ["duplicates in storage count once", ["a", "a", "b"], ["b", "a"], ["b", "a"]],
  ])("%s", (_label, stored, moved, expected) => {
    expect(reorderKeys(stored, moved)).toEqual(expected);
  });

  it("keeps at most 256 keys, dropping the oldest", () => {
    const stored = Array.from({ length: 256 }, (_, i) => `k${i}`);
    const out = reorderKeys(stored, ["new"]);
    expect(out).toHaveLength(256);
    expect(out[0]).toBe("k1");
    expect(out[255]).toBe("new");
  });

  it("sorts by stored position, the unknown after in discovery order", () => {
    const out = sortPeersByOrder(["d", "a", "x", "b", "y"], (k) => k, ["b", "a", "d"]);
    expect(out).toEqual(["b", "a", "d", "x", "y"]);
  });

  it.each([
    [null, []],
    ["not json", []],
    ['{"a":1}', []],
    ['["a", 3, "", "b"]', ["a", "b"]],
  ])("reads stored order %s", (raw, expected) => {
    expect(parseOrder(raw)).toEqual(expected);
  });
});
