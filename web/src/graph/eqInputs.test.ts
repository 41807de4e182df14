import { describe, expect, it } from "vitest";
import { normaliseBand, parkedBand } from "../store/bands";
import { normaliseCard } from "../store/instances";
import { initialState } from "../store/state";
import { eqStoreView, eqStoreViewChanged } from "./eqInputs";

const bell = normaliseBand({ id: 2, type: "Peak", freq: 800, gain: 4 });
const local = normaliseCard({ id: "master", bands: [bell, parkedBand(5)], gainScale: 20, bypassed: false, emphasized: true }, { id: "master", name: "VornelEQ", color: "#00f0ff" });
const peer = normaliseCard(
  { id: "remote_p1", bands: [normaliseBand({ id: 7, gain: -3 })], gainScale: 50, bypassed: true, isCollisionReference: true, supportsSelectedAnalyzer: false },
  { id: "remote_p1", name: "Peer", color: "#A78BFA" },
);

describe("what the EQ display reads from the store", () => {
  it("a local instance: its live bands, the page's own bypass and gain scale", () => {
    const s = initialState({ bandSoloMode: "context" }, { instancesA: [local], globalBypass: true, gainScale: 150, selectedBandId: 2, peers: [peer] });
    expect(eqStoreView(s)).toEqual({
      instanceId: "master",
      bands: [bell],
      globalBypass: true,
      gainScale: 150,
      emphasized: true,
      selectedId: 2,
      bandSoloMode: "context",
      telemetryUnavailable: false,
    });
  });

  it("a peer: bands, bypass and gain scale from its card; no telemetry when it cannot send any", () => {
    const s = initialState({}, { instancesA: [local], globalBypass: false, gainScale: 150, peers: [peer], currentInstanceId: "remote_p1" });
    expect(eqStoreView(s)).toMatchObject({ instanceId: "remote_p1", bands: peer.bands, globalBypass: true, gainScale: 50, telemetryUnavailable: true });
    const capable = { ...peer, supportsSelectedAnalyzer: true };
    expect(eqStoreView({ ...s, peers: [capable] }).telemetryUnavailable).toBe(false);
  });

  it("changes only when something drawn changes", () => {
    const s = initialState({}, { instancesA: [local] });
    const view = eqStoreView(s);
    expect(eqStoreViewChanged(null, view)).toBe(true);
    // A store update that rebuilds the list with the same band records draws the same.
    expect(eqStoreViewChanged(view, eqStoreView({ ...s, instancesA: [{ ...local, bands: [...local.bands] }] }))).toBe(false);
    expect(eqStoreViewChanged(view, eqStoreView({ ...s, outputGain: 6 }))).toBe(false);
    expect(eqStoreViewChanged(view, eqStoreView({ ...s, instancesA: [{ ...local, bands: [{ ...bell, gain: 5 }] }] }))).toBe(true);
    expect(eqStoreViewChanged(view, eqStoreView({ ...s, selectedBandId: 9 }))).toBe(true);
    expect(eqStoreViewChanged(view, eqStoreView({ ...s, globalBypass: true }))).toBe(true);
    expect(eqStoreViewChanged(view, eqStoreView({ ...s, gainScale: 80 }))).toBe(true);
  });
});
