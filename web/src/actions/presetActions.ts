// What the user does with presets: apply one to the current card (own or peer), step through
// them, save, delete, favour, export and import them, and reset the EQ. Each combines the
// library, the history, the peers and the native side, so it lives above all of them.

import { computed } from "@preact/signals";
import { pageState, updateState } from "../store/store";
import { currentCard, followSelection, isCurrentPeer, slotList, type PageState } from "../store/state";
import type { Band } from "../store/bands";
import { activePresets, library, updateLibrary } from "../store/library";
import { applyWholeInstance } from "../bridge/sync";
import { pushEntry } from "../frame/history";
import { withCurrentCardBands } from "../frame/cardEdits";
import { showNotice } from "../editing/ui";
import { askConfirm } from "../controls/confirm";
import { currentPeer, sendPeerBandList } from "../peers/peerSync";
import { factoryCatalogue } from "../presets/normalise";
import { DEFAULT_PRESET_NAME } from "../presets/catalogue";
import { composePresetName, deleteUserPreset, presetBands, overlayPresets, presetNameAfterDelete, pruneNames, pushRecent, putUserPreset, putUserPresets, toggleFavourite, type PresetLibrary } from "../presets/userPresets";
import { indexPresets } from "../presets/search";
import { presetCycle, stepPreset } from "../presets/cycle";
import { bankDocument, bankFileName, presetDocument, presetFileName, presetFileText, presetImportedNotice, readPresetFile, PRESET_READ_FAILURE } from "../presets/files";
import { errorMessage, failureNotice } from "../workspaces/importCheck";
import { downloadText, readChosenFile } from "./fileTransfer";

export const APPLY_PRESET_LABEL = "Apply preset: ";
export const RESET_LABEL = "Reset EQ";
export const PRESET_FILE_TYPES = ".vorneleq,.json";

/** Factory presets overlaid by the active workspace's own: what the browser and the menus list. */
export const presetLibrary = computed<PresetLibrary>(() => overlayPresets(factoryCatalogue().presets as never, activePresets(library.value)));
export const presetIndex = computed(() => indexPresets(presetLibrary.value.entries));
const cycle = computed(() => presetCycle(factoryCatalogue().presets as never, activePresets(library.value)));

function withHistory(s: PageState, label: string): PageState {
  const slot = s.activeSlot;
  return { ...s, history: { ...s.history, [slot]: pushEntry(s.history[slot], slotList(s, slot), label) } };
}

/** The current card (own or peer) gets `bands`; a local card with a history entry of `label`. */
function putBandsOnCurrentCard(bands: Band[], label: string, presetName: string): boolean {
  const s = pageState.peek();
  const peer = currentPeer(s);
  if (peer) {
    sendPeerBandList(peer, bands);
    updateState((st) => ({ ...st, presetName }));
    return true;
  }
  if (isCurrentPeer(s)) return false;
  let next = withCurrentCardBands(s, bands);
  if (next === s) return false;
  next = withHistory({ ...next, presetName }, label);
  const card = currentCard(next)!;
  next = followSelection(s, { ...next, selectedBandId: card.bands.some((b) => b.id === s.selectedBandId) ? s.selectedBandId : card.bands[0]?.id ?? 0 }, true);
  pageState.value = next;
  const list = slotList(next, next.activeSlot);
  applyWholeInstance(list.indexOf(card), list.length, card);
  return true;
}

export type ApplyOrigin = "browser" | "cycle" | "menu";

export function applyPreset(name: string, origin: ApplyOrigin = "browser"): boolean {
  const entry = presetLibrary.peek().byName.get(name);
  if (!entry) return false;
  if (!putBandsOnCurrentCard(presetBands(entry.bands), APPLY_PRESET_LABEL + name, name)) return false;
  if (origin !== "menu") updateLibrary((l) => ({ ...l, recents: pushRecent(l.recents, name) }));
  return true;
}

export function stepThroughPresets(direction: 1 | -1): void {
  const name = stepPreset(cycle.peek(), pageState.peek().presetName, direction);
  if (name !== null) applyPreset(name, "cycle");
}

