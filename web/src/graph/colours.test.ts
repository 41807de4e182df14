import { describe, expect, it } from "vitest";
import { normaliseBand, type Band } from "../store/bands";
import { bandBaseColour, bandColour, handleColour, parseHex, reductionColour, type HandleLook } from "./colours";

const band = (fields: Record<string, unknown>): Band => normaliseBand(fields);
const idle: HandleLook = { selected: false, hovered: false, dragged: false, soloed: false, fade: 0 };

describe("a band's colour", () => {
  it.each([
    ["slot 1, stereo, static", { id: 1 }, "#00C8E8"],
    ["slot 4", { id: 4 }, "#F8C24E"],
    ["slot 7 wraps to the first colour", { id: 7 }, "#00C8E8"],
    ["slot 12", { id: 12 }, "#60A5FA"],
    ["dynamic stereo band", { id: 2, dynamic: { enabled: true } }, "#A78BFA"],
    ["routing wins over dynamic", { id: 2, routing: "Left", dynamic: { enabled: true } }, "#22C55E"],
    ["Right", { id: 5, routing: "Right" }, "#F87171"],
    ["Mid", { id: 5, routing: "Mid" }, "#C084FC"],
    ["Side", { id: 5, routing: "Side" }, "#F59E0B"],
  ])("%s", (_case, fields, colour) => {
    expect(bandBaseColour(band(fields))).toBe(colour);
  });

  it("turns grey in lists while bypassed", () => {
    expect(bandColour(band({ id: 3, routing: "Mid", bypass: true }))).toBe("#CBD5E1");
  });
});

describe("a handle's colour", () => {
  // #00C8E8 = (0, 200, 232), #22C55E = (34, 197, 94); lifted by t towards white: c + t (255 - c).
  it.each([
    ["idle", { id: 1 }, {}, [0, 200, 232]],
    ["selected: 18 % towards white", { id: 1 }, { selected: true }, [45.9, 209.9, 236.14]],
    ["dragged like selected", { id: 1 }, { dragged: true }, [45.9, 209.9, 236.14]],
    ["hovered: 14 %", { id: 1 }, { hovered: true }, [35.7, 207.7, 235.22]],
    ["routed and selected: 22 %", { id: 1, routing: "Left" }, { selected: true }, [82.62, 209.76, 129.42]],
    ["routed and hovered: 16 %", { id: 1, routing: "Left" }, { hovered: true }, [69.36, 206.28, 119.76]],
    ["soloed", { id: 1 }, { soloed: true }, [223, 251, 255]],
    ["half faded to #CBD5E1 (203, 213, 225)", { id: 1 }, { fade: 0.5 }, [101.5, 206.5, 228.5]],
    ["fully faded, whatever the lift", { id: 1 }, { selected: true, fade: 1 }, [203, 213, 225]],
  ])("%s", (_case, fields, look, rgb) => {
    const got = handleColour(band(fields), { ...idle, ...look });
    got.forEach((v, i) => expect(v).toBeCloseTo(rgb[i], 6));
  });
});

describe("the reduction ramp", () => {
  it.each([
    [0, [34, 197, 94]],
    [0.275, [142, 200.5, 57.5]],
    [0.55, [250, 204, 21]],
    [0.675, [249.5, 159.5, 21.5]],
    [0.8, [249, 115, 22]],
    [0.9, [244, 91.5, 45]],
    [1, [239, 68, 68]],
    [1.2, [239, 68, 68]],
    [-1, [34, 197, 94]],
  ])("at %s", (ratio, rgb) => {
    reductionColour(ratio).forEach((v, i) => expect(v).toBeCloseTo(rgb[i], 6));
  });
});

describe("hex colours", () => {
  it.each([
    ["#00C8E8", [0, 200, 232]],
    ["#cbd5e1", [203, 213, 225]],
    ["#fff", [255, 255, 255]],
  ])("%s is rgb %j", (hex, rgb) => {
    expect(parseHex(hex)).toEqual(rgb);
  });
});
