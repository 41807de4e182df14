import { describe, expect, it } from "vitest";
import {
  checkProfileImage,
  createWorkspace,
  deleteWorkspace,
  editWorkspace,
  firstRunWorkspace,
  parseWorkspaces,
  parseWorkspaceStates,
  planWorkspaceSwitch,
  resolveActiveId,
  serialiseWorkspaceStates,
  workspaceMenuHeader,
  type Workspace,
  type WorkspaceState,
} from "./workspaces";

const DEFAULT = { id: "1", name: "Default Profile", icon: "profile-master" };
const IMAGE = "data:image/png;base64,iVBORw0KGgo=";

const THREE: Workspace[] = [
  { id: "1", name: "Mix", icon: "profile-mix" },
  { id: "1712000000000", name: "Vocals", icon: "profile-vocal" },
  { id: "1712000000500", name: "Live", icon: IMAGE },
];

describe("the stored workspace list", () => {
  it.each([[null], ["profiles"], [{}], [[]], [[null, 4, { name: "No id" }]]])("reads %j as the default workspace", (raw) => {
    expect(parseWorkspaces(raw)).toEqual([DEFAULT]);
  });

  it("keeps usable entries, mends names and icons, and drops repeated ids", () => {
    expect(
      parseWorkspaces([
        { id: "1", name: " Mix ", icon: "profile-mix" },
        { id: 1712000000000, name: "", icon: "profile-unknown" },
        { id: "1", name: "Twin", icon: "profile-keys" },
        { id: "7", name: "Pic", icon: IMAGE },
        { id: "8", name: "Link", icon: "https://example.com/a.png" },
      ]),
    ).toEqual([
      { id: "1", name: "Mix", icon: "profile-mix" },
      { id: "1712000000000", name: "Default Profile", icon: "profile-master" },
      { id: "7", name: "Pic", icon: IMAGE },
      { id: "8", name: "Link", icon: "profile-master" },
    ]);
  });

  it.each([
    ["1712000000000", "1712000000000"],
    ["404", "1"],
    [null, "1"],
  ])("the stored active id %j resolves to %j", (stored, expected) => {
    expect(resolveActiveId(stored, THREE)).toBe(expected);
  });

  it("reads the per-workspace state, mending bad slots and names, and writes it back", () => {
    const states = parseWorkspaceStates({ "1": { activeSlot: "B", presetName: "Lead" }, "2": { activeSlot: "C", presetName: "" }, "3": "x" });
    expect(Object.fromEntries(states)).toEqual({
      "1": { activeSlot: "B", presetName: "Lead" },
      "2": { activeSlot: "A", presetName: "Default Setting" },
      "3": { activeSlot: "A", presetName: "Default Setting" },
    });
    expect(parseWorkspaceStates(JSON.parse(serialiseWorkspaceStates(states)))).toEqual(states);
    expect(parseWorkspaceStates([1, 2]).size).toBe(0);
  });
});

describe("the workspaces menu header", () => {
  it.each([
    [1, "01"],
    [3, "03"],
    [12, "12"],
    [100, "100"],
  ])("shows %i workspaces as %j", (count, label) => {
    const list = Array.from({ length: count }, (_, i) => ({ id: String(i + 1), name: `W${i + 1}`, icon: "profile-mix" }));
    expect(workspaceMenuHeader(list, "1")).toEqual({ title: "Workspaces", count: label, activeName: "W1" });
  });
});

describe("profile images", () => {
  it.each([
    [0, null],
    [1024 * 1024, null],
    [1024 * 1024 + 1, "Profile image must be 1 MB or smaller"],
    [Number.NaN, "Profile image must be 1 MB or smaller"],
    [Number.POSITIVE_INFINITY, "Profile image must be 1 MB or smaller"],
  ])("a file of %d bytes: %j", (size, message) => {
    expect(checkProfileImage(size)).toBe(message);
  });
});

describe("creating and editing", () => {
  it("stamps a new workspace with the time, trims its name and makes it active", () => {
    expect(createWorkspace(THREE, { name: "  DJ Mastering ", icon: "profile-spark" }, 1712345678901)).toEqual({
      workspaces: [...THREE, { id: "1712345678901", name: "DJ Mastering", icon: "profile-spark" }],
      activeId: "1712345678901",
    });
  });

  it("moves to the next free millisecond when the time is already an id", () => {
    expect(createWorkspace(THREE, { name: "Again", icon: IMAGE }, 1712000000000)?.activeId).toBe("1712000000001");
  });

  it.each([
    ["", "profile-mix"],
    ["   ", "profile-mix"],
  ])("refuses the name %j", (name, icon) => {
    expect(createWorkspace(THREE, { name, icon }, 5)).toBeNull();
    expect(editWorkspace(THREE, "1", { name, icon })).toBeNull();
  });

  it("edits one workspace's name and icon in place", () => {
    expect(editWorkspace(THREE, "1712000000000", { name: "Vox ", icon: "profile-headphones" })).toEqual([
      THREE[0],
      { id: "1712000000000", name: "Vox", icon: "profile-headphones" },
      THREE[2],
    ]);
    expect(editWorkspace(THREE, "404", { name: "Ghost", icon: "profile-mix" })).toBeNull();
  });

  it("creates the first-run workspace with the entered name and the current slot and preset", () => {
    expect(firstRunWorkspace(" Sam ", { activeSlot: "B", presetName: "Telephone" })).toEqual({
      workspaces: [{ id: "1", name: "Sam", icon: "profile-master" }],
      activeId: "1",
      states: new Map([["1", { activeSlot: "B", presetName: "Telephone" }]]),
    });
    expect(firstRunWorkspace("", { activeSlot: "A", presetName: "Default Setting" })).toBeNull();
  });
});

