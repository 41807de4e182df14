import { describe, expect, it } from "vitest";
import {
  barZone,
  clampMeterDt,
  clipLit,
  createMeterState,
  dbToFraction,
  formatPeakReadout,
  levelToDb,
  meterFrame,
  meterColumnWidth,
  meterInput,
  meterNeedsFrame,
  readoutZone,
  scaleMarkText,
  SCALE_MARKS_DB,
  syntheticMeterLevels,
  type MeterLevels,
} from "./meter";

const levels = (peakL: number, peakR = peakL, rmsL = 0, rmsR = 0): MeterLevels => ({ peakL, peakR, rmsL, rmsR });
/** The 0-1 input that stands for a level in dB. */
const atDb = (db: number) => (db + 60) / 60;

describe("levels onto the dB scale", () => {
  it.each([
    [0, -60],
    [1, 0],
    [0.5, -30],
    [0.9, -6],
    [1.4, 0],
    [-0.2, -60],
    [NaN, -60],
    [Infinity, -60],
  ])("%d → %d dB", (level, db) => {
    expect(levelToDb(level)).toBeCloseTo(db, 9);
  });

  it.each([
    [-60, 0],
    [-6, 0.9],
    [-40, 1 / 3],
    [0, 1],
    [3, 1],
    [-80, 0],
  ])("%d dB sits at %d of the height", (db, fraction) => {
    expect(dbToFraction(db)).toBeCloseTo(fraction, 9);
  });

  it.each([
    [0, 1],
    [0.5, 1],
    [16.7, 16.7],
    [250, 250],
    [900, 250],
  ])("a frame interval of %d ms counts as %d ms", (dt, expected) => {
    expect(clampMeterDt(dt)).toBe(expected);
  });
});

describe("the scale", () => {
  it("prints its marks with a true minus sign", () => {
    expect(SCALE_MARKS_DB.map(scaleMarkText)).toEqual(["\u22126", "\u221212", "\u221224", "\u221240", "\u221260"]);
    expect(scaleMarkText(0)).toBe("0");
  });

  it("keeps its 58 px column down to the default window, wider below for its marks at the floor", () => {
    expect(meterColumnWidth(1.5)).toBe(58);
    expect(meterColumnWidth(0.7)).toBe(58);
    // 16 x 4.7 + 4 = 79.2, to the whole pixel.
    expect(meterColumnWidth(0.5)).toBe(80);
  });
});

describe("peak holds and the readout", () => {
  it("holds fall at 24 dB/s and the readout at 12 dB/s from the louder channel's peak, never below the current peaks", () => {
    const s = createMeterState();
    meterInput(s, levels(atDb(-3), atDb(-10)), 0);
    meterFrame(s, 16);
    expect(s.holdDb[0]).toBeCloseTo(-3, 9);
    expect(s.holdDb[1]).toBeCloseTo(-10, 9);
    expect(s.readoutDb).toBeCloseTo(-3, 9);

    meterInput(s, levels(atDb(-30), atDb(-30)), 100);
    meterFrame(s, 100);
    expect(s.holdDb[0]).toBeCloseTo(-3 - 2.4, 9);
    expect(s.holdDb[1]).toBeCloseTo(-10 - 2.4, 9);
    expect(s.readoutDb).toBeCloseTo(-3 - 1.2, 9);

    // A long gap counts as 250 ms; the right hold meets the current peak and stays there.
    for (let k = 0; k < 4; k++) meterFrame(s, 1000);
    expect(s.holdDb[0]).toBeCloseTo(-29.4, 9);
    expect(s.holdDb[1]).toBeCloseTo(-30, 9);
    expect(s.readoutDb).toBeCloseTo(-4.2 - 12, 9);
    meterFrame(s, 250);
    expect(s.holdDb[0]).toBeCloseTo(-30, 9);
  });

  it("a louder peak takes over hold and readout at once", () => {
    const s = createMeterState();
    meterInput(s, levels(atDb(-20)), 0);
    meterFrame(s, 16);
    meterInput(s, levels(atDb(-20), atDb(-1.5)), 16);
    meterFrame(s, 16);
    expect(s.holdDb[1]).toBeCloseTo(-1.5, 9);
    expect(s.readoutDb).toBeCloseTo(-1.5, 9);
  });

  it.each([
    [-60, "-inf"],
    [-59.5, "-inf"],
    [-59.49, "-59.5"],
    [-12.34, "-12.3"],
    [-0.04, "0.0"],
    [0, "0.0"],
    [NaN, "-inf"],
  ])("%d dB reads %s", (db, text) => {
    expect(formatPeakReadout(db)).toBe(text);
  });
});

