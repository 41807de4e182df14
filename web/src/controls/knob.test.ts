import { describe, expect, it } from "vitest";
import { commitDue, dragStep, keyStep, knobAngle, knobDefault, wheelKnobStep, type KnobScale } from "./knob";

// The dock's three knobs.
const FREQ: KnobScale = { min: 20, max: 20000, log: true, sensitivity: 0.68, defaultValue: 20 };
const GAIN: KnobScale = { min: -30, max: 30, sensitivity: 0.68 };
const WIDTH: KnobScale = { min: 0.025, max: 40, log: true, sensitivity: 0.68, defaultValue: 0.025 };
const PLAIN: KnobScale = { min: 0, max: 100 };

describe("knob drags", () => {
  it.each<[string, KnobScale, number, number, boolean, number]>([
    // 600 px up on a linear knob of sensitivity 1 is 72 % of the range.
    ["linear, 600 px up", PLAIN, 10, 600, false, 82],
    ["linear, 600 px up with Shift", PLAIN, 10, 600, true, 18],
    ["linear, 100 px down", PLAIN, 50, -100, false, 38],
    // Gain: 60 dB range x 0.72 x 0.68 per 600 px = 29.376 dB.
    ["gain knob, 600 px up", GAIN, 0, 600, false, 29.376],
    ["gain knob, 300 px down with Shift", GAIN, 0, -300, true, -1.632],
    ["gain knob stops at the top", GAIN, 20, 600, false, 30],
    // Log: 500 px is a factor of 10^(0.72 x 0.68) = 10^0.4896.
    ["freq knob, 500 px up", FREQ, 100, 500, false, 100 * 10 ** 0.4896],
    ["freq knob, 500 px up with Shift", FREQ, 100, 500, true, 100 * 10 ** (0.08 * 0.68)],
    ["freq knob, 250 px down", FREQ, 1000, -250, false, 1000 * 10 ** -0.2448],
    ["freq knob stops at 20 Hz", FREQ, 30, -2000, false, 20],
  ])("%s", (_name, scale, from, pixels, fine, expected) => {
    expect(dragStep(scale, from, pixels, fine)).toBeCloseTo(expected, 9);
  });

  it("a drag in small moves ends where one long move ends", () => {
    let v = 1000;
    for (let i = 0; i < 50; i++) v = dragStep(FREQ, v, 4, false);
    expect(v).toBeCloseTo(dragStep(FREQ, 1000, 200, false), 9);
  });
});

describe("knob wheel", () => {
  it.each<[string, KnobScale, number, number, boolean, number]>([
    ["linear notch", PLAIN, 50, 1, false, 55],
    ["linear notch with Shift", PLAIN, 50, -1, true, 49.6],
    ["gain notch", GAIN, 0, 1, false, 60 * 0.05 * 0.68],
    ["log notch", FREQ, 1000, 1, false, 1000 * 10 ** (0.05 * 0.68)],
    ["log notch down with Shift", FREQ, 1000, -1, true, 1000 * 10 ** (-0.004 * 0.68)],
    ["width notch at the top", WIDTH, 40, 1, false, 40],
  ])("%s", (_name, scale, from, notches, fine, expected) => {
    expect(wheelKnobStep(scale, from, notches, fine)).toBeCloseTo(expected, 9);
  });
});

describe("knob keys", () => {
  it.each<[string, KnobScale, number, string, boolean, number | null]>([
    ["arrow up, 1 % of the range", GAIN, 0, "ArrowUp", false, 0.6],
    ["arrow down with Shift, 0.1 %", GAIN, 0, "ArrowDown", true, -0.06],
    ["arrow right counts as up", GAIN, 0, "ArrowRight", false, 0.6],
    ["page up, 10 %", GAIN, 0, "PageUp", false, 6],
    ["page down, 10 %", GAIN, 0, "PageDown", false, -6],
    ["page down at the bottom", GAIN, -28, "PageDown", false, -30],
    ["home", GAIN, 5, "Home", false, -30],
    ["end", GAIN, 5, "End", false, 30],
    ["log arrow up, 1/24 octave", FREQ, 1000, "ArrowUp", false, 1000 * 2 ** (1 / 24)],
    ["log arrow down with Shift, 1/96 octave", FREQ, 1000, "ArrowDown", true, 1000 / 2 ** (1 / 96)],
    ["log page up, 1/4 octave", FREQ, 1000, "PageUp", false, 1000 * 2 ** 0.25],
    ["log page down, 1/4 octave", WIDTH, 1, "PageDown", false, 2 ** -0.25],
    ["log end", WIDTH, 1, "End", false, 40],
    ["a letter is not a knob key", GAIN, 0, "a", false, null],
  ])("%s", (_name, scale, from, key, fine, expected) => {
    const v = keyStep(scale, from, key, fine);
    if (expected === null) expect(v).toBeNull();
    else expect(v).toBeCloseTo(expected, 9);
  });
});

describe("knob defaults and angles", () => {
  it.each<[string, KnobScale, number]>([
    ["gain resets to 0 dB", GAIN, 0],
    ["frequency resets to 20 Hz", FREQ, 20],
    ["width resets to its minimum", WIDTH, 0.025],
    // A default of 0 that lies outside the range is clamped into it.
    ["a log knob without a named default", { min: 20, max: 20000, log: true }, 20],
    ["a range above zero", { min: 10, max: 1000 }, 10],
    ["a range below zero", { min: -60, max: -10 }, -10],
  ])("%s", (_name, scale, expected) => {
    expect(knobDefault(scale)).toBe(expected);
  });

  it.each<[string, KnobScale, number, number]>([
    ["minimum", GAIN, -30, -140],
    ["centre", GAIN, 0, 0],
    ["maximum", GAIN, 30, 140],
    ["beyond the maximum", GAIN, 45, 140],
    // 632 Hz is the geometric middle of 20 Hz - 20 kHz.
    ["log middle", FREQ, Math.sqrt(20 * 20000), 0],
    ["log one decade up", FREQ, 200, -140 + 280 / 3],
  ])("angle at the %s", (_name, scale, value, degrees) => {
    expect(knobAngle(scale, value)).toBeCloseTo(degrees, 9);
  });
});

describe("drag commits", () => {
  it.each<[number | null, number, number, boolean]>([
    [null, 0, 16, true],
    [100, 110, 16, false],
    [100, 116, 16, true],
    [100, 120, 32, false],
    [100, 132, 32, true],
  ])("last commit %s, now %s, interval %s: due %s", (last, now, interval, due) => {
    expect(commitDue(last, now, interval)).toBe(due);
  });
});
