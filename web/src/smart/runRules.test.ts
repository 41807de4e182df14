import { describe, expect, it } from "vitest";
import type { SpectrumFrame } from "../graph/spectrum";
import { appliedBandsHold, bandsSignature, completeMessage, errorForReason, frameArray, frameFromTarget, nextRevision, progressAt } from "./runRules";
import { normaliseBand, parkedBand } from "../store/bands";
import { normaliseCard } from "../store/instances";
import { profileById } from "./profiles";
import type { Proposal } from "./propose";

const live = new Float32Array(128).fill(0.5);
const pre = new Float32Array(128).fill(0.7);
const spectrumFrame = (fresh: { live: boolean; pre: boolean }, extra: Partial<SpectrumFrame> = {}): SpectrumFrame => ({
  live,
  pre,
  remote: null,
  routedPre: null,
  route: 0,
  fresh: { ...fresh, remote: false, routedPre: false },
  cached: false,
  ...extra,
});

describe("which array a frame gives", () => {
  it.each([
    ["Replace, both fresh: the source before the EQ", "fresh", { live: true, pre: true }, false, pre],
    ["Replace, only live fresh: the live array", "fresh", { live: true, pre: false }, false, live],
    ["Add, both fresh: what the bands leave", "blend", { live: true, pre: true }, false, live],
    ["Add, only pre fresh: nothing new", "blend", { live: false, pre: true }, false, null],
    ["the cached first call: nothing", "fresh", { live: true, pre: true }, true, null],
  ] as const)("%s", (_, placement, fresh, cached, expected) => {
    expect(frameArray(spectrumFrame(fresh, { cached }), placement)).toBe(expected);
  });

  it.each([
    ["the own instance's frame while the own instance is current", undefined, null, true],
    ["a peer's frame while the own instance is current", "p1", null, false],
    ["the current peer's frame", "p1", "p1", true],
    ["another peer's frame", "p2", "p1", false],
    ["an own frame while a peer is current", undefined, "p1", false],
  ])("%s: taken %s", (_, peerId, current, taken) => {
    expect(frameFromTarget(spectrumFrame({ live: true, pre: true }, peerId ? { peerId } : {}), current)).toBe(taken);
  });
});

describe("progress", () => {
  it.each([
    [0, 0],
    [2250, 0.5],
    [4432, 4432 / 4500],
    [4450, 0.985],
    [9000, 0.985],
  ])("%i ms in reads %f", (ms, progress) => {
    expect(progressAt(ms)).toBeCloseTo(progress, 10);
  });
});

describe("revisions", () => {
  it("moves on only when the signature changes, and counts changes that were undone", () => {
    let r = { signature: "a", revision: 0 };
    r = nextRevision(r, "a");
    expect(r.revision).toBe(0);
    r = nextRevision(nextRevision(r, "b"), "a");
    expect(r.revision).toBe(2);
  });
});

describe("messages", () => {
  const proposal = (aware: boolean, label = "kick"): Proposal => ({ profileId: "", profileLabel: "", corpusVersion: "", sourceKind: "kick", sourceLabel: label, sourceAware: aware, confidence: 1, suggestions: [] });
  it.each([
    ["producer-stem-separation", true, 3, 1, "3 bands applied", "Stem Space / kick context / 1 dynamic"],
    ["engineer-resonance-control", false, 1, 0, "1 band applied", "Resonance"],
    ["producer-rnb", true, 4, 2, "4 bands applied", "R&B / kick context / 2 dynamic"],
  ])("%s, aware %s, %i bands, %i dynamic", (id, aware, count, dynamic, title, detail) => {
    expect(completeMessage(profileById(id), proposal(aware), count, dynamic)).toEqual({ title, detail });
  });

  it.each([
    ["stale-target", "The Vornel target changed"],
    ["no-slots", "No band slots were available"],
    ["missing-target", "The selected Vornel instance is unavailable"],
  ] as const)("%s reads %j", (reason, title) => {
    expect(errorForReason(reason).title).toBe(title);
  });
});

describe("whether the bands Smart applied still hold", () => {
  const bell = (extra: Record<string, unknown> = {}) => normaliseBand({ id: 2, type: "Peak", freq: 2512.345, gain: -4.25, q: 1.4, ...extra });
  const cardWith = (bands: unknown[]) => normaliseCard({ id: "master", name: "Audio 1", bands }, { id: "master", name: "Audio 1", color: "#fff" });
  const applied = { key: "A:master", signature: bandsSignature([bell()]) };

  it("holds on the same card with the same bands, parked slots and order aside", () => {
    expect(appliedBandsHold(applied, "A:master", cardWith([bell()]))).toBe(true);
    expect(bandsSignature([parkedBand(5), bell()])).toBe(applied.signature);
  });

  it.each([
    ["another card", "A:instance_2", [bell()]],
    ["the other slot", "B:master", [bell()]],
    ["a gain moved by 0.01 dB", "A:master", [bell({ gain: -4.24 })]],
    ["another routing", "A:master", [bell({ routing: "Side" })]],
    ["a bypass", "A:master", [bell({ bypass: true })]],
    ["dynamics switched on", "A:master", [bell({ dynamic: { enabled: true } })]],
    ["a band more", "A:master", [bell(), normaliseBand({ id: 3, type: "Peak", freq: 100, gain: 2 })]],
    ["no bands", "A:master", []],
  ])("ends with %s", (_case, key, bands) => {
    expect(appliedBandsHold(applied, key, cardWith(bands))).toBe(false);
  });

  it("ends without a card", () => {
    expect(appliedBandsHold(applied, "A:master", undefined)).toBe(false);
  });

  it("survives a 32-bit round trip of every value", () => {
    expect(appliedBandsHold(applied, "A:master", cardWith([bell({ freq: Math.fround(2512.345), gain: Math.fround(-4.25), q: Math.fround(1.4) })]))).toBe(true);
  });
});
