// Start-up of the instances feature: stored order and names, the order shared with other editor
// pages through storage events, the dynamic face's "Instances" button, and the last peer writes
// when the page goes.

import { PER_INSTANCE_KEYS, SHARED_KEYS, type PageStorage } from "../store/storage";
import { targetListOpener } from "../dynamic/faceState";
import { flushPeerWrites, network, reorderPeersFromStore, setNamesChangedHandler, setNetwork } from "../peers/peerSync";
import { parseOrder } from "../peers/peerNames";
import { instanceStorage, openMasterList, reactivateCurrentPeer } from "./instanceActions";

function parseNames(raw: string | null): Record<string, string> {
  try {
    const v = raw ? JSON.parse(raw) : null;
    if (typeof v !== "object" || v === null || Array.isArray(v)) return {};
    return Object.fromEntries(Object.entries(v).filter((e): e is [string, string] => typeof e[1] === "string" && e[1].trim() !== ""));
  } catch {
    return {};
  }
}

export function startInstances(storage: PageStorage, win: Window = window): () => void {
  setNetwork({
    ...network,
    order: parseOrder(storage.getShared(SHARED_KEYS.remoteCardOrder)),
    naming: { ...network.naming, userNames: parseNames(storage.getInstance(PER_INSTANCE_KEYS.remoteNames)) },
  });
  instanceStorage.saveOrder = (order) => void storage.setShared(SHARED_KEYS.remoteCardOrder, JSON.stringify(order));
  instanceStorage.saveNames = (names) => void storage.setInstance(PER_INSTANCE_KEYS.remoteNames, JSON.stringify(names));
  setNamesChangedHandler((names) => instanceStorage.saveNames(names));
  const onStorage = (e: StorageEvent) => {
    if (e.key === SHARED_KEYS.remoteCardOrder) reorderPeersFromStore(parseOrder(e.newValue));
  };
  win.addEventListener("storage", onStorage);
  win.addEventListener("pagehide", flushPeerWrites);
  win.addEventListener("focus", reactivateCurrentPeer);
  targetListOpener.value = openMasterList;
  return () => {
    win.removeEventListener("storage", onStorage);
    win.removeEventListener("pagehide", flushPeerWrites);
    win.removeEventListener("focus", reactivateCurrentPeer);
    if (targetListOpener.peek() === openMasterList) targetListOpener.value = null;
  };
}
