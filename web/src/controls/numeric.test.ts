import { describe, expect, it } from "vitest";
import { differs, displayText, editText, parseFieldText, wheelNotch, wheelStep, type FieldKind } from "./numeric";

describe("typed field texts", () => {
  it.each<[FieldKind, string, number | null]>([
    ["freq", "2.5k", 2500],
    ["freq", "1 khz", 1000],
    ["freq", "1khz", 1000],
    ["freq", "1 KHz", 1000],
    ["freq", "440hz", 440],
    ["freq", " 440 ", 440],
    ["freq", "1 2 0 0", 1200],
    ["freq", "1e3", 1000],
    ["freq", "20001", 20000],
    ["freq", "25k", 20000],
    ["freq", "5", 20],
    ["freq", "-100", 20],
    ["freq", "0,5k", 500],
    ["freq", "", null],
    ["freq", "abc", null],
    ["freq", "k", null],
    ["freq", "2.5kk", null],
    ["freq", "0x10", null],
    ["freq", "Infinity", null],
    ["freq", "1e999", null],
    ["gain", "-3db", -3],
    ["gain", "+2.5 dB", 2.5],
    ["gain", "-45", -30],
    ["gain", "31", 30],
    ["gain", "2k", null],
    ["gain", "db", null],
    ["q", "q 2", 2],
    ["q", "2q", 2],
    ["q", "0.001", 0.025],
    ["q", "100", 40],
    ["q", "", null],
    ["q", "abc", null],
    ["percent", "150", 150],
    ["percent", "150%", 150],
    ["percent", " 150 % ", 150],
    ["percent", "87.5", 87.5],
    ["percent", "87,5%", 87.5],
    ["percent", "250", 200],
    ["percent", "-5%", 0],
    ["percent", "0", 0],
    ["percent", "%", null],
    ["percent", "150%%", null],
    ["percent", "%150", null],
    ["percent", "1.5k", null],
    ["percent", "", null],
  ])("%s %j -> %s", (kind, text, expected) => {
    const value = parseFieldText(kind, text);
    if (expected === null) expect(value).toBeNull();
    else expect(value).toBeCloseTo(expected, 9);
  });

  it.each([
    [1000, 1000.0000005, false],
    [1000, 1000.000002, true],
    [-3, -3.1, true],
    [0.707, 0.707, false],
  ])("from %s to %s is an edit: %s", (current, next, expected) => {
    expect(differs(current, next)).toBe(expected);
  });
});

describe("field texts", () => {
  it.each<[FieldKind, number, string]>([
    ["freq", 20, "20.0 Hz"],
    ["freq", 56.26, "56.3 Hz"],
    ["freq", 99.94, "99.9 Hz"],
    ["freq", 99.95, "100 Hz"],
    ["freq", 100, "100 Hz"],
    ["freq", 440.4, "440 Hz"],
    ["freq", 999.4, "999 Hz"],
    ["freq", 999.5, "1.00 kHz"],
    ["freq", 1000, "1.00 kHz"],
    ["freq", 2345, "2.35 kHz"],
    ["freq", 9994, "9.99 kHz"],
    ["freq", 9999, "10.0 kHz"],
    ["freq", 10000, "10.0 kHz"],
    ["freq", 12540, "12.5 kHz"],
    ["freq", 20000, "20.0 kHz"],
    ["gain", 3, "+3.0 dB"],
    ["gain", -6.25, "-6.3 dB"],
    ["gain", 0, "0.0 dB"],
    ["gain", 0.04, "0.0 dB"],
    ["gain", -0.04, "0.0 dB"],
    ["gain", -0.05, "-0.1 dB"],
    ["q", 0.707, "0.71 Q"],
    ["q", 4.05, "4.05 Q"],
    ["q", 9.994, "9.99 Q"],
    ["q", 9.996, "10.0 Q"],
    ["q", 12.34, "12.3 Q"],
    ["q", 40, "40.0 Q"],
    ["percent", 100, "100%"],
    ["percent", 150.5, "150.5%"],
    ["percent", 99.96, "100%"],
    ["percent", 0, "0%"],
  ])("%s %s reads %j", (kind, value, text) => {
    expect(displayText(kind, value)).toBe(text);
  });

  it.each<[FieldKind, number, string]>([
    ["freq", 20, "20"],
    ["freq", 440.4, "440"],
    ["freq", 999.4, "999"],
    ["freq", 999.5, "1k"],
    ["freq", 1000, "1k"],
    ["freq", 2500, "2.5k"],
    ["freq", 2345, "2.35k"],
    ["freq", 9999, "10k"],
    ["freq", 12540, "12.54k"],
    ["gain", 3, "3.0"],
    ["gain", -6.25, "-6.3"],
    ["gain", -0.01, "0.0"],
    ["q", 0.707, "0.707"],
    ["q", 4.05, "4.05"],
    ["q", 2, "2"],
    ["q", 1.23456, "1.235"],
    ["q", 0.025, "0.025"],
    ["percent", 100, "100"],
    ["percent", 150.54, "150.5"],
    ["percent", 0, "0"],
  ])("%s %s edits as %j", (kind, value, text) => {
    expect(editText(kind, value)).toBe(text);
  });

  it.each<[FieldKind, number]>([
    ["freq", 20],
    ["freq", 440],
    ["freq", 2500],
    ["freq", 12540],
    ["gain", -6.3],
    ["q", 0.707],
    ["percent", 123.4],
  ])("the edit text of %s %s parses back to the value", (kind, value) => {
    expect(parseFieldText(kind, editText(kind, value))).toBeCloseTo(value, 6);
  });
});

