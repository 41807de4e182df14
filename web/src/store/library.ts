// The user's library as the page holds it: workspaces (shown as profiles) with their remembered
// slot and preset name, the user presets of every workspace, favourites and recents. It lives
// beside the page state rather than in it: it is the user's, not the instance's, so undo and
// the A/B slots never touch it.

import { signal } from "@preact/signals";
import type { Band } from "./bands";
import type { SlotName } from "./params";

export interface Workspace {
  id: string;
  name: string;
  /** One of the built-in icon ids, or an uploaded image as a data URL. */
  icon: string;
}

export interface WorkspaceState {
  activeSlot: SlotName;
  presetName: string;
}

export type WorkspaceStates = ReadonlyMap<string, WorkspaceState>;

/** Preset name -> bands, in the order the presets were first stored. */
export type PresetMap = ReadonlyMap<string, Band[]>;
/** Workspace id -> that workspace's presets. */
export type UserPresetMaps = ReadonlyMap<string, PresetMap>;

export interface Library {
  workspaces: readonly Workspace[];
  activeWorkspaceId: string;
  workspaceStates: WorkspaceStates;
  userPresets: UserPresetMaps;
  favourites: readonly string[];
  recents: readonly string[];
}

export const EMPTY_LIBRARY: Library = {
  workspaces: [{ id: "1", name: "Default Profile", icon: "profile-master" }],
  activeWorkspaceId: "1",
  workspaceStates: new Map(),
  userPresets: new Map([["1", new Map()]]),
  favourites: [],
  recents: [],
};

export const library = signal<Library>(EMPTY_LIBRARY);

export function updateLibrary(step: (l: Library) => Library): Library {
  const next = step(library.peek());
  if (next !== library.peek()) library.value = next;
  return next;
}

/** The active workspace's own presets. */
export function activePresets(l: Library): PresetMap {
  return l.userPresets.get(l.activeWorkspaceId) ?? new Map();
}
