import { describe, expect, it } from "vitest";
import { anchorFor, commitChange, commitWait, dragPosition, dragStarted, reanchor, type DragAnchor } from "./drag";

// A 1000 x 500 stage shown at half size (2 layout px per screen px). Its gain margin is 20 px,
// so 0 dB sits at y 250 and one dB is 460 / 60 px.
const W = 1000;
const H = 500;
const DB = 460 / 60;
const stage = { width: W, height: H, ratio: 2 };
const freqAt = (x: number) => 20 * Math.pow(1000, x / W);
const freqToX = (f: number) => (Math.log10(f / 20) / 3) * W;
const gainAt = (y: number) => -30 + (1 - (y - 20) / 460) * 60;

/** A bell at x 500 (632.46 Hz) and the given gain, pressed at screen (300, 200), layout y given. */
function bell(gain = 0, layoutY = 250, offset = 0, cut = false): DragAnchor {
  return anchorFor({ freq: freqAt(500), gain, cut }, offset, { x: 300, y: 200, layoutY, shift: false }, stage);
}
const at = (dx: number, dy: number, shift = false) => ({ x: 300 + dx, y: 200 + dy, shift });

describe("drag start", () => {
  it.each([
    [3, 0, false],
    [0, -3.9, false],
    [4, 0, true],
    [3, 3, true],
  ])("a move of (%d, %d) px starts a drag: %s", (dx, dy, started) => {
    expect(dragStarted({ x: 10, y: 10 }, { x: 10 + dx, y: 10 + dy })).toBe(started);
  });
});

describe("handle position while dragging", () => {
  it.each([
    // 50 screen px are 100 layout px; with Shift a tenth of that.
    ["right 50 px", at(50, 0), 600, 0],
    ["right 50 px with Shift", at(50, 0, true), 510, 0],
    ["up 23 px: 46 layout px, 6 dB", at(0, -23), 500, 6],
    ["up 23 px with Shift: 0.6 dB", at(0, -23, true), 500, 0.6],
    ["down 23 px and left 100 px", at(-100, 23), 300, -6],
  ])("%s", (_, pointer, x, gain) => {
    const p = dragPosition(bell(), pointer);
    expect(p.x).toBeCloseTo(x, 9);
    expect(p.freq).toBeCloseTo(freqAt(x), 6);
    expect(p.gain).toBeCloseTo(gain, 9);
  });

  it.each([
    // Bells and shelves stay 20 px inside the sides; cuts reach 20 Hz and 20 kHz exactly.
    [false, -1000, 20, freqAt(20)],
    [false, 1000, 980, freqAt(980)],
    [true, -1000, 0, 20],
    [true, 1000, 1000, 20000],
  ])("cut %s moved %d px stops at x %d", (cut, dx, x, freq) => {
    const p = dragPosition(bell(0, 250, 0, cut), at(dx, 0));
    expect(p.x).toBe(x);
    expect(p.freq).toBeCloseTo(freq, 9);
  });

  it.each([
    // Pressed 10 px above the handle: the pointer reaches the top pin zone (y <= 22) while the
    // handle itself would still be 12 px lower.
    ["pointer at the top margin + 2", 240, (22 - 240) / 2, false, 30],
    ["pointer at the top margin + 3", 240, (23 - 240) / 2, false, gainAt(33)],
    ["top pin zone with Shift: a tenth, no pin", 240, (22 - 240) / 2, true, gainAt(250 - 21.8)],
    ["pointer at the bottom margin - 2", 260, (478 - 260) / 2, false, -30],
    ["pointer beyond the bottom", 260, 400, false, -30],
    // Far past the top without the pin: clamped to the margin, +30 dB.
    ["Shift, far past the top", 250, -3000, true, 30],
  ])("%s", (_, layoutY, dy, shift, gain) => {
    expect(dragPosition(bell(0, layoutY), at(0, dy, shift)).gain).toBeCloseTo(gain, 9);
  });

  it("takes the gain as the position's dB less the dynamic offset, clamped to ±30", () => {
    // Gain 3 with an offset of -4 dB: the handle is drawn at -1 dB. One dB up is 0 dB there.
    const anchor = bell(3, 250 + DB, -4);
    expect(anchor.handleY).toBeCloseTo(250 + DB, 9);
    expect(dragPosition(anchor, at(0, -DB / 2), -4).gain).toBeCloseTo(4, 9);
    // Pinned at +30 with an offset of -6 would be 36: clamped.
    expect(dragPosition(bell(28, 250, -6), at(0, -1000), -6).gain).toBe(30);
  });

  it("keeps cut bands on 0 dB, and frequency and gain exactly while the pointer has not moved that way", () => {
    const cut = dragPosition(bell(0, 250, 0, true), at(40, -100));
    expect(cut).toMatchObject({ y: 250, gain: 0 });
    // Awkward values survive a drag along the other axis exactly (no round trip through a mapping).
    const anchor = anchorFor({ freq: 1234.56789, gain: 3.123456789, cut: false }, 0, { x: 300, y: 200, layoutY: 226, shift: false }, stage);
    const across = dragPosition(anchor, at(70, 0), 0);
    expect(across.gain).toBe(3.123456789);
    expect(across.x).toBeCloseTo(freqToX(1234.56789) + 140, 9);
    const upDown = dragPosition(anchor, at(0, -30), 0);
    expect(upDown.freq).toBe(1234.56789);
    expect(upDown.x).toBe(anchor.handleX);
  });

  it("carries on from where the handle is when Shift is pressed or released mid-drag", () => {
    let anchor = bell();
    const fast = dragPosition(anchor, at(50, -23));
    expect([fast.x, fast.gain]).toEqual([expect.closeTo(600, 9), expect.closeTo(6, 9)]);
    anchor = reanchor(anchor, at(50, -23, true), fast);
    // Same pointer, Shift now down: no jump.
    expect(dragPosition(anchor, at(50, -23, true)).x).toBeCloseTo(600, 9);
    // Ten more screen px: 20 layout px, a tenth of that.
    const fine = dragPosition(anchor, at(60, -23 - 23, true));
    expect(fine.x).toBeCloseTo(602, 9);
    expect(fine.gain).toBeCloseTo(6.6, 9);
  });
});

describe("paced commits", () => {
  const last = { freq: 1000, gain: 2 };
  it.each([
    ["nothing moved enough", { freq: 1000.00009, gain: 2.00009 }, false, false, null],
    ["frequency only", { freq: 1000.00011, gain: 2.00005 }, false, false, { freq: 1000.00011 }],
    ["both", { freq: 999, gain: 2.5 }, false, false, { freq: 999, gain: 2.5 }],
    ["a cut never sends gain", { freq: 999, gain: 2.5 }, true, false, { freq: 999 }],
    ["the release sends any difference", { freq: 1000.00001, gain: 2 }, false, true, { freq: 1000.00001 }],
    ["the release with nothing changed", { freq: 1000, gain: 2 }, false, true, null],
  ])("%s", (_, live, cut, exact, change) => {
    expect(commitChange(last, live, cut, exact)).toEqual(change);
  });

  it.each([
    [0, 0, 32],
    [100, 120, 12],
    [100, 132, 0],
    [100, 500, 0],
  ])("after a commit at %d ms, at %d ms the next waits %d ms", (lastAt, now, wait) => {
    expect(commitWait(lastAt, now)).toBe(wait);
  });
});
