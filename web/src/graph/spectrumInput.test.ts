import { describe, expect, it } from "vitest";
import {
  INVALID_FRAME_LIMIT,
  NO_PEER_TARGET,
  SPECTRUM_BINS,
  acceptSpectrumArray,
  acceptsPeerFrame,
  afterAcceptedFrame,
  createSpectrumBuffer,
  isValidSpectrumArray,
  nextPeerTarget,
  resampleInto,
  type PeerTarget,
} from "./spectrumInput";

const ramp = (n: number, f: (i: number) => number) => Array.from({ length: n }, (_, i) => f(i));

describe("spectrum array validation", () => {
  it.each([
    ["128 plain numbers", ramp(128, () => 0.5), true],
    ["a Float32Array", new Float32Array(64), true],
    ["a Uint8Array", new Uint8Array(3), true],
    ["one value", [0.2], true],
    ["8192 values", new Float32Array(8192), true],
    ["8193 values", new Float32Array(8193), false],
    ["empty", [], false],
    ["a NaN inside", [0.1, NaN, 0.3], false],
    ["an Infinity inside", new Float32Array([0.1, Infinity]), false],
    ["a numeric string inside", [0.1, "0.2"], false],
    ["a null inside", [0.1, null], false],
    ["a hole", [0.1, , 0.3], false],
    ["a string", "0.5", false],
    ["an array-like object", { length: 2, 0: 0.1, 1: 0.2 }, false],
    ["a DataView", new DataView(new ArrayBuffer(8)), false],
    ["a number", 0.5, false],
  ])("%s → %s", (_case, value, valid) => {
    expect(isValidSpectrumArray(value)).toBe(valid);
  });
});

describe("putting an array onto the 128 display bins", () => {
  it("copies 128 values, clamping each to 0-1", () => {
    const source = ramp(128, (i) => (i - 10) / 100);
    const out = resampleInto(new Float32Array(SPECTRUM_BINS), source);
    expect(out[0]).toBe(0);
    expect(out[10]).toBe(0);
    expect(out[60]).toBeCloseTo(0.5, 6);
    expect(out[127]).toBe(1);
  });

  it.each([
    [0.25, 0.25],
    [-3, 0],
    [7, 1],
  ])("one value %d fills every bin with %d", (value, expected) => {
    const out = resampleInto(new Float32Array(SPECTRUM_BINS).fill(0.9), [value]);
    expect(new Set(out)).toEqual(new Set([expected]));
  });

  // Bin i reads position i x (n - 1) / 127 of the source, linearly between its neighbours.
  it.each([
    ["64 values stretched", 64, (i: number) => i / 63, [0, 1, 2, 64, 127], (p: number) => p / 63],
    ["two values", 2, (i: number) => i, [0, 1, 63, 127], (p: number) => p],
    ["255 values squeezed", 255, (i: number) => i / 254, [0, 1, 126, 127], (p: number) => p / 254],
  ])("%s", (_case, n, f, bins, expectedAt) => {
    const out = resampleInto(new Float32Array(SPECTRUM_BINS), ramp(n, f));
    for (const i of bins) expect(out[i]).toBeCloseTo(expectedAt((i * (n - 1)) / 127), 6);
  });

  it("interpolates between neighbours, not the nearest one", () => {
    // 3 values: bin 32 sits at position 32 x 2 / 127 = 0.50394 between 0 and 1.
    const out = resampleInto(new Float32Array(SPECTRUM_BINS), [0, 1, 0]);
    expect(out[32]).toBeCloseTo(64 / 127, 6);
    expect(out[127]).toBe(0);
    expect(Math.max(...out)).toBeLessThanOrEqual(1);
  });
});

