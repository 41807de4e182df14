import { afterEach, describe, expect, it } from "vitest";
import { PageStorage, type KeyValueStore } from "../store/storage";
import { library } from "../store/library";
import { readLibrary, startLibrary } from "./libraryStorage";
import type { Band } from "../store/bands";

function memory(initial: Record<string, string> = {}): KeyValueStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, String(v)), removeItem: (k) => void data.delete(k) };
}

const bell = { id: 2, type: "Peak", freq: 900, gain: -3, q: 2 };
const twoProfiles = JSON.stringify([
  { id: "1", name: "Default Profile", icon: "profile-master" },
  { id: "1700000000000", name: "Vocals", icon: "profile-vocal" },
]);

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
});

describe("the library in storage", () => {
  it("reads every part from its key, falling back where a key is missing or broken", () => {
    const store = memory({
      vornelEQ_profiles: twoProfiles,
      vornelEQ_active_profile: "1700000000000",
      vornelEQ_profiles_state_v2: JSON.stringify({ "1700000000000": { activeSlot: "B", presetName: "Telephone" } }),
      vornelEQ_custom_presets_v2: JSON.stringify({ "1700000000000": { "Lead [Vocals]": [bell] } }),
      vornelEQ_favorite_presets: JSON.stringify(["Telephone"]),
      vornelEQ_preset_recents_v1: "{ not json",
    });
    const l = readLibrary(new PageStorage(store, "inst_a"));
    expect(l.workspaces.map((w) => w.name)).toEqual(["Default Profile", "Vocals"]);
    expect(l.activeWorkspaceId).toBe("1700000000000");
    expect(l.workspaceStates.get("1700000000000")).toEqual({ activeSlot: "B", presetName: "Telephone" });
    const lead = l.userPresets.get("1700000000000")?.get("Lead [Vocals]") as Band[];
    expect(lead.map((b) => [b.id, b.type, b.freq, b.gain, b.q])).toEqual([[2, "Peak", 900, -3, 2]]);
    // The older favourites key is read while the current one is empty.
    expect(l.favourites).toEqual(["Telephone"]);
    expect(l.recents).toEqual([]);
  });

  it("writes only the part that changed, under its shared key", () => {
    const store = memory();
    stop = startLibrary(new PageStorage(store, "inst_a"), window);
    store.data.clear();
    library.value = { ...library.peek(), favourites: ["Telephone"] };
    expect([...store.data.keys()]).toEqual(["vornelEQ_preset_favorites_v1"]);
    expect(JSON.parse(store.data.get("vornelEQ_preset_favorites_v1")!)).toEqual(["Telephone"]);
  });

  it("takes another editor's change but keeps its own active workspace", () => {
    const store = memory({ vornelEQ_profiles: twoProfiles, vornelEQ_active_profile: "1700000000000" });
    stop = startLibrary(new PageStorage(store, "inst_a"), window);
    expect(library.peek().activeWorkspaceId).toBe("1700000000000");
    // The other editor saved a preset in workspace 1 and made workspace 1 its active one.
    store.data.set("vornelEQ_custom_presets_v2", JSON.stringify({ "1": { Mine: [bell] } }));
    store.data.set("vornelEQ_active_profile", "1");
    window.dispatchEvent(new StorageEvent("storage", { key: "vornelEQ_custom_presets_v2" }));
    expect([...(library.peek().userPresets.get("1")?.keys() ?? [])]).toEqual(["Mine"]);
    expect(library.peek().activeWorkspaceId).toBe("1700000000000");
    // A key that is not the library's changes nothing.
    const before = library.peek();
    window.dispatchEvent(new StorageEvent("storage", { key: "vornelEQ_editor_size_inst_a" }));
    expect(library.peek()).toBe(before);
  });
});
