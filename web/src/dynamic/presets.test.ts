import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { bandToParams, parkedParams } from "../store/params";
import { normaliseBand } from "../store/bands";
import { applyFullState, currentCard, initialState } from "../store/state";
import { pageState } from "../store/store";
import { toast } from "../editing/ui";
import { applyDynamicPreset, PEER_CHAIN_REPORT } from "./dynamicActions";
import { chainBandFields, chainReport, chainTag, DYNAMIC_PRESETS, presetHistoryLabel, presetTag, searchPresets, singleBandChange } from "./presets";

const byName = (name: string) => DYNAMIC_PRESETS.find((p) => p.name === name)!;

describe("the preset catalogue", () => {
  it("holds 32 uniquely named entries, 9 of them chains, 46 bands in all", () => {
    expect(DYNAMIC_PRESETS).toHaveLength(32);
    expect(new Set(DYNAMIC_PRESETS.map((p) => p.name)).size).toBe(32);
    expect(DYNAMIC_PRESETS.filter((p) => p.bands.length > 1).map((p) => `${p.name} ${p.bands.length}`)).toEqual([
      "Modern Vocal Control 4",
      "Rap Lead Forward 3",
      "R&B Lead Smooth 3",
      "Velvet Vocal Body 2",
      "Vocal Harshness Guard 2",
      "Modern Kick Punch 3",
      "Snare Snap Body 2",
      "Drum Bus Control 2",
      "Bass Note Leveler 2",
    ]);
    expect(DYNAMIC_PRESETS.reduce((n, p) => n + p.bands.length, 0)).toBe(46);
  });

  it("counts 9 vocal, 12 drum, 6 bass, 1 master, 2 mix and 2 utility entries", () => {
    const counts: Record<string, number> = {};
    for (const p of DYNAMIC_PRESETS) counts[p.category] = (counts[p.category] ?? 0) + 1;
    expect(counts).toEqual({ vocal: 9, drum: 12, bass: 6, master: 1, mix: 2, utility: 2 });
  });

  it("gives every high shelf q 0.707, and there are seven", () => {
    const shelves = DYNAMIC_PRESETS.flatMap((p) => p.bands.filter((b) => b.type === "High Shelf").map((b) => [p.name, b.freq, b.q]));
    expect(shelves).toEqual([
      ["Modern Vocal Control", 11000, 0.707],
      ["Rap Lead Forward", 12000, 0.707],
      ["R&B Lead Smooth", 12000, 0.707],
      ["Velvet Vocal Body", 10000, 0.707],
      ["Ad-lib Air Lift", 8000, 0.707],
      ["Sub Rumble Guard", 35, 0.707],
      ["Air Sheen Lift", 12000, 0.707],
    ]);
  });

  it("tags 15 entries Lift (any band lifting) and 17 Cut", () => {
    const lift = DYNAMIC_PRESETS.filter((p) => presetTag(p) === "Lift").map((p) => p.name);
    expect(lift).toEqual([
      "Modern Vocal Control",
      "Rap Lead Forward",
      "R&B Lead Smooth",
      "Velvet Vocal Body",
      "Ad-lib Air Lift",
      "Modern Kick Punch",
      "Snare Snap Body",
      "808 Slide Lift",
      "808 Sub Anchor",
      "Kick Beater Detail",
      "Snare Body Lift",
      "Tom Weight Lift",
      "Bass Note Leveler",
      "Subharmonic Bloom",
      "Air Sheen Lift",
    ]);
    expect(DYNAMIC_PRESETS.filter((p) => presetTag(p) === "Cut")).toHaveLength(17);
  });

  it.each([
    ["Modern Vocal Control", "4x"],
    ["Drum Bus Control", "2x"],
    ["Plosive Lock", null],
  ])("%s carries the chain tag %s", (name, tag) => {
    expect(chainTag(byName(name))).toBe(tag);
  });

  it("keeps the table's numbers: Modern Vocal Control's presence lift and Sibilance Catch", () => {
    expect(byName("Modern Vocal Control").bands[2]).toEqual({ type: "Peak", freq: 3500, q: 0.8, threshold: -28, range: 3, attack: 8, release: 100 });
    expect(byName("Sibilance Catch").bands).toEqual([{ type: "Peak", freq: 6200, q: 1.5, threshold: -24, range: -8, attack: 1, release: 50 }]);
  });
});

describe("searching", () => {
  it.each<[string, string[]]>([
    ["808", ["808 Slide Lift", "808 Sub Anchor"]],
    ["DE-ESS", ["Vocal Harshness Guard", "Sibilance Catch"]],
    ["utility", ["Harshness Guard", "Mud Guard"]],
    ["  plosive ", ["Modern Vocal Control", "Plosive Lock"]],
    ["zzz", []],
  ])("%j finds %j", (query, names) => {
    expect(searchPresets(query).map((p) => p.name)).toEqual(names);
  });

  it("lists everything for an empty query", () => {
    expect(searchPresets("")).toHaveLength(32);
  });
});

describe("reports and history", () => {
  it.each([
    [4, 4, "Created 4 bands."],
    [1, 1, "Created 1 band."],
    [2, 4, "Created 2 of 4 bands (2 skipped, slots full)."],
    [0, 3, "No bands created - all 12 slots are full. Delete a band first."],
  ])("%s of %s", (created, total, text) => {
    expect(chainReport(created, total)).toBe(text);
  });

  it.each([
    [1, "Preset: 1 band"],
    [3, "Preset: 3 bands"],
  ])("%s -> %s", (n, label) => {
    expect(presetHistoryLabel(n)).toBe(label);
  });
});