describe("wheel steps", () => {
  const plain = { shift: false, alt: false };
  const shift = { shift: true, alt: false };
  const alt = { shift: false, alt: true };
  it.each<[FieldKind, number, number, typeof plain, number]>([
    // One octave is 48, 96 or 12 frequency notches.
    ["freq", 1000, 1, plain, 1000 * 2 ** (1 / 48)],
    ["freq", 1000, -1, plain, 1000 / 2 ** (1 / 48)],
    ["freq", 1000, 1, shift, 1000 * 2 ** (1 / 96)],
    ["freq", 1000, 1, alt, 1000 * 2 ** (1 / 12)],
    ["freq", 1000, 1, { shift: true, alt: true }, 1000 * 2 ** (1 / 12)],
    ["freq", 20000, 1, alt, 20000],
    ["freq", 20, -1, plain, 20],
    ["gain", 0, 1, plain, 0.1],
    ["gain", 0, -1, shift, -0.05],
    ["gain", 2, 1, alt, 3],
    ["gain", 29.5, 1, alt, 30],
    ["gain", -30, -1, plain, -30],
    ["q", 1, 1, plain, 2 ** (1 / 24)],
    ["q", 1, 1, shift, 2 ** (1 / 48)],
    ["q", 1, -1, alt, 2 ** (-1 / 8)],
    ["q", 40, 1, plain, 40],
    ["percent", 100, 1, plain, 101],
    ["percent", 100, -1, shift, 99.9],
    ["percent", 100, 1, alt, 110],
    ["percent", 195, 1, alt, 200],
    ["percent", 0, -1, plain, 0],
  ])("%s %s, %s notch(es) with %o -> %s", (kind, value, notches, mods, expected) => {
    expect(wheelStep(kind, value, notches, mods)).toBeCloseTo(expected, 9);
  });

  it("three tenths of a dB land on 0.3 exactly", () => {
    let g = 0;
    for (let i = 0; i < 3; i++) g = wheelStep("gain", g, 1, plain);
    expect(g).toBe(0.3);
  });

  it("48 notches move a frequency one octave", () => {
    let f = 500;
    for (let i = 0; i < 48; i++) f = wheelStep("freq", f, 1, plain);
    expect(f).toBeCloseTo(1000, 9);
  });

  it.each([
    [-120, 1],
    [-3, 1],
    [100, -1],
    [0, 0],
  ])("a wheel delta of %s is %s notch", (delta, notch) => {
    expect(wheelNotch(delta)).toBe(notch);
  });
});
