import { describe, expect, it } from "vitest";
import { analyserSettings } from "./analyserSettings";
import { initialState, type PageState } from "../store/state";
import { normaliseBand } from "../store/bands";
import { normaliseCard } from "../store/instances";

const bands = [normaliseBand({ id: 2, routing: "Side" }), normaliseBand({ id: 3, routing: "Stereo" }), normaliseBand({ id: 4, routing: "Left", isActive: false })];

function state(extra: Partial<PageState>): PageState {
  const base = initialState({ analyzerResponseMode: "precise" });
  const master = { ...base.instancesA[0], bands };
  return { ...base, instancesA: [master], instancesB: [master], ...extra };
}

const peer = (supportsSelectedAnalyzer: boolean | undefined) =>
  normaliseCard({ id: "remote_p1", isCollisionReference: true, bands: [{ id: 2, routing: "Mid" }], supportsSelectedAnalyzer }, { id: "", name: "Peer", color: "#A78BFA" });

describe("what the analyser takes from the store", () => {
  it.each([
    ["a Side band selected shows the routed ghost", state({ selectedBandId: 2 }), { mode: "precise", routedGhost: "Side", followsBridge: true }],
    ["a Stereo band selected shows the pre-EQ ghost", state({ selectedBandId: 3 }), { routedGhost: null }],
    ["a parked band does not count as selected", state({ selectedBandId: 4 }), { routedGhost: null }],
    ["no band in the selected slot", state({ selectedBandId: 9 }), { routedGhost: null }],
    ["a peer's selected band", state({ selectedBandId: 2, peers: [peer(undefined)], currentInstanceId: "remote_p1" }), { routedGhost: "Mid", followsBridge: true }],
    ["a peer without an analyser stays empty", state({ peers: [peer(false)], currentInstanceId: "remote_p1" }), { followsBridge: false }],
  ])("%s", (_case, s, expected) => {
    expect(analyserSettings(s)).toMatchObject(expected);
  });
});
