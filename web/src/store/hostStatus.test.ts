import { describe, expect, it } from "vitest";
import { describeHost, NO_BRIDGE } from "./hostStatus";

describe("describeHost", () => {
  // The editor pastes the id into the page unescaped; anything that is not plain, non-blank
  // text means the page is not running under a real plug-in instance.
  it.each([
    ["a plain id", "inst_7f3a", "inst_7f3a"],
    ["an id with padding", "  inst_02 \n", "inst_02"],
    ["no id at all", undefined, null],
    ["null", null, null],
    ["an empty id", "", null],
    ["a blank id", "   ", null],
    ["a number", 42, null],
    ["an object", { id: "inst_01" }, null],
  ])("reads %s as %j", (_case, instanceId, expected) => {
    expect(describeHost({ instanceId, hasBackend: false }).instanceId).toBe(expected);
  });

  it("says something only when the native bridge is missing, whatever the instance id", () => {
    const texts = [true, false].flatMap((hasBackend) =>
      ["inst_01", undefined].map((instanceId) => describeHost({ instanceId, hasBackend }).backendText),
    );
    expect(texts).toEqual(["", "", NO_BRIDGE, NO_BRIDGE]);
  });
});
