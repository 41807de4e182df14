// The library between storage and the page: read once at start, each part written when it
// changes, and read again when another editor of this user changes it (every editor shares
// these keys, so a preset saved in one is offered in all).

import { effect } from "@preact/signals";
import { library, type Library } from "../store/library";
import { SHARED_KEYS, type PageStorage } from "../store/storage";
import { parseWorkspaceStates, parseWorkspaces, resolveActiveId, serialiseWorkspaceStates } from "../workspaces/workspaces";
import { FAVOURITES_KEY, LEGACY_FAVOURITES_KEY, RECENTS_KEY, parseUserPresets, readFavourites, readRecents, serialiseUserPresets } from "../presets/userPresets";

const LIBRARY_KEYS = new Set<string>([SHARED_KEYS.profiles, SHARED_KEYS.profilesState, SHARED_KEYS.activeProfile, SHARED_KEYS.customPresets, FAVOURITES_KEY, RECENTS_KEY]);

function parseJson(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function readLibrary(storage: PageStorage): Library {
  const workspaces = parseWorkspaces(parseJson(storage.getWorkspace(SHARED_KEYS.profiles)));
  const userPresets = parseUserPresets(parseJson(storage.getShared(SHARED_KEYS.customPresets)));
  return {
    workspaces,
    activeWorkspaceId: resolveActiveId(storage.getWorkspace(SHARED_KEYS.activeProfile), workspaces),
    workspaceStates: parseWorkspaceStates(parseJson(storage.getWorkspace(SHARED_KEYS.profilesState))),
    userPresets,
    favourites: readFavourites(storage.getShared(FAVOURITES_KEY), storage.getShared(LEGACY_FAVOURITES_KEY)),
    recents: readRecents(storage.getShared(RECENTS_KEY)),
  };
}

/** Writes the parts that changed since `previous` (all of them when it is null). */
export function writeLibrary(storage: PageStorage, l: Library, previous: Library | null): void {
  const changed = <K extends keyof Library>(key: K) => previous === null || previous[key] !== l[key];
  if (changed("workspaces")) storage.setShared(SHARED_KEYS.profiles, JSON.stringify(l.workspaces));
  if (changed("activeWorkspaceId")) storage.setShared(SHARED_KEYS.activeProfile, l.activeWorkspaceId);
  if (changed("workspaceStates")) storage.setShared(SHARED_KEYS.profilesState, serialiseWorkspaceStates(l.workspaceStates));
  if (changed("userPresets")) storage.setShared(SHARED_KEYS.customPresets, serialiseUserPresets(l.userPresets));
  if (changed("favourites")) storage.setShared(FAVOURITES_KEY, JSON.stringify(l.favourites));
  if (changed("recents")) storage.setShared(RECENTS_KEY, JSON.stringify(l.recents));
}

export function startLibrary(storage: PageStorage, win: Window = window): () => void {
  let written: Library = readLibrary(storage);
  library.value = written;
  const stopWriting = effect(() => {
    const l = library.value;
    if (l === written) return;
    writeLibrary(storage, l, written);
    written = l;
  });
  const onStorage = (e: StorageEvent) => {
    if (e.key !== null && !LIBRARY_KEYS.has(e.key)) return;
    // Another editor's change: this editor's active workspace stays its own choice.
    const fresh = readLibrary(storage);
    const current = library.peek();
    const keepActive = fresh.workspaces.some((w) => w.id === current.activeWorkspaceId) ? current.activeWorkspaceId : fresh.activeWorkspaceId;
    written = { ...fresh, activeWorkspaceId: keepActive };
    library.value = written;
  };
  win.addEventListener("storage", onStorage);
  return () => {
    stopWriting();
    win.removeEventListener("storage", onStorage);
  };
}
