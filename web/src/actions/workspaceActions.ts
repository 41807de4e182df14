// Workspaces (profiles to the user): switching remembers where the user was in the one they
// leave and brings back where they were in the one they enter; creating one enters it.

import { pageState, updateState } from "../store/store";
import { library, updateLibrary, type WorkspaceState } from "../store/library";
import { restartHistories } from "../frame/historySteps";
import { showNotice } from "../editing/ui";
import { askConfirm } from "../controls/confirm";
import { displayedSlot, switchInstance, switchSlot } from "../instances/instanceActions";
import { prunePresetLists } from "./presetActions";
import { createWorkspace, deletePrompt, deleteWorkspace, editWorkspace, planWorkspaceSwitch, type WorkspaceDraft } from "../workspaces/workspaces";

const INITIAL_LABEL = "Initial state";

function currentWorkspaceState(): WorkspaceState {
  const s = pageState.peek();
  return { activeSlot: displayedSlot(s), presetName: s.presetName };
}

/** Brings back a workspace's slot and preset name; both histories start again. */
function recall(state: WorkspaceState): void {
  const s = pageState.peek();
  if (displayedSlot(s) !== state.activeSlot) switchSlot(state.activeSlot);
  else switchInstance(s.currentInstanceId);
  updateState((st) => restartHistories({ ...st, presetName: state.presetName }, INITIAL_LABEL));
}

export function switchWorkspace(id: string): boolean {
  const l = library.peek();
  const plan = planWorkspaceSwitch(l.workspaces, l.workspaceStates, l.activeWorkspaceId, currentWorkspaceState(), id);
  if (!plan) return false;
  updateLibrary((lib) => ({ ...lib, workspaceStates: plan.states, activeWorkspaceId: plan.activeId }));
  // Another workspace has other presets: the lists forget the names it does not have.
  prunePresetLists();
  recall({ activeSlot: plan.recallSlot, presetName: plan.presetName });
  return true;
}

export function createAndEnterWorkspace(draft: WorkspaceDraft): boolean {
  const made = createWorkspace(library.peek().workspaces, draft, Date.now());
  if (!made) return false;
  updateLibrary((l) => ({ ...l, workspaces: made.workspaces }));
  switchWorkspace(made.activeId);
  return true;
}

export function changeWorkspace(id: string, draft: WorkspaceDraft): boolean {
  const edited = editWorkspace(library.peek().workspaces, id, draft);
  if (!edited) return false;
  updateLibrary((l) => ({ ...l, workspaces: edited }));
  return true;
}

export async function removeWorkspace(id: string): Promise<boolean> {
  const l = library.peek();
  const target = l.workspaces.find((w) => w.id === id);
  if (!target) return false;
  const book = { workspaces: l.workspaces, activeId: l.activeWorkspaceId, states: l.workspaceStates, userPresets: l.userPresets };
  const refusal = deleteWorkspace(book, id);
  if (!refusal.ok) {
    showNotice(`${refusal.message}: ${refusal.title}`, "error");
    return false;
  }
  const prompt = deletePrompt(target.name);
  if (!(await askConfirm(prompt.title, prompt.message, "Delete"))) return false;
  // Decided again after the question: another editor may have changed the library meanwhile.
  const now = library.peek();
  const result = deleteWorkspace({ workspaces: now.workspaces, activeId: now.activeWorkspaceId, states: now.workspaceStates, userPresets: now.userPresets }, id);
  if (!result.ok) {
    showNotice(`${result.message}: ${result.title}`, "error");
    return false;
  }
  updateLibrary((lib) => ({ ...lib, workspaces: result.workspaces, activeWorkspaceId: result.activeId, workspaceStates: result.states, userPresets: result.userPresets }));
  prunePresetLists();
  if (result.recall) recall(result.recall);
  return true;
}