describe("deleting", () => {
  const states = new Map<string, WorkspaceState>([
    ["1", { activeSlot: "B", presetName: "Mix Glue" }],
    ["1712000000000", { activeSlot: "A", presetName: "Lead [Vocals]" }],
  ]);
  const userPresets = new Map([
    ["1", "presets of 1"],
    ["1712000000000", "presets of 1712000000000"],
  ]);

  it("refuses to delete the last workspace", () => {
    expect(deleteWorkspace({ workspaces: [DEFAULT], activeId: "1", states, userPresets }, "1")).toEqual({
      ok: false,
      title: "VornelEQ requires at least one profile",
      message: "Cannot delete the last profile",
    });
  });

  it.each([
    // deleted, active before, active after, what the newly active workspace brings back
    ["1712000000000", "1", "1", null],
    ["1", "1", "1712000000000", { activeSlot: "A", presetName: "Lead [Vocals]" }],
    ["1712000000000", "1712000000000", "1", { activeSlot: "B", presetName: "Mix Glue" }],
    ["1712000000500", "1712000000500", "1", { activeSlot: "B", presetName: "Mix Glue" }],
  ])("deleting %s while %s is active leaves %s active, recalling %j", (deleted, active, after, recall) => {
    const result = deleteWorkspace({ workspaces: THREE, activeId: active, states, userPresets }, deleted);
    if (!result.ok) throw new Error(result.message);
    expect(result.workspaces.map((w) => w.id)).toEqual(THREE.map((w) => w.id).filter((id) => id !== deleted));
    expect(result.activeId).toBe(after);
    expect(result.recall).toEqual(recall);
    const others = (map: ReadonlyMap<string, unknown>) => [...map.keys()].filter((id) => id !== deleted);
    expect([...result.states.keys()]).toEqual(others(states));
    expect([...result.userPresets.keys()]).toEqual(others(userPresets));
  });

  it("recalls the defaults for a newly active workspace that never saved a state", () => {
    const result = deleteWorkspace({ workspaces: THREE, activeId: "1", states: new Map(), userPresets }, "1");
    expect(result.ok && result.recall).toEqual({ activeSlot: "A", presetName: "Default Setting" });
  });
});

describe("switching", () => {
  const states = new Map<string, WorkspaceState>([["1712000000000", { activeSlot: "B", presetName: "Lead [Vocals]" }]]);

  it.each([
    // current slot, target, recalled slot, needs an A/B switch, preset restored
    ["A", "1712000000000", "B", true, "Lead [Vocals]"],
    ["B", "1712000000000", "B", false, "Lead [Vocals]"],
    ["A", "1712000000500", "A", false, "Default Setting"],
    ["B", "1712000000500", "A", true, "Default Setting"],
  ] as const)("from slot %s to %s recalls slot %s (switch: %s) and %j", (slot, target, recallSlot, slotChanges, presetName) => {
    const plan = planWorkspaceSwitch(THREE, states, "1", { activeSlot: slot, presetName: "Mix Glue" }, target);
    expect(plan).toEqual({
      states: new Map([...states, ["1", { activeSlot: slot, presetName: "Mix Glue" }]]),
      activeId: target,
      recallSlot,
      slotChanges,
      presetName,
    });
  });

  it("saves the current workspace's state over the one it had", () => {
    const before = new Map<string, WorkspaceState>([["1", { activeSlot: "A", presetName: "Old" }], ...states]);
    const plan = planWorkspaceSwitch(THREE, before, "1", { activeSlot: "B", presetName: "New" }, "1712000000000");
    expect(plan?.states.get("1")).toEqual({ activeSlot: "B", presetName: "New" });
    expect(before.get("1")).toEqual({ activeSlot: "A", presetName: "Old" });
  });

  it.each([["1"], ["404"]])("has no plan for switching to %s", (target) => {
    expect(planWorkspaceSwitch(THREE, states, "1", { activeSlot: "A", presetName: "Mix Glue" }, target)).toBeNull();
  });
});
