import { describe, expect, it } from "vitest";
import { normaliseBand, parkedBand } from "../store/bands";
import { normaliseCard } from "../store/instances";
import { bandToParams, parkedParams } from "../store/params";
import { OVERLAY_MS, applyPeerParams, emptyRuntime, hydratePeer, overlaidValue, pruneOverlays, withBandOverlay, withSlotOverlay, withValueOverlay } from "./overlays";

const T0 = 10_000;
const peerCard = () => normaliseCard({ id: "remote_p1", hostInstanceId: "remote_p1", isCollisionReference: true, name: "Peer" }, { id: "remote_p1", name: "Peer", color: "#A78BFA" });
const bell = (id: number, freq: number, gain: number) => normaliseBand({ id, type: "Peak", freq, gain, q: 1, bypass: false });

/** A peer's whole parameter set: every slot parked except the bands given. */
function fullParams(bands: ReturnType<typeof bell>[], globals: Record<string, number> = {}): Record<string, number> {
  const params: Record<string, number> = { global_bypass: 0, master_out: 0, gain_scale: 100, character_mode: 0, active_slot: 0, ...globals };
  for (let n = 1; n <= 12; n++) Object.assign(params, parkedParams(n));
  for (const b of bands) Object.assign(params, bandToParams(b));
  return params;
}

describe("a peer's A/B switch against its older reports", () => {
  // The page switched the peer to B at T0; reports still naming A were on their way.
  const switched = withSlotOverlay(emptyRuntime(), "B", T0);
  const reportA = fullParams([bell(1, 100, 3)], { active_slot: 0 });
  const reportB = fullParams([bell(2, 5000, -4)], { active_slot: 1 });

  it.each([
    ["an A report right after the switch is ignored", reportA, 10, null],
    ["an A report just before the window ends is ignored", reportA, OVERLAY_MS - 1, null],
    ["a B report confirms at once", reportB, 10, "B"],
    ["an A report once the window is over is believed", reportA, OVERLAY_MS, "A"],
  ])("%s", (_label, report, dt, slot) => {
    const result = hydratePeer({ ...peerCard(), activeSlot: "B" }, switched, report, T0 + dt);
    if (slot === null) expect(result).toBeNull();
    else expect(result?.card.activeSlot).toBe(slot);
  });

  it("drops the band and value promises made for the slot it leaves", () => {
    let rt = withBandOverlay(emptyRuntime(), 1, bell(1, 200, 6), T0);
    rt = withValueOverlay(rt, "master_out", -6, T0);
    rt = withSlotOverlay(rt, "B", T0 + 5);
    const result = hydratePeer(peerCard(), rt, reportB, T0 + 10)!;
    expect(result.card.bands.map((b) => [b.id, b.freq])).toEqual([[2, 5000]]);
    expect(result.card.outputGain).toBe(0);
  });
});

describe("overlays expire", () => {
  const rt = withValueOverlay(emptyRuntime(), "master_out", -6, T0);
  it.each([
    [0, -6],
    [OVERLAY_MS - 1, -6],
    [OVERLAY_MS, 2],
    [OVERLAY_MS + 500, 2],
  ])("%i ms after the edit the output reads %d when the peer reports +2", (dt, expected) => {
    expect(overlaidValue(rt, "master_out", 2, T0 + dt)).toBe(expected);
  });

  it("and are deleted when next read", () => {
    let r = withSlotOverlay(rt, "A", T0 + 100);
    r = withValueOverlay(r, "master_out", -6, T0);
    r = withBandOverlay(r, 3, null, T0 + 1000);
    r = withValueOverlay(r, "character_mode", 2, T0 + 1000);
    const pruned = pruneOverlays(r, T0 + OVERLAY_MS + 200);
    expect(pruned.slot).toBeNull();
    expect(Object.keys(pruned.bands)).toEqual(["3"]);
    expect(Object.keys(pruned.values)).toEqual(["character_mode"]);
    expect(pruneOverlays(pruned, T0 + OVERLAY_MS + 300)).toBe(pruned);
  });
});

describe("hydrating a peer", () => {
  it("keeps the bands the page just changed or removed over the peer's report", () => {
    const report = fullParams([bell(1, 100, 3), bell(4, 800, -2)], { master_out: 1.5, gain_scale: 250, character_mode: 2 });
    let rt = withBandOverlay(emptyRuntime(), 1, bell(1, 150, 5), T0);
    rt = withBandOverlay(rt, 4, null, T0);
    rt = withValueOverlay(rt, "global_bypass", 1, T0);
    const { card, runtime } = hydratePeer(peerCard(), rt, { params: report }, T0 + 100)!;
    expect(card.bands.map((b) => [b.id, b.freq, b.gain])).toEqual([[1, 150, 5]]);
    expect(card).toMatchObject({ bypassed: true, outputGain: 1.5, gainScale: 200, characterMode: 2 });
    // The shadow holds what the peer said, not what the page wishes.
    expect(runtime.shadow[0].freq).toBe(100);
    expect(runtime.shadow[3].freq).toBe(800);
    expect(runtime.shadow[6]).toEqual(parkedBand(7));
  });

  it("takes sidechain sources from the map or from the band list", () => {
    const report = { ...fullParams([{ ...bell(2, 300, 0), dynamic: { ...bell(2, 300, 0).dynamic, enabled: true } }]), sidechainSources: { band2: "remote_kick" } };
    expect(hydratePeer(peerCard(), emptyRuntime(), report, T0)!.card.bands[0].dynamic.sidechainSource).toBe("kick");
    const listed = { ...fullParams([{ ...bell(2, 300, 0), dynamic: { ...bell(2, 300, 0).dynamic, enabled: true } }]), bands: [{}, { dynamic: { sidechainSource: "snare" } }] };
    expect(hydratePeer(peerCard(), emptyRuntime(), listed, T0)!.card.bands[0].dynamic.sidechainSource).toBe("snare");
  });
});

describe("single parameters from a peer", () => {
  const base = hydratePeer(peerCard(), emptyRuntime(), fullParams([bell(2, 1000, 3)]), T0)!;

  it("moves a band and brings a parked slot to life", () => {
    const step = applyPeerParams(base.card, base.runtime, { band2_gain: -4, band5_bypass: 0, band5_gain: 2 }, T0 + 10)!;
    expect(step.card.bands.map((b) => [b.id, b.gain])).toEqual([
      [2, -4],
      [5, 2],
    ]);
  });

  it("applies the cut rules: a bell turned into a low cut loses its gain", () => {
    const step = applyPeerParams(base.card, base.runtime, { band2_type: 0 }, T0 + 10)!;
    expect(step.card.bands[0]).toMatchObject({ type: "Low Cut", gain: 0 });
  });

  it("parks a band whose fields return to the parked pattern", () => {
    const step = applyPeerParams(base.card, base.runtime, parkedParams(2), T0 + 10)!;
    expect(step.card.bands).toEqual([]);
  });

  it("changes nothing for values it already shows or that are not numbers", () => {
    expect(applyPeerParams(base.card, base.runtime, { band2_gain: 3, master_out: 0, band2_freq: "9" }, T0 + 10)).toBeNull();
  });

  it("does not let a report undo a band the page is still dragging", () => {
    const rt = withBandOverlay(base.runtime, 2, bell(2, 1200, 6), T0);
    const card = { ...base.card, bands: [bell(2, 1200, 6)] };
    const step = applyPeerParams(card, rt, { band2_gain: 3.5 }, T0 + 20);
    expect(step?.card.bands[0].gain ?? card.bands[0].gain).toBe(6);
    expect(step?.runtime.shadow[1].gain).toBe(3.5);
  });
});
