import { describe, expect, it } from "vitest";
import { readHostEnvironment, type JuceBackend } from "./host";

const backend: JuceBackend = {
  emitEvent() {},
  addEventListener() {
    return null;
  },
  removeEventListener() {},
};

describe("readHostEnvironment", () => {
  it.each([
    ["no __JUCE__ object", false, {}],
    ["__JUCE__ without a backend", false, { __JUCE__: {} }],
    ["a null backend", false, { __JUCE__: { backend: null } }],
    ["a backend", true, { __JUCE__: { backend } }],
  ])("with %s reports hasBackend %s", (_case, expected, win) => {
    expect(readHostEnvironment(win).hasBackend).toBe(expected);
  });

  it("passes the injected instance id through untouched", () => {
    expect(readHostEnvironment({ __vstInstanceId: " inst_09" }).instanceId).toBe(" inst_09");
  });

  it("reads the real window by default", () => {
    window.__vstInstanceId = "inst_win";
    window.__JUCE__ = { backend };
    try {
      expect(readHostEnvironment()).toEqual({ instanceId: "inst_win", hasBackend: true });
    } finally {
      delete window.__vstInstanceId;
      delete window.__JUCE__;
    }
  });
});
