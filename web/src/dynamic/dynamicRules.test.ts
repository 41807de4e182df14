import { describe, expect, it } from "vitest";
import { applyBandChange, normaliseBand, type Band } from "../store/bands";
import { axisPosition, knobColours, openFaceChange, smartThreshold, suggestedTimes } from "./dynamicRules";

const band = (fields: Record<string, unknown>): Band => normaliseBand({ id: 2, type: "Peak", freq: 1000, gain: 3, q: 1, ...fields });

describe("suggested times", () => {
  // Worked by hand from attack = (18 - 16.6 p)(1 - 0.35 s)(1.35 lift)(1 - 0.18 d) and
  // release = (230 - 172 p)(1.25 lift)(1 + 0.3 d), with p the axis position, s = (q - 0.5)/8
  // and d = |range|/18, each clamped to 0…1.
  it.each([
    ["20 Hz, broad, no range", 20, 0.5, 0, 18, 230],
    ["below the axis and q below 0.5 read as its ends", 10, 0.3, 0, 18, 230],
    ["20 kHz", 20000, 0.5, 0, 1.4, 58],
    ["632 Hz (mid axis), q 4.5, -9 dB cut", 632.455532, 4.5, -9, 7.282275, 165.6],
    ["the same as a +9 dB lift: attack x1.35, release x1.25", 632.455532, 4.5, 9, 9.83107125, 207],
    ["2 kHz, q 2.5, -3 dB", 2000, 2.5, -3, 6.1368667, 121.1],
    ["narrow, deep and high: attack held at 1 ms", 20000, 40, -24, 1, 75.4],
  ])("%s", (_name, freq, q, range, attack, release) => {
    const t = suggestedTimes(freq, q, range);
    expect(t.attack).toBeCloseTo(attack, 5);
    expect(t.release).toBeCloseTo(release, 5);
  });

  it("places 20 Hz, 632 Hz and 20 kHz at 0, 1/2 and 1 of the axis", () => {
    expect([axisPosition(20), axisPosition(Math.sqrt(20 * 20000)), axisPosition(20000)].map((v) => Number(v.toFixed(9)))).toEqual([0, 0.5, 1]);
  });
});

describe("opening the dynamic face", () => {
  it("gives a band without dynamic settings Manual, -20 dB, -6 dB, 5 ms and 100 ms", () => {
    const old = band({ dynamic: { auto: true } });
    const change = openFaceChange(old);
    expect(change).not.toBeNull();
    expect(applyBandChange(old, change!).dynamic).toMatchObject({ enabled: true, auto: false, threshold: -20, range: -6, attack: 5, release: 100 });
  });

  it("switches on a band with settings of its own and keeps every one of them", () => {
    const old = band({ dynamic: { enabled: false, auto: true, threshold: -40, range: 3, attack: 20, release: 300 } });
    expect(applyBandChange(old, openFaceChange(old)!).dynamic).toMatchObject({ enabled: true, auto: true, threshold: -40, range: 3, attack: 20, release: 300 });
  });

  it("changes nothing on a band that is already dynamic, whatever its values", () => {
    expect(openFaceChange(band({ dynamic: { enabled: true } }))).toBeNull();
    expect(openFaceChange(band({ dynamic: { enabled: true, threshold: -24, range: 0 } }))).toBeNull();
  });
});

describe("the Smart threshold shown", () => {
  it.each<[string, number | null, number, number, number]>([
    ["takes the first report", null, -31.234, -20, -31.234],
    ["ignores a move of 0.04 dB", -31.2, -31.24, -20, -31.2],
    ["follows a move of 0.06 dB", -31.2, -31.26, -20, -31.26],
    ["clamps a report above 0 dB", -10, 5, -20, 0],
    ["clamps the idle report of -120 dB", null, -120, -20, -60],
    ["keeps what it shows without a report", -12, Number.NaN, -20, -12],
    ["falls back to the band's threshold before any report", null, Number.NaN, -33, -33],
  ])("%s", (_name, shown, reported, fallback, expected) => {
    expect(smartThreshold(shown, reported, fallback)).toBeCloseTo(expected, 9);
  });
});

it.each([
  [false, -6, "#38BDF8", "#38BDF8"],
  [false, 0, "#38BDF8", "#38BDF8"],
  [false, 3, "#C084FC", "#C084FC"],
  [true, 3, "#C084FC", "#7BEAFF"],
  [true, -3, "#38BDF8", "#7BEAFF"],
])("knob colours: smart %s, range %s", (auto, range, rangeColour, others) => {
  expect(knobColours(auto, range)).toEqual({ range: rangeColour, others });
});
