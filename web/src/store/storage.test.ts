import { describe, expect, it } from "vitest";
import { PageStorage, editorRuntimeId, openStorage, perInstanceKey, type KeyValueStore } from "./storage";

function memory(initial: Record<string, string> = {}): KeyValueStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, String(v)),
    removeItem: (k) => void data.delete(k),
  };
}

const failing: KeyValueStore = {
  getItem: () => {
    throw new Error("SecurityError");
  },
  setItem: () => {
    throw new Error("QuotaExceededError");
  },
  removeItem: () => {
    throw new Error("SecurityError");
  },
};

describe("page storage", () => {
  it.each([
    ["inst_7f", "vornelEQ_eco_mode_inst_7f"],
    ["  inst_7f ", "vornelEQ_eco_mode_inst_7f"],
    ["", "vornelEQ_eco_mode_inst_01"],
    [undefined, "vornelEQ_eco_mode_inst_01"],
    [12, "vornelEQ_eco_mode_inst_01"],
  ])("keys per-instance settings by instance %j", (id, key) => {
    expect(perInstanceKey("vornelEQ_eco_mode", id)).toBe(key);
  });

  it("keeps instances apart and shares the shared keys", () => {
    const store = memory();
    const a = new PageStorage(store, "inst_a");
    const b = new PageStorage(store, "inst_b");
    a.setInstance("vornelEQ_fft_resolution", "2048");
    a.setShared("vornelEQ_splash_seen", "true");
    expect(b.getInstance("vornelEQ_fft_resolution")).toBeNull();
    expect(a.getInstance("vornelEQ_fft_resolution")).toBe("2048");
    expect(b.getShared("vornelEQ_splash_seen")).toBe("true");
    expect([...store.data.keys()].sort()).toEqual(["vornelEQ_fft_resolution_inst_a", "vornelEQ_splash_seen"]);
  });

  it("prefers a shared workspace value over the instance's own", () => {
    const store = memory({ vornelEQ_profiles_inst_a: "mine" });
    const storage = new PageStorage(store, "inst_a");
    expect(storage.getWorkspace("vornelEQ_profiles")).toBe("mine");
    store.setItem("vornelEQ_profiles", "shared");
    expect(storage.getWorkspace("vornelEQ_profiles")).toBe("shared");
  });

  it("deletes the obsolete keys and nothing else", () => {
    const store = memory({
      vornelEQ_high_contrast_inst_a: "1",
      vornelEQ_autosave_inst_a: "1",
      vornelEQ_autosave_inst_b: "1",
      vornelEQ_instances_a: "[]",
      vornelEQ_instances_b: "[]",
      vornelEQ_eco_mode_inst_a: "true",
    });
    new PageStorage(store, "inst_a").removeObsoleteKeys();
    expect([...store.data.keys()].sort()).toEqual(["vornelEQ_autosave_inst_b", "vornelEQ_eco_mode_inst_a"]);
  });

  it("survives storage that throws on every access", () => {
    const storage = new PageStorage(failing, "inst_a");
    expect(storage.setInstance("vornelEQ_eco_mode", "true")).toBe(false);
    expect(storage.setShared("vornelEQ_intro_seen", "true")).toBe(false);
    expect(storage.getInstance("vornelEQ_eco_mode")).toBeNull();
    expect(storage.getWorkspace("vornelEQ_profiles")).toBeNull();
    expect(() => storage.removeObsoleteKeys()).not.toThrow();
    expect(openStorage(() => { throw new Error("denied"); })).toBeNull();
    expect(new PageStorage(null, "x").getShared("vornelEQ_profiles")).toBeNull();
  });
});

describe("editor runtime id", () => {
  it.each([
    [{ __vornelEqEditorRuntimeId: "rt_1", __vstInstanceId: "inst_1" }, "rt_1"],
    [{ __vornelEqEditorRuntimeId: " ", __vstInstanceId: "inst_1" }, "inst_1"],
  ])("takes the injected id first %#", (win, id) => {
    expect(editorRuntimeId(win, memory())).toBe(id);
  });

  it("keeps one id per session, and still makes one without session storage", () => {
    const session = memory();
    const first = editorRuntimeId({}, session);
    expect(first).toMatch(/^editor_./);
    expect(editorRuntimeId({}, session)).toBe(first);
    expect(session.data.get("vornelEQ_editor_runtime_id")).toBe(first);
    expect(editorRuntimeId({}, failing)).toMatch(/^editor_./);
  });
});