/** The current card's bands under `name` (with its category suffix) in the active workspace. */
export function saveCurrentAsPreset(name: string, category: string): string | null {
  const card = currentCard(pageState.peek());
  const stored = composePresetName(name.trim(), category);
  if (!card || name.trim() === "") return null;
  const bands = presetBands(card.bands);
  updateLibrary((l) => ({ ...l, userPresets: putUserPreset(l.userPresets, l.activeWorkspaceId, stored, bands) }));
  updateState((s) => ({ ...s, presetName: stored }));
  showNotice(`Preset saved: ${stored}`, "success");
  return stored;
}

/** Favourites and recents keep only names that still exist after the library changed. */
export function prunePresetLists(): void {
  const lib = presetLibrary.peek();
  updateLibrary((l) => {
    const favourites = pruneNames(l.favourites, lib);
    const recents = pruneNames(l.recents, lib);
    return favourites === l.favourites && recents === l.recents ? l : { ...l, favourites, recents };
  });
}

export async function deletePreset(name: string): Promise<boolean> {
  if (!activePresets(library.peek()).has(name)) return false;
  const yes = await askConfirm(`Delete preset "${name}"?`, "This preset will be removed from your library. This cannot be undone.", "Delete");
  if (!yes) return false;
  updateLibrary((l) => ({ ...l, userPresets: deleteUserPreset(l.userPresets, l.activeWorkspaceId, name) }));
  updateState((s) => ({ ...s, presetName: presetNameAfterDelete(s.presetName, name) }));
  prunePresetLists();
  return true;
}

export function toggleFavouritePreset(name: string): void {
  if (!presetLibrary.peek().byName.has(name)) return;
  updateLibrary((l) => ({ ...l, favourites: toggleFavourite(l.favourites, name) }));
}

function exportText(fileName: string, text: string, done: string): void {
  try {
    downloadText(fileName, text);
    showNotice(done, "success");
  } catch (error) {
    showNotice(failureNotice("Preset export failed: ", errorMessage(error)), "error");
  }
}

/** What the current card sounds like now, under the current preset's name. */
export function exportCurrentPreset(): void {
  const s = pageState.peek();
  const card = currentCard(s);
  if (!card) return;
  const name = s.presetName.trim() || DEFAULT_PRESET_NAME;
  exportText(presetFileName(name), presetFileText(presetDocument(name, presetBands(card.bands))), `Preset exported: ${name}`);
}

export function exportAllUserPresets(): void {
  const own = activePresets(library.peek());
  if (own.size === 0) {
    showNotice("No custom presets to export yet", "notice");
    return;
  }
  const presets = [...own].map(([name, bands]) => ({ name, bands: presetBands(bands) }));
  exportText(bankFileName(Date.now()), presetFileText(bankDocument(presets)), `${presets.length} preset${presets.length === 1 ? "" : "s"} exported`);
}

/** Reads a chosen preset or bank file; nothing changes unless the whole file is good. */
export function importPresetText(text: string, size: number): boolean {
  const read = readPresetFile(text, size);
  if (!read.ok) {
    showNotice(read.message, "error");
    return false;
  }
  updateLibrary((l) => ({ ...l, userPresets: putUserPresets(l.userPresets, l.activeWorkspaceId, read.presets) }));
  if (read.single) updateState((s) => ({ ...s, presetName: read.presets[0].name }));
  showNotice(presetImportedNotice(read.presets, read.single), "success");
  return true;
}

export async function importPresetFile(): Promise<void> {
  const chosen = await readChosenFile(PRESET_FILE_TYPES);
  if (chosen === "unreadable") showNotice(PRESET_READ_FAILURE, "error");
  else if (chosen) importPresetText(chosen.text, chosen.size);
}

/** Every band of the current card back to flat; a peer gets every slot parked. */
export async function resetEq(): Promise<void> {
  const yes = await askConfirm(
    "Reset EQ to flat?",
    "This will clear every band on the current instance back to a flat zero-gain position. Your preset library and profiles are unaffected.",
    "Reset",
  );
  if (!yes) return;
  const bands = presetBands(presetLibrary.peek().byName.get(DEFAULT_PRESET_NAME)?.bands ?? []);
  putBandsOnCurrentCard(bands, RESET_LABEL, DEFAULT_PRESET_NAME);
  updateState((s) => (s.selectedBandId === 0 ? s : followSelection(s, { ...s, selectedBandId: 0 }, true)));
}
