import { describe, expect, it } from "vitest";
import { acceptRecord, nextRecord, parseStoredRecord, type ActiveEditorRecord } from "./activeEditor";

const NOW = 1_700_000_000_000;
const LAST: ActiveEditorRecord = { type: "active-editor", editorId: "rt_a", at: NOW - 1000 };
const record = (fields: Record<string, unknown>) => ({ type: "active-editor", editorId: "rt_b", at: NOW, ...fields });

describe("records from other editor pages", () => {
  it.each<[string, unknown, boolean]>([
    ["a current record", record({}), true],
    ["another type", record({ type: "visual-sleep" }), false],
    ["no editor id", record({ editorId: undefined }), false],
    ["an empty editor id", record({ editorId: "" }), false],
    ["a numeric editor id", record({ editorId: 7 }), false],
    ["a time as text", record({ at: String(NOW) }), false],
    ["a time that is not finite", record({ at: Infinity }), false],
    ["no time", record({ at: NaN }), false],
    ["exactly five minutes old", record({ at: NOW - 300_000 }), true],
    ["older than five minutes", record({ at: NOW - 300_001 }), false],
    ["30 s ahead", record({ at: NOW + 30_000 }), true],
    ["more than 30 s ahead", record({ at: NOW + 30_001 }), false],
    ["not an object", "active-editor", false],
    ["null", null, false],
  ])("%s: accepted %s", (_, message, accepted) => {
    expect(acceptRecord(message, NOW, null) !== null).toBe(accepted);
  });

  it.each([
    ["as old as the last record", LAST.at, false],
    ["older than the last record", LAST.at - 1, false],
    ["one millisecond newer than the last", LAST.at + 1, true],
  ])("%s: accepted %s", (_, at, accepted) => {
    expect(acceptRecord(record({ at }), NOW, LAST) !== null).toBe(accepted);
  });

  it("keeps only the record's own fields", () => {
    expect(acceptRecord({ ...record({}), extra: 1 }, NOW, null)).toEqual({ type: "active-editor", editorId: "rt_b", at: NOW });
  });

  it("reads the storage form and refuses text that is not JSON", () => {
    expect(parseStoredRecord(JSON.stringify(record({})))).toEqual(record({}));
    expect(parseStoredRecord("{not json")).toBeNull();
    expect(parseStoredRecord(null)).toBeNull();
  });
});

describe("records this page forms", () => {
  it.each([
    ["no earlier record", null, NOW],
    ["an older record", { ...LAST, at: NOW - 5 }, NOW],
    ["a record from the same millisecond", { ...LAST, at: NOW }, NOW + 1],
    ["a record from another clock, ahead", { ...LAST, at: NOW + 2000 }, NOW + 2001],
  ])("after %s", (_, last, at) => {
    expect(nextRecord("rt_me", NOW, last)).toEqual({ type: "active-editor", editorId: "rt_me", at });
  });
});
