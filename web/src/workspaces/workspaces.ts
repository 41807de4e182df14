// Workspaces (shown to the user as profiles): the list, the per-workspace slot and preset name,
// and the plans for creating, editing, deleting and switching. Pure: callers own storage, the
// clock and the side effects a plan asks for.

import type { Workspace, WorkspaceState, WorkspaceStates } from "../store/library";
import type { SlotName } from "../store/params";

export type { Workspace, WorkspaceState, WorkspaceStates, SlotName };

export const DEFAULT_WORKSPACE_ID = "1";
export const DEFAULT_ICON = "profile-master";
export const DEFAULT_WORKSPACE: Readonly<Workspace> = { id: DEFAULT_WORKSPACE_ID, name: "Default Profile", icon: DEFAULT_ICON };
export const DEFAULT_PRESET_NAME = "Default Setting";
export const DEFAULT_WORKSPACE_STATE: Readonly<WorkspaceState> = { activeSlot: "A", presetName: DEFAULT_PRESET_NAME };

export const WORKSPACE_ICONS: readonly { id: string; label: string }[] = [
  { id: "profile-master", label: "Mastering" },
  { id: "profile-mix", label: "Mixing" },
  { id: "profile-vocal", label: "Vocals" },
  { id: "profile-guitar", label: "Guitar" },
  { id: "profile-keys", label: "Keys" },
  { id: "profile-drums", label: "Drums" },
  { id: "profile-monitor", label: "Monitor" },
  { id: "profile-studio", label: "Studio" },
  { id: "profile-headphones", label: "Headphones" },
  { id: "profile-spark", label: "Creative" },
];

/** Counted on the file itself, before it is encoded: 1 MB here is 1024 * 1024 bytes. */
export const PROFILE_IMAGE_LIMIT_BYTES = 1024 * 1024;
export const PROFILE_IMAGE_TOO_LARGE = "Profile image must be 1 MB or smaller";
export const LAST_PROFILE_MESSAGE = "Cannot delete the last profile";
export const LAST_PROFILE_TITLE = "VornelEQ requires at least one profile";
export const WORKSPACES_TITLE = "Workspaces";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const ICON_IDS = new Set(WORKSPACE_ICONS.map((icon) => icon.id));

export function isImageIcon(icon: string): boolean {
  return icon.startsWith("data:image/");
}

function readIcon(value: unknown): string {
  return typeof value === "string" && (ICON_IDS.has(value) || isImageIcon(value)) ? value : DEFAULT_ICON;
}

function readId(value: unknown): string {
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return typeof value === "string" ? value.trim() : "";
}

/** Entries without an id, or repeating one, are dropped; an unusable list becomes the default one. */
export function parseWorkspaces(raw: unknown): Workspace[] {
  const out: Workspace[] = [];
  const seen = new Set<string>();
  for (const item of Array.isArray(raw) ? raw : []) {
    if (!isRecord(item)) continue;
    const id = readId(item.id);
    if (id === "" || seen.has(id)) continue;
    seen.add(id);
    const name = typeof item.name === "string" && item.name.trim() !== "" ? item.name.trim() : DEFAULT_WORKSPACE.name;
    out.push({ id, name, icon: readIcon(item.icon) });
  }
  return out.length > 0 ? out : [{ ...DEFAULT_WORKSPACE }];
}

/** The stored active id when it still names a workspace, else the first one's. */
export function resolveActiveId(stored: unknown, workspaces: readonly Workspace[]): string {
  const id = readId(stored);
  return workspaces.some((w) => w.id === id) ? id : workspaces[0]?.id ?? DEFAULT_WORKSPACE_ID;
}

function readState(raw: unknown): WorkspaceState {
  const s = isRecord(raw) ? raw : {};
  return {
    activeSlot: s.activeSlot === "B" ? "B" : "A",
    presetName: typeof s.presetName === "string" && s.presetName !== "" ? s.presetName : DEFAULT_PRESET_NAME,
  };
}

export function parseWorkspaceStates(raw: unknown): Map<string, WorkspaceState> {
  const out = new Map<string, WorkspaceState>();
  if (isRecord(raw)) for (const [id, state] of Object.entries(raw)) out.set(id, readState(state));
  return out;
}

export function serialiseWorkspaceStates(states: WorkspaceStates): string {
  return JSON.stringify(Object.fromEntries(states));
}

export function workspaceState(states: WorkspaceStates, id: string): WorkspaceState {
  return states.get(id) ?? { ...DEFAULT_WORKSPACE_STATE };
}

export function workspaceCountLabel(count: number): string {
  return String(Math.max(0, Math.floor(count))).padStart(2, "0");
}

