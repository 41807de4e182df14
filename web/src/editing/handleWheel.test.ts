import { describe, expect, it } from "vitest";
import { wheelChange, wheelParameter, wheelStep } from "./handleWheel";
import { makeBand } from "../graph/testBands";

const bell = makeBand({ id: 2, type: "Peak", q: 1, dynamic: { enabled: false, range: 0 } });
const dynamicBell = makeBand({ id: 2, type: "Peak", q: 1, dynamic: { enabled: true, range: -6 } });
const plain = { alt: false, shift: false };

describe("wheel over a handle", () => {
  it.each([
    [-120, 1],
    [120, -1],
    [-60, 0.5],
    // Big deltas (fast wheels, pages) count as one notch.
    [-600, 1],
    [360, -1],
    [0, 0],
  ])("deltaY %d is %d notches", (deltaY, step) => {
    expect(wheelStep(deltaY)).toBe(step);
  });

  it.each([
    // q × e^(notches × 0.18), or × 0.054 with Shift; wheel up (negative deltaY) widens q.
    ["one notch up", bell, -120, plain, Math.exp(0.18)],
    ["one notch down", bell, 120, plain, Math.exp(-0.18)],
    ["half a notch up with Shift", bell, -60, { alt: false, shift: true }, Math.exp(0.027)],
    ["Alt on a static bell still changes q", bell, -120, { alt: true, shift: false }, Math.exp(0.18)],
    ["near the top: clamped to 40", makeBand({ q: 39 }), -120, plain, 40],
    ["near the bottom: clamped to 0.025", makeBand({ q: 0.026 }), 120, plain, 0.025],
  ])("%s", (_, band, deltaY, mods, q) => {
    const change = wheelChange(band, deltaY, mods);
    expect(change?.q).toBeCloseTo(q, 12);
    expect(change?.dynamic).toBeUndefined();
  });

  it.each([
    // Alt on a dynamic bell moves the range by 0.75 dB a notch (0.25 with Shift) and leaves q.
    ["one notch up", -120, false, -6, -5.25],
    ["one notch down with Shift", 120, true, -6, -6.25],
    ["clamped at +24", -120, false, 23.5, 24],
    ["clamped at -24", 120, false, -23.9, -24],
  ])("Alt on a dynamic bell, %s", (_, deltaY, shift, range, expected) => {
    const band = makeBand({ ...dynamicBell, dynamic: { enabled: true, range } });
    const change = wheelChange(band, deltaY, { alt: true, shift });
    expect(change).toEqual({ dynamic: { enabled: true, range: expect.closeTo(expected, 12) } });
    expect(wheelParameter(2, change!)).toBe("band2_dynamic_range");
  });

  it.each([
    ["q at its limit", makeBand({ q: 40 }), -120, plain],
    ["range at its limit", makeBand({ dynamic: { enabled: true, range: 24 } }), -120, { alt: true, shift: false }],
    ["a cut, whose q belongs to its slope", makeBand({ type: "Low Cut", q: 0.707 }), -120, plain],
    ["a cut with Alt", makeBand({ type: "Hi Cut", q: 0.707 }), -120, { alt: true, shift: false }],
    ["no movement", bell, 0, plain],
  ])("changes nothing for %s", (_, band, deltaY, mods) => {
    expect(wheelChange(band, deltaY, mods)).toBeNull();
  });

  it("names the q parameter for q changes", () => {
    expect(wheelParameter(7, { q: 2 })).toBe("band7_q");
  });
});