describe("a buffer's run of invalid frames", () => {
  it("keeps the last good values through seven bad frames, zeroes them on the eighth, and a good frame ends the run", () => {
    const buffer = createSpectrumBuffer();
    expect(acceptSpectrumArray(buffer, [0.5])).toBe("valid");
    for (let k = 1; k < INVALID_FRAME_LIMIT; k++) {
      expect(acceptSpectrumArray(buffer, [NaN])).toBe("invalid");
      expect(buffer.values[40]).toBe(0.5);
    }
    expect(acceptSpectrumArray(buffer, "garbage")).toBe("invalid");
    expect(buffer.invalidFrames).toBe(8);
    expect(Math.max(...buffer.values)).toBe(0);

    expect(acceptSpectrumArray(buffer, [0.25])).toBe("valid");
    expect(buffer.invalidFrames).toBe(0);
    for (let k = 1; k < INVALID_FRAME_LIMIT; k++) acceptSpectrumArray(buffer, new Float32Array(8193));
    expect(buffer.values[0]).toBe(0.25);
  });

  it.each([[undefined], [null]])("a missing array (%s) neither counts nor changes anything", (missing) => {
    const buffer = createSpectrumBuffer();
    acceptSpectrumArray(buffer, [0.5]);
    acceptSpectrumArray(buffer, [NaN]);
    expect(acceptSpectrumArray(buffer, missing)).toBe("absent");
    expect(buffer.invalidFrames).toBe(1);
    expect(buffer.values[0]).toBe(0.5);
  });
});

describe("the selected-peer target", () => {
  const at = (id: string, token: number, lastSequence = 5): PeerTarget => ({ id, token, lastSequence });

  it.each([
    ["an empty id has token 0", at("a", 4), "", 9, at("", 0, -1)],
    ["prefixes are removed and the given token kept", NO_PEER_TARGET, "  remote_Remote_a ", 3, at("a", 3, -1)],
    ["a fractional token is truncated", NO_PEER_TARGET, "a", 3.9, at("a", 3, -1)],
    ["token 0 is a given token", at("a", 4), "a", 0, at("a", 0, -1)],
    ["without a token the same id keeps its token and sequence", at("a", 4), "remote_a", undefined, at("a", 4, 5)],
    ["a negative token counts as none", at("a", 4), "a", -2, at("a", 4, 5)],
    ["a text token counts as none", at("a", 4), "a", "7", at("a", 4, 5)],
    ["without a token a new id starts at 0", at("a", 4), "b", undefined, at("b", 0, -1)],
    ["a new token for the same id forgets the sequence", at("a", 4), "a", 5, at("a", 5, -1)],
    ["the same id and token keep the sequence", at("a", 4), "a", 4, at("a", 4, 5)],
    ["a non-text id is empty", at("a", 4), 42, 3, at("", 0, -1)],
  ])("%s", (_case, previous, id, token, expected) => {
    expect(nextPeerTarget(previous, id, token)).toEqual(expected);
  });

  it.each([
    ["the current peer, newer sequence, same token", "peer", 6, 3, true],
    ["a prefixed id of the current peer", "remote_peer", 6, 3, true],
    ["another peer", "other", 6, 3, false],
    ["the same sequence again", "peer", 5, 3, false],
    ["an older sequence", "peer", 2, 3, false],
    ["a wrong token", "peer", 6, 4, false],
    ["a frame without a token", "peer", 6, 0, true],
    ["a frame without a sequence", "peer", undefined, 3, true],
    ["a negative sequence", "peer", -1, 3, true],
  ])("%s → %s", (_case, peerId, sequence, token, accepted) => {
    expect(acceptsPeerFrame(at("peer", 3, 5), peerId, sequence, token)).toBe(accepted);
  });

  it("takes any token while the target has none, and nothing while no peer is selected", () => {
    expect(acceptsPeerFrame(at("peer", 0, -1), "peer", 0, 9)).toBe(true);
    expect(acceptsPeerFrame(NO_PEER_TARGET, "", 1, 0)).toBe(false);
  });

  it("the first frame after a change is taken whatever its sequence, later ones must be newer", () => {
    let target = nextPeerTarget(at("peer", 3, 50), "peer", 4);
    expect(acceptsPeerFrame(target, "peer", 0, 4)).toBe(true);
    target = afterAcceptedFrame(target, 0);
    expect(target.lastSequence).toBe(0);
    expect(acceptsPeerFrame(target, "peer", 0, 4)).toBe(false);
    expect(afterAcceptedFrame(target, undefined)).toBe(target);
  });
});
