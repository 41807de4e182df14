import { describe, expect, it } from "vitest";
import { checkImportSize, checkStructure, failureNotice, parseAndCheck } from "./importCheck";

const MiB2 = 2 * 1024 * 1024;

/** A list holding exactly `n` values in all (itself included), in inner lists of at most 4096. */
function withValues(n: number): number[][] {
  const inner: number[][] = [];
  let left = n - 1;
  while (left > 0) {
    const take = Math.min(4096, left - 1);
    inner.push(new Array<number>(take).fill(0));
    left -= take + 1;
  }
  return inner;
}

const nested = (levels: number): string => "[".repeat(levels) + "]".repeat(levels);

const objectWithKeys = (n: number): string => JSON.stringify(Object.fromEntries(Array.from({ length: n }, (_, i) => [`k${i}`, i])));

const sessionParse = (text: string) => parseAndCheck(text, "Session", () => "Failed to parse session file");

describe("import size", () => {
  it.each([
    [0, "Session", null],
    [MiB2, "Session", null],
    [MiB2 + 1, "Session", "Session file exceeds the 2 MB import limit"],
    [MiB2 + 1, "Preset", "Preset file exceeds the 2 MB import limit"],
    [Number.NaN, "Session", "Session file size is invalid"],
    [Number.POSITIVE_INFINITY, "Preset", "Preset file size is invalid"],
    [-1, "Session", "Session file size is invalid"],
  ])("size %s for %s", (size, place, expected) => {
    expect(checkImportSize(size, place)).toBe(expected);
  });
});

describe("structural check of parsed text", () => {
  it.each([
    ["depth 11", nested(11), "Session is nested too deeply"],
    ["depth 11 through objects", '{"a":'.repeat(10) + "{}" + "}".repeat(10), "Session is nested too deeply"],
    ["50 001 values", JSON.stringify(withValues(50001)), "Session contains too many values"],
    ["a number beyond double range", '{"gain": 1e999}', "Session contains a non-finite number"],
    ["a negative one", "[-1e999]", "Session contains a non-finite number"],
    ["a 4097-character text", JSON.stringify(["x".repeat(4097)]), "Session contains oversized or invalid text"],
    ["a NUL inside a text", '{"name": "a\\u0000b"}', "Session contains oversized or invalid text"],
    ["a 4097-character key", JSON.stringify({ ["k".repeat(4097)]: 1 }), "Session contains oversized or invalid text"],
    ["a 4097-entry list", JSON.stringify(new Array(4097).fill(1)), "Session contains an oversized array"],
    ["a 513-key object", objectWithKeys(513), "Session contains an oversized object"],
    ["a __proto__ key", '{"__proto__": {"polluted": true}}', "Session contains a reserved key"],
    ["a nested constructor key", '{"a": [{"constructor": 1}]}', "Session contains a reserved key"],
    ["a prototype key", '{"prototype": {}}', "Session contains a reserved key"],
    ["a syntax error", '{"version": 2,', "Failed to parse session file"],
  ])("refuses %s", (_case, text, message) => {
    expect(sessionParse(text)).toEqual({ ok: false, message });
  });

  it.each([
    ["depth 10", nested(10)],
    ["depth 10 with a scalar at the bottom", "[".repeat(10) + "1" + "]".repeat(10)],
    ["50 000 values", JSON.stringify(withValues(50000))],
    ["a 4096-character text", JSON.stringify(["x".repeat(4096)])],
    ["a 4096-entry list", JSON.stringify(new Array(4096).fill(1))],
    ["a 512-key object", objectWithKeys(512)],
    ["keys that only resemble reserved ones", '{"__proto": 1, "Constructor": 2, "prototypes": 3}'],
  ])("accepts %s", (_case, text) => {
    const result = sessionParse(text);
    expect(result.ok).toBe(true);
    if (result.ok) expect(result.value).toEqual(JSON.parse(text));
  });

  it("sees a __proto__ member as an own key and leaves Object.prototype alone", () => {
    const text = '{"bands": [], "__proto__": {"polluted": true}}';
    expect(Object.keys(JSON.parse(text))).toContain("__proto__");
    expect(parseAndCheck(text, "Preset", (r) => r)).toEqual({ ok: false, message: "Preset contains a reserved key" });
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.prototype.hasOwnProperty.call(Object.prototype, "polluted")).toBe(false);
  });

  it("hands the parser's own reason to the caller's wording", () => {
    let reason = "";
    try {
      JSON.parse("{nope");
    } catch (error) {
      reason = (error as Error).message;
    }
    expect(parseAndCheck("{nope", "Preset", (r) => `Failed to parse preset file: ${r}`)).toEqual({ ok: false, message: `Failed to parse preset file: ${reason}` });
  });
});

describe("structural check of values JSON cannot carry", () => {
  class Thing {
    x = 1;
  }
  const sparse = [1, , 3];
  it.each([
    ["NaN", { gain: Number.NaN }, "Session contains a non-finite number"],
    ["Infinity", [Number.POSITIVE_INFINITY], "Session contains a non-finite number"],
    ["undefined", { a: undefined }, "Session contains an unsupported value"],
    ["a hole in a list", sparse, "Session contains an unsupported value"],
    ["a function", { f: () => 1 }, "Session contains an unsupported value"],
    ["a bigint", [1n], "Session contains an unsupported value"],
    ["a Date", { at: new Date(0) }, "Session contains an unsupported value"],
    ["a Map", new Map(), "Session contains an unsupported value"],
    ["a class instance", [new Thing()], "Session contains an unsupported value"],
  ])("refuses %s", (_case, value, message) => {
    expect(checkStructure(value, "Session")).toBe(message);
  });

  it("accepts an object without a prototype", () => {
    const bare = Object.assign(Object.create(null) as object, { a: 1 });
    expect(checkStructure(bare, "Session")).toBeNull();
  });

  it("stops a very deep value at the depth limit without recursing into it", () => {
    let deep: unknown = 0;
    for (let i = 0; i < 200000; i++) deep = [deep];
    expect(checkStructure(deep, "Session")).toBe("Session is nested too deeply");
  });
});

describe("failure notices", () => {
  it.each([
    ["  Session file size is invalid \n", "Session import failed: Session file size is invalid"],
    ["", "Session import failed: An unexpected error occurred."],
    ["   ", "Session import failed: An unexpected error occurred."],
  ])("%j", (message, expected) => {
    expect(failureNotice("Session import failed: ", message)).toBe(expected);
  });
});
