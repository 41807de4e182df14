import { describe, expect, it } from "vitest";
import { describeHost, NOT_IN_PLUGIN } from "./hostStatus";

describe("describeHost", () => {
  // The editor pastes the id into the page unescaped; anything that is not plain, non-blank
  // text means the page is not running under a real plug-in instance.
  it.each([
    ["a plain id", "inst_7f3a", "instance inst_7f3a"],
    ["an id with padding", "  inst_02 \n", "instance inst_02"],
    ["no id at all", undefined, NOT_IN_PLUGIN],
    ["null", null, NOT_IN_PLUGIN],
    ["an empty id", "", NOT_IN_PLUGIN],
    ["a blank id", "   ", NOT_IN_PLUGIN],
    ["a number", 42, NOT_IN_PLUGIN],
    ["an object", { id: "inst_01" }, NOT_IN_PLUGIN],
  ])("shows %s as %j", (_case, instanceId, expected) => {
    expect(describeHost({ instanceId, hasBackend: false }).instanceText).toBe(expected);
  });

  it("reports the bridge independently of the instance id", () => {
    const texts = [true, false].flatMap((hasBackend) =>
      ["inst_01", undefined].map((instanceId) => describeHost({ instanceId, hasBackend }).backendText),
    );
    expect(texts).toEqual([
      "native bridge connected",
      "native bridge connected",
      "no native bridge",
      "no native bridge",
    ]);
  });
});
