import { describe, expect, it } from "vitest";
import { SELF_ONLY_TIP, SIDECHAIN_TIP, sidechainButton, sidechainCandidates, type SidechainContext } from "./sidechain";

const peers = [
  { id: "remote_inst_kick", name: "Kick", supportsPeerAudio: true },
  { id: "inst_bass", name: "", supportsPeerAudio: true },
  { id: "inst_fl", name: "Bridged", supportsPeerAudio: false },
  { id: "remote_remote_inst_kick", name: "Kick again", supportsPeerAudio: true },
];
const own = { id: "inst_own", name: "Vocal Bus" };
const local: SidechainContext = { current: { id: "inst_own", name: "Vocal Bus", supportsPeerAudio: true, isPeer: false }, own, peers };
const onKick: SidechainContext = { current: { id: "remote_inst_kick", name: "Kick", supportsPeerAudio: true, isPeer: true }, own, peers };

describe("sidechain candidates", () => {
  it.each<[string, SidechainContext, Array<[string, string]>]>([
    ["editing this instance: the peers with audio, each id once", local, [["inst_kick", "Kick"], ["inst_bass", "VornelEQ Peer"]]],
    ["editing a peer: this instance first, the peer itself left out", onKick, [["inst_own", "Vocal Bus (This VornelEQ)"], ["inst_bass", "VornelEQ Peer"]]],
    [
      "an unnamed own instance is called This VornelEQ",
      { ...onKick, own: { id: "remote_inst_own", name: " " } },
      [["inst_own", "This VornelEQ (This VornelEQ)"], ["inst_bass", "VornelEQ Peer"]],
    ],
    ["no peers, no candidates", { ...local, peers: [] }, []],
  ])("%s", (_name, ctx, expected) => {
    expect(sidechainCandidates(ctx).map((c) => [c.source, c.label])).toEqual(expected);
  });
});

describe("the sidechain button", () => {
  it.each<[string, SidechainContext, string, Record<string, unknown>]>([
    ["self", local, "", { text: "Sidechain", title: SIDECHAIN_TIP, disabled: false, missing: false, stale: null }],
    ["a known peer by any prefix", local, "remote_inst_kick", { text: "Kick", missing: false, stale: null }],
    ["a peer without a name", local, "inst_bass", { text: "VornelEQ Peer", missing: false }],
    ["this instance, from a peer", onKick, "inst_own", { text: "Vocal Bus", missing: false }],
    ["a source nobody knows", local, "inst_gone_for_good", { text: "Missing Peer", missing: true, stale: "Stale ID: inst_gone_" }],
    [
      "an instance without peer audio",
      { ...local, current: { ...local.current, supportsPeerAudio: false } },
      "",
      { text: "Self only", title: SELF_ONLY_TIP, disabled: true },
    ],
  ])("%s", (_name, ctx, source, expected) => {
    expect(sidechainButton(ctx, source)).toMatchObject(expected);
  });
});
