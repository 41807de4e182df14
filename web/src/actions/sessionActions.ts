// Session files: the whole editor state of this plug-in's instances out to a file and back.
// An import is checked whole before anything changes; then it replaces both slots, restarts
// the histories and goes to the native side like an A/B recall.

import { pageState } from "../store/store";
import { boolParam, slotIndex } from "../store/params";
import { followSelection, slotList, type PageState } from "../store/state";
import { applyWholeInstance } from "../bridge/sync";
import { callBridge } from "../bridge/vstBridge";
import { restartHistories } from "../frame/historySteps";
import { showNotice } from "../editing/ui";
import { buildSessionDocument, readSessionFile, sessionFileName, sessionText, sessionToState } from "../workspaces/sessionFile";
import { errorMessage, failureNotice } from "../workspaces/importCheck";
import { downloadText, readChosenFile } from "./fileTransfer";

export const SESSION_FILE_TYPES = ".veqsession,.json";
export const IMPORTED_SESSION_LABEL = "Imported session";

export function exportSession(now: Date = new Date()): void {
  try {
    const doc = buildSessionDocument(pageState.peek(), now);
    downloadText(sessionFileName(now), sessionText(doc));
    showNotice("Session exported", "success");
  } catch (error) {
    showNotice(failureNotice("Session export failed: ", errorMessage(error)), "error");
  }
}

/** Applies a session file's text; false (with the refusal shown) when it is not one. */
export function importSessionText(text: string, size: number): boolean {
  const read = readSessionFile(text, size);
  if (!read.ok) {
    showNotice(read.message, "error");
    return false;
  }
  let fields;
  try {
    fields = sessionToState(read.session);
  } catch (error) {
    showNotice(failureNotice("Session import failed: ", errorMessage(error)), "error");
    return false;
  }
  const before = pageState.peek();
  const list = fields.activeSlot === "B" ? fields.instancesB : fields.instancesA;
  const card = list[fields.activeInstanceIndex];
  let next: PageState = {
    ...before,
    ...fields,
    nativeSlot: fields.activeSlot,
    gainScale: card.gainScale,
    lastReceived: { ...before.lastReceived, global_bypass: boolParam(card.bypassed), master_out: card.outputGain, character_mode: card.characterMode, gain_scale: card.gainScale },
    selectedBandId: card.bands[0]?.id ?? 0,
  };
  next = followSelection(before, restartHistories(next, IMPORTED_SESSION_LABEL), true);
  pageState.value = next;
  callBridge("setParameter", ["active_slot", slotIndex(fields.activeSlot)], undefined);
  applyWholeInstance(fields.activeInstanceIndex, slotList(next, fields.activeSlot).length, card);
  showNotice("Session imported successfully", "success");
  return true;
}

export async function importSessionFile(): Promise<void> {
  const chosen = await readChosenFile(SESSION_FILE_TYPES);
  if (chosen === "unreadable") showNotice("Session import failed: Failed to read file", "error");
  else if (chosen) importSessionText(chosen.text, chosen.size);
}
