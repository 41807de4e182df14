import { afterEach, describe, expect, it, vi } from "vitest";
import { callBridge, installGlobalErrorReporting } from "./vstBridge";
import { applyWholeInstance } from "./sync";
import { pageState } from "../store/store";
import { initialState } from "../store/state";
import { normaliseBand } from "../store/bands";

type W = Record<string, unknown>;
const w = window as unknown as W;

afterEach(() => {
  delete w.VSTBridge;
  delete w.__vornelEqCrashReporterState;
  pageState.value = initialState();
});

function loggedRecords(log: ReturnType<typeof vi.fn>) {
  return log.mock.calls.map(([text]) => JSON.parse(text as string));
}

describe("the guarded call path", () => {
  it("calls the method and returns its answer", () => {
    const getTail = vi.fn(() => "tail");
    w.VSTBridge = { getBridgeLogTail: getTail };
    expect(callBridge("getBridgeLogTail", [80], "none")).toBe("tail");
    expect(getTail).toHaveBeenCalledWith(80);
  });

  it.each([
    ["a missing method", () => ({}), "Function setParameter not found on VSTBridge"],
    ["a throwing method", () => ({ setParameter: () => { throw new Error("boom"); } }), "boom"],
  ])("logs %s and returns the fallback", (_case, make, message) => {
    const logError = vi.fn();
    w.VSTBridge = { ...make(), logError };
    expect(callBridge("setParameter", ["x", 1], "fallback")).toBe("fallback");
    const [record] = loggedRecords(logError);
    expect(record).toMatchObject({ function: "setParameter", error: message });
    expect(Number.isNaN(Date.parse(record.timestamp))).toBe(false);
    expect(typeof record.stack).toBe("string");
  });

  it("is a silent no-op without a bridge", () => {
    expect(callBridge("requestFullState", [], 7)).toBe(7);
  });

  it("reports page errors unless the crash reporter is present, and ignores bare cross-origin errors", () => {
    const logError = vi.fn();
    w.VSTBridge = { logError };
    const stop = installGlobalErrorReporting(window);
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    window.dispatchEvent(new ErrorEvent("error", { message: "bad thing", filename: "page.js", lineno: 3, colno: 9 }));
    w.__vornelEqCrashReporterState = {};
    window.dispatchEvent(new ErrorEvent("error", { message: "left to the reporter" }));
    stop();
    expect(loggedRecords(logError).map((r) => [r.function, r.error])).toEqual([["global", "bad thing at page.js:3:9"]]);
  });
});

describe("applying a whole instance", () => {
  const card = { ...initialState().instancesA[0], bands: [normaliseBand({ id: 2, gain: 3, dynamic: { sidechainSource: "remote_kick" } })], outputGain: 1.5 };

  it("goes out in one call when the bridge has it", () => {
    const apply = vi.fn();
    const setParameter = vi.fn();
    w.VSTBridge = { applyLocalInstanceState: apply, setParameter };
    applyWholeInstance(1, 2, card);
    expect(setParameter).not.toHaveBeenCalled();
    const [index, count, payload] = apply.mock.calls[0];
    expect([index, count, payload.id, payload.name]).toEqual([1, 2, "master", "VornelEQ"]);
    expect(payload.parameters).toMatchObject({ band2_gain: 3, band1_bypass: 1, master_out: 1.5 });
    expect(payload.sidechainSources).toMatchObject({ band1: "", band2: "kick" });
  });

  it("falls back to single writes on an older bridge", () => {
    const setParameter = vi.fn();
    const setBandSidechainSource = vi.fn();
    w.VSTBridge = { setParameter, setBandSidechainSource };
    applyWholeInstance(0, 3, card);
    expect(setParameter.mock.calls.slice(0, 2)).toEqual([["instance_count", 3], ["active_instance_id", 0]]);
    expect(setParameter).toHaveBeenCalledTimes(2 + 12 * 14 + 4);
    expect(setBandSidechainSource).toHaveBeenCalledTimes(12);
    expect(setBandSidechainSource).toHaveBeenCalledWith(2, "kick");
  });
});