describe("clip lights", () => {
  it.each([
    ["-0.1 dB lights it", -0.1, true],
    ["exactly -0.2 dB lights it", -0.2, true],
    ["-0.2 dB carried as a 32-bit float lights it", levelToDb(Math.fround(atDb(-0.2))), true],
    ["-0.21 dB does not", -0.21, false],
  ])("%s", (_case, db, lit) => {
    const s = createMeterState();
    meterInput(s, levels(atDb(db), 0), 1000);
    expect(clipLit(s, 0, 1000)).toBe(lit);
    expect(clipLit(s, 1, 1000)).toBe(false);
  });

  it("stays lit for 900 ms after the last clipping peak", () => {
    const s = createMeterState();
    meterInput(s, levels(1, 0), 1000);
    meterInput(s, levels(atDb(-6), 0), 1100);
    expect(clipLit(s, 0, 1899)).toBe(true);
    expect(clipLit(s, 0, 1900)).toBe(false);
    meterInput(s, levels(1, 0), 1500);
    expect(clipLit(s, 0, 2399)).toBe(true);
  });
});

describe("when the meter needs a frame", () => {
  function settled(level: number) {
    const s = createMeterState();
    meterInput(s, levels(level, level, level, level), 0);
    meterFrame(s, 16);
    return s;
  }

  it.each([
    ["nothing changed", (l: MeterLevels) => l, 5000, false],
    ["a change below 0.002 is too small", (l: MeterLevels) => ({ ...l, rmsR: l.rmsR + 0.0019 }), 5000, false],
    ["a change just above 0.002", (l: MeterLevels) => ({ ...l, rmsR: l.rmsR + 0.0021 }), 5000, true],
    ["a falling peak leaves its hold above it", (l: MeterLevels) => ({ ...l, peakL: l.peakL - 0.001 }), 5000, true],
  ])("%s → %s", (_case, change, now, needed) => {
    const s = settled(0.5);
    meterInput(s, change({ ...s.levels }), now - 4000);
    expect(meterNeedsFrame(s, now)).toBe(needed);
  });

  it("keeps going while a clip light is on, and settles once it is off and the holds have landed", () => {
    const s = settled(1);
    expect(meterNeedsFrame(s, 100)).toBe(true);
    expect(meterNeedsFrame(s, 900)).toBe(false);
  });
});

describe("colour zones", () => {
  it.each([
    [-30, "safe", "cyan"],
    [-9.01, "safe", "cyan"],
    [-9, "warm", "amber"],
    [-1.01, "warm", "amber"],
    [-1, "hot", "amber"],
    [-0.5, "hot", "red"],
    [0, "hot", "red"],
  ])("%d dB: bar %s, readout %s", (db, bar, readout) => {
    expect(barZone(db)).toBe(bar);
    expect(readoutZone(db)).toBe(readout);
  });
});

describe("the walkthrough's synthetic levels", () => {
  it("move like music between -30 and -4.6 dB, RMS under peak, and never light a clip", () => {
    let lowest = 0;
    let highest = -60;
    for (let t = 0; t < 20000; t += 7) {
      const l = syntheticMeterLevels(t);
      for (const [peak, rms] of [[l.peakL, l.rmsL], [l.peakR, l.rmsR]]) {
        expect(levelToDb(peak)).toBeLessThanOrEqual(-4.6 + 1e-9);
        expect(rms).toBeLessThan(peak);
        lowest = Math.min(lowest, levelToDb(peak));
        highest = Math.max(highest, levelToDb(peak));
      }
    }
    expect(lowest).toBeGreaterThan(-30);
    expect(highest - lowest).toBeGreaterThan(8);
  });
});
