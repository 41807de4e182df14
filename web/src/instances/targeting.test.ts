import { describe, expect, it } from "vitest";
import { shortPeerId, shouldResend, spectrumTargetFor, switchAllowed } from "./targeting";
import { flushDelay, enqueue, peerGlobalValue } from "../peers/peerWrites";

describe("the target lock", () => {
  it.each([
    [false, "master", "remote_p1", true],
    [true, "master", "remote_p1", false],
    [true, "master", "inst-2", false],
    [true, "remote_p1", "remote_p1", true],
  ])("locked %s, current %s, switching to %s: %s", (locked, current, target, allowed) => {
    expect(switchAllowed(locked, current, target)).toBe(allowed);
  });
});

describe("repeats to the native side", () => {
  it.each([
    ["first time", null, true, 0, false, true],
    ["a change", { value: false, at: 1000 }, true, 1001, false, true],
    ["the same value too soon", { value: true, at: 1000 }, true, 1119, false, false],
    ["the same value after the gap", { value: true, at: 1000 }, true, 1120, false, true],
    ["the same value, forced", { value: true, at: 1000 }, true, 1000, true, true],
  ])("%s", (_label, last, value, now, force, expected) => {
    expect(shouldResend(last, value, now, 120, force)).toBe(expected);
  });
});

describe("the analyser's target for a peer", () => {
  it("is the peer when it can deliver, else nothing at all and the telemetry cleared", () => {
    expect(spectrumTargetFor("p1", true)).toEqual({ bridge: "p1", page: null, clearTelemetry: false });
    expect(spectrumTargetFor("p1", false)).toEqual({ bridge: "", page: "unavailable:p1", clearTelemetry: true });
    expect(spectrumTargetFor("", false)).toEqual({ bridge: "", page: null, clearTelemetry: false });
  });

  it.each([
    ["vornelEQ_0123456789ab", "456789ab"],
    ["VORNELEQ_abc", "abc"],
    ["host:abcdefghij", "cdefghij"],
  ])("short id of %s is %s", (id, short) => {
    expect(shortPeerId(id)).toBe(short);
  });
});

describe("coalesced peer writes", () => {
  it.each([
    [null, 5, 0],
    [100, 132, 0],
    [100, 110, 22],
    [100, 100, 32],
  ])("last flush at %s, now %i: wait %i ms", (last, now, wait) => {
    expect(flushDelay(last, now)).toBe(wait);
  });

  it("keeps only the newest value per peer and parameter", () => {
    let q = enqueue({}, "p1", "master_out", peerGlobalValue("master_out", 3));
    q = enqueue(q, "p1", "master_out", peerGlobalValue("master_out", 40));
    q = enqueue(q, "p1", "global_bypass", peerGlobalValue("global_bypass", true));
    q = enqueue(q, "p2", "character_mode", peerGlobalValue("character_mode", 7));
    expect(q).toEqual({ p1: { master_out: 24, global_bypass: 1 }, p2: { character_mode: 2 } });
  });
});
