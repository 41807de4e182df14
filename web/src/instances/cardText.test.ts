import { describe, expect, it } from "vitest";
import { normaliseBand } from "../store/bands";
import { normaliseCard, type InstanceCard } from "../store/instances";
import { bandCells, cleanName, dockTargetSummary, dockTargetTag, formatBandAmount, formatFreq, masterCounts, monitorControl, railInstanceName, soloControl, statusWord } from "./cardText";

const card = (extra: Partial<InstanceCard> = {}): InstanceCard => ({ ...normaliseCard({ id: "c", name: "Lead" }, { id: "c", name: "Lead", color: "#fff" }), ...extra });

describe("band cells", () => {
  it.each([
    [20, "20"],
    [999.4, "999"],
    [999.6, "1k"],
    [9960, "10k"],
    [1000, "1k"],
    [2500, "2.5k"],
    [9940, "9.9k"],
    [10000, "10k"],
    [12600, "13k"],
  ])("%d Hz reads %s", (hz, text) => {
    expect(formatFreq(hz)).toBe(text);
  });

  it.each([
    [{ type: "Peak", gain: 3 }, "+3.0dB"],
    [{ type: "Low Shelf", gain: -1.25 }, "-1.3dB"],
    [{ type: "Peak", gain: 0.01 }, "0.0dB"],
    [{ type: "Low Cut", slope: "48 dB/oct" }, "48dB/o"],
    [{ type: "Hi Cut", slope: "12 dB/oct" }, "12dB/o"],
  ])("%o reads %s", (fields, text) => {
    expect(formatBandAmount(normaliseBand({ id: 1, freq: 100, ...fields }))).toBe(text);
  });

  it("shows three cells and counts the rest, or says the card is flat", () => {
    const bands = [1, 2, 3, 4, 5].map((id) => normaliseBand({ id, freq: 100 * id, gain: 1 }));
    expect(bandCells(card({ bands }))).toMatchObject({ more: 2, flat: false });
    expect(bandCells(card({ bands })).cells.map((b) => b.id)).toEqual([1, 2, 3]);
    expect(bandCells(card())).toMatchObject({ more: 0, flat: true });
  });
});

describe("solo and monitor controls", () => {
  it.each([
    ["a card without peer audio", { supportsPeerAudio: false }, true, false, "This FL bridged peer supports Vornel-card control; cross-process Monitor/Solo audio is unavailable"],
    ["the monitor itself", { isVornelMonitor: true }, true, false, "The Vornel Monitor cannot solo itself"],
    ["no monitor anywhere", {}, false, false, "Vornel Monitor is inactive. Activate an output instance to use cross-instance Solo"],
    ["a soloed card", { isGlobalSolo: true }, true, true, "Unsolo Lead"],
    ["a card that can solo", {}, true, true, "Solo Lead"],
  ])("%s", (_label, extra, monitorExists, enabled, title) => {
    expect(soloControl(card(extra), monitorExists)).toEqual({ enabled, title });
  });

  it.each([
    [{ isVornelMonitor: true }, true, "Set Vornel Monitor inactive"],
    [{}, true, "Make this instance the active Vornel Monitor"],
    [{ supportsPeerAudio: false }, false, "Vornel Monitor audio is unavailable across isolated FL bridge processes"],
  ])("monitor button for %o", (extra, enabled, label) => {
    expect(monitorControl(card(extra))).toMatchObject({ enabled, label });
  });

  it.each([
    [{ isVornelMonitor: true, isGlobalSolo: true }, true, "Monitor"],
    [{ isGlobalSolo: true, bypassed: true }, false, "Solo"],
    [{ bypassed: true }, true, "Byp"],
    [{}, true, "Live"],
    [{}, false, "Ready"],
  ])("status of %o (current %s) is %s", (extra, current, word) => {
    expect(statusWord(card(extra), current)).toBe(word);
  });
});

describe("master list words", () => {
  it("counts visible, active and remote cards", () => {
    const list = [card(), card({ bypassed: true }), card()];
    expect(masterCounts(list, 0)).toBe("3 visible / 2 active");
    expect(masterCounts(list, 2)).toBe("3 visible / 2 active / 2 remote");
  });

  it.each([
    ["  Kick  ", "Kick"],
    ["   ", null],
    ["x".repeat(60), "x".repeat(48)],
  ])("a rename to %j is taken as %j", (raw, name) => {
    expect(cleanName(raw)).toBe(name);
  });
});

describe("band dock target list words", () => {
  it.each([
    [1, 0, ["1 instances", "•", "0 linked peers"]],
    [3, 1, ["3 instances", "•", "1 linked peer"]],
    [5, 2, ["5 instances", "•", "2 linked peers"]],
  ])("%i cards with %i peers", (total, peers, words) => {
    expect(dockTargetSummary(total, peers)).toEqual(words);
  });

  it.each([
    [false, 1, "VORNEL 01"],
    [false, 12, "VORNEL 12"],
    [true, 4, "DAW NET"],
  ])("remote %s at %i is tagged %s", (remote, position, tag) => {
    expect(dockTargetTag(remote, position)).toBe(tag);
  });
});

describe("the rail's instance name", () => {
  it.each([
    ["the current card's name", card({ name: "Lead" }), "", "Lead"],
    ["the card's name over the track's (the own card already carries it)", card({ name: "Vocals" }), "Vocals bus", "Vocals"],
    ["the track name when there is no card", undefined, " Kick 2 ", "Kick 2"],
    ["the track name when the card has no name", card({ name: " " }), "Kick 2", "Kick 2"],
    ["nothing when neither is known", undefined, "", ""],
  ])("shows %s", (_case, current, trackName, expected) => {
    expect(railInstanceName(current, trackName)).toBe(expected);
  });

  it("never shows the instance id", () => {
    const own = card({ id: "master", name: "VornelEQ", hostInstanceId: "vornelEQ_8afa5e01", persistentInstanceId: "vornelEQ_8afa5e01" });
    expect(railInstanceName(own, "")).toBe("VornelEQ");
    expect(railInstanceName(own, "")).not.toContain("8afa5e");
  });
});