export function workspaceMenuHeader(workspaces: readonly Workspace[], activeId: string): { title: string; count: string; activeName: string } {
  const active = workspaces.find((w) => w.id === activeId) ?? workspaces[0];
  return { title: WORKSPACES_TITLE, count: workspaceCountLabel(workspaces.length), activeName: active?.name ?? "" };
}

/** Null when the file may be used; the image itself is read by the caller. */
export function checkProfileImage(sizeBytes: number): string | null {
  return Number.isFinite(sizeBytes) && sizeBytes >= 0 && sizeBytes <= PROFILE_IMAGE_LIMIT_BYTES ? null : PROFILE_IMAGE_TOO_LARGE;
}

export interface WorkspaceDraft {
  name: string;
  icon: string;
}

/** The welcome screen's single workspace, keeping whatever slot and preset the page shows. */
export function firstRunWorkspace(name: string, current: WorkspaceState): { workspaces: Workspace[]; activeId: string; states: Map<string, WorkspaceState> } | null {
  const trimmed = name.trim();
  if (trimmed === "") return null;
  return {
    workspaces: [{ id: DEFAULT_WORKSPACE_ID, name: trimmed, icon: DEFAULT_ICON }],
    activeId: DEFAULT_WORKSPACE_ID,
    states: new Map([[DEFAULT_WORKSPACE_ID, { ...current }]]),
  };
}

/**
 * The id is the creation time in milliseconds; two workspaces made within one millisecond (or a
 * clock set back) would collide, so a taken id moves on to the next free millisecond.
 */
export function createWorkspace(workspaces: readonly Workspace[], draft: WorkspaceDraft, nowMs: number): { workspaces: Workspace[]; activeId: string } | null {
  const name = draft.name.trim();
  if (name === "") return null;
  const taken = new Set(workspaces.map((w) => w.id));
  let stamp = Math.floor(nowMs);
  while (taken.has(String(stamp))) stamp += 1;
  const id = String(stamp);
  return { workspaces: [...workspaces, { id, name, icon: readIcon(draft.icon) }], activeId: id };
}

export function editWorkspace(workspaces: readonly Workspace[], id: string, draft: WorkspaceDraft): Workspace[] | null {
  const name = draft.name.trim();
  if (name === "" || !workspaces.some((w) => w.id === id)) return null;
  return workspaces.map((w) => (w.id === id ? { id, name, icon: readIcon(draft.icon) } : w));
}

export function deletePrompt(name: string): { title: string; message: string } {
  return {
    title: `Delete profile "${name}"?`,
    message: "Custom presets and EQ settings on this profile will be lost. The plugin's other profiles are unaffected.",
  };
}

export interface WorkspaceBook<P> {
  workspaces: readonly Workspace[];
  activeId: string;
  states: WorkspaceStates;
  /** The user presets per workspace; only the deleted workspace's entry is touched. */
  userPresets: ReadonlyMap<string, P>;
}

export type DeleteResult<P> =
  | { ok: false; title: string; message: string }
  | {
      ok: true;
      workspaces: Workspace[];
      activeId: string;
      states: Map<string, WorkspaceState>;
      userPresets: Map<string, P>;
      /** Set when the active workspace went: what the newly active one brings back. */
      recall: WorkspaceState | null;
    };

export function deleteWorkspace<P>(book: WorkspaceBook<P>, id: string): DeleteResult<P> {
  const known = book.workspaces.some((w) => w.id === id);
  if (known && book.workspaces.length <= 1) return { ok: false, title: LAST_PROFILE_TITLE, message: LAST_PROFILE_MESSAGE };
  const workspaces = book.workspaces.filter((w) => w.id !== id);
  const states = new Map(book.states);
  states.delete(id);
  const userPresets = new Map(book.userPresets);
  userPresets.delete(id);
  const activeGone = known && book.activeId === id;
  const activeId = activeGone ? workspaces[0].id : book.activeId;
  return { ok: true, workspaces, activeId, states, userPresets, recall: activeGone ? workspaceState(states, activeId) : null };
}

export interface SwitchPlan {
  states: Map<string, WorkspaceState>;
  activeId: string;
  /** The slot to recall; `slotChanges` says whether that takes an A/B switch. */
  recallSlot: SlotName;
  slotChanges: boolean;
  presetName: string;
}

/** Null when there is nothing to switch to: the target is unknown or already active. */
export function planWorkspaceSwitch(
  workspaces: readonly Workspace[],
  states: WorkspaceStates,
  currentId: string,
  current: WorkspaceState,
  targetId: string,
): SwitchPlan | null {
  if (targetId === currentId || !workspaces.some((w) => w.id === targetId)) return null;
  const next = new Map(states);
  next.set(currentId, { ...current });
  const target = workspaceState(next, targetId);
  return { states: next, activeId: targetId, recallSlot: target.activeSlot, slotChanges: target.activeSlot !== current.activeSlot, presetName: target.presetName };
}