describe("applying presets to an instance", () => {
  const T0 = 1_000_000;
  let sent: Array<[string, number]>;

  function instanceWith(ids: number[]) {
    const params: Record<string, number> = { global_bypass: 0, active_slot: 0, active_instance_id: 0, instance_count: 1, master_out: 0, gain_scale: 100 };
    for (let n = 1; n <= 12; n++) Object.assign(params, parkedParams(n));
    for (const id of ids) Object.assign(params, bandToParams(normaliseBand({ id, type: "Peak", freq: 100 * id, gain: 2, q: 1 })));
    pageState.value = { ...applyFullState(initialState(), { params, bandCount: 12 }, T0).state, selectedBandId: ids[0] };
  }

  beforeEach(() => {
    sent = [];
    (window as unknown as Record<string, unknown>).VSTBridge = {
      setParameter: (id: string, value: number) => sent.push([id, value]),
      setBandSidechainSource: () => undefined,
    };
  });
  afterEach(() => {
    delete (window as unknown as Record<string, unknown>).VSTBridge;
    pageState.value = initialState();
  });

  it("puts two bands of a four-band chain into the two free slots and says 2 were skipped", () => {
    instanceWith([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    applyDynamicPreset(byName("Modern Vocal Control"), 1);
    const s = pageState.peek();
    const bands = currentCard(s)!.bands;
    expect(bands.map((b) => b.id)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(bands[10]).toMatchObject({ type: "Peak", freq: 140, q: 1.4, gain: 0, slope: "12 dB/oct", routing: "Stereo", bypass: false });
    expect(bands[10].dynamic).toMatchObject({ enabled: true, auto: false, threshold: -18, range: -4, attack: 1, release: 80, isSpectralActive: false });
    expect(bands[11]).toMatchObject({ type: "Peak", freq: 350, q: 1.2, gain: 0 });
    expect(bands[11].dynamic).toMatchObject({ enabled: true, threshold: -16, range: -3, attack: 8, release: 100 });
    expect(s.selectedBandId).toBe(11);
    expect(s.history.A.entries.at(-1)!.label).toBe("Preset: 2 bands");
    expect(toast.value?.text).toBe("Created 2 of 4 bands (2 skipped, slots full).");
    // The native side hears both bands in full.
    expect(sent).toContainEqual(["band11_freq", 140]);
    expect(sent).toContainEqual(["band11_dynamic_enabled", 1]);
    expect(sent).toContainEqual(["band12_dynamic_threshold", -16]);
    expect(sent.some(([id]) => id.startsWith("band10_"))).toBe(false);
  });

  it("makes nothing in a full instance and says so", () => {
    instanceWith([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    const entries = pageState.peek().history.A.entries.length;
    applyDynamicPreset(byName("Drum Bus Control"), 1);
    expect(pageState.peek().history.A.entries).toHaveLength(entries);
    expect(sent).toEqual([]);
    expect(toast.value?.text).toBe("No bands created - all 12 slots are full. Delete a band first.");
  });

  it("on a peer makes nothing and does not claim the slots are full", () => {
    instanceWith([1, 2]);
    const own = currentCard(pageState.peek())!;
    pageState.value = { ...pageState.peek(), peers: [{ ...own, id: "remote_p1", name: "Bass" }], currentInstanceId: "remote_p1" };
    const before = pageState.peek();
    applyDynamicPreset(byName("Drum Bus Control"), 1);
    expect(pageState.peek().history).toBe(before.history);
    expect(currentCard(pageState.peek())!.bands.map((b) => b.id)).toEqual([1, 2]);
    expect(sent).toEqual([]);
    expect(toast.value?.text).toBe(PEER_CHAIN_REPORT);
  });

  it("lays a single-band entry over the selected band: its shape, gain 0, and its dynamics", () => {
    instanceWith([3, 5]);
    pageState.value = { ...pageState.peek(), selectedBandId: 5 };
    applyDynamicPreset(byName("Sub Rumble Guard"), 5);
    const band = currentCard(pageState.peek())!.bands.find((b) => b.id === 5)!;
    expect(band).toMatchObject({ type: "High Shelf", freq: 35, q: 0.707, gain: 0, bypass: false, solo: false });
    expect(band.dynamic).toMatchObject({ enabled: true, auto: false, threshold: -22, range: -4, attack: 18, release: 140 });
    expect(currentCard(pageState.peek())!.bands.map((b) => b.id)).toEqual([3, 5]);
    expect(pageState.peek().history.A.entries.at(-1)!.label).toBe("Preset: 1 band");
  });
});

it("a chain band and a single entry carry the entry's own numbers", () => {
  const b = byName("Air Sheen Lift").bands[0];
  expect(singleBandChange(b)).toEqual({ type: "High Shelf", freq: 12000, q: 0.707, gain: 0, bypass: false, solo: false, dynamic: { enabled: true, auto: false, threshold: -32, range: 2, attack: 12, release: 150, isSpectralActive: false } });
  expect(chainBandFields(b)).toMatchObject({ slope: "12 dB/oct", routing: "Stereo", gain: 0 });
});
