import { render } from "preact";
import { effect } from "@preact/signals";
import { App } from "./app/App";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { Viewport } from "./frame/Viewport";
import { readHostEnvironment } from "./bridge/host";
import { installGlobalErrorReporting } from "./bridge/vstBridge";
import { applyEditorSize, recordStartupEntry, startBridge } from "./bridge/sync";
import { installKeyboard } from "./frame/keyboard";
import { keyboardActions } from "./actions/commands";
import { describeHost, hostStatus } from "./store/hostStatus";
import { startGhostRoutingSync } from "./editing/ghostRouting";
import "./editing/editDiagnostics";
import { pageIdentity, pageState, updateState } from "./store/store";
import { loadSettings, saveSettings } from "./store/persist";
import { startLibrary } from "./actions/libraryStorage";
import { listenForDownloads } from "./actions/fileTransfer";
import { PageStorage, editorRuntimeId, openStorage } from "./store/storage";
import type { PageSettings } from "./store/state";
import { startInstances } from "./instances/startInstances";
import { startVisualSleep } from "./sleep/startVisualSleep";

// 1. Entry time first, so every later step can be measured against it.
recordStartupEntry();
installGlobalErrorReporting();

// The editor injects its globals at document start, so they are all in place by now.
const host = readHostEnvironment();
hostStatus.value = describeHost(host);
pageIdentity.editorRuntimeId = editorRuntimeId(
  window as unknown as Record<string, unknown>,
  openStorage(() => window.sessionStorage),
);

// 2. The viewport scales the design canvas into the window; inside it the error boundary wraps
// everything the page renders.
render(
  <Viewport>
    <ErrorBoundary>
      <App />
    </ErrorBoundary>
  </Viewport>,
  document.getElementById("app")!,
);

// 4. The store from storage; leftovers of older page versions go.
const storage = new PageStorage(
  openStorage(() => window.localStorage),
  host.instanceId,
);
storage.removeObsoleteKeys();
updateState((s) => ({ ...s, settings: loadSettings(storage) }));
const stopLibrary = startLibrary(storage);
window.addEventListener("pagehide", stopLibrary);
window.addEventListener("pagehide", listenForDownloads());
let savedSettings: PageSettings | null = pageState.peek().settings;
effect(() => {
  const settings = pageState.value.settings;
  if (settings === savedSettings) return;
  saveSettings(storage, settings, savedSettings);
  savedSettings = settings;
});

const stopInstances = startInstances(storage);
window.addEventListener("pagehide", stopInstances);

// Visual sleep first, so that the visual-focus hooks replay what was queued into its rules.
const stopVisualSleep = startVisualSleep();
window.addEventListener("pagehide", stopVisualSleep);

// 3, 5 and 6: engine stats and every hook, consuming what was queued, then the first state.
const stopBridge = startBridge();
// The window takes the stored size once, after the full state is on its way; later the
// settings change it.
applyEditorSize();
window.addEventListener("pagehide", stopBridge);
const stopGhostRouting = startGhostRoutingSync();
window.addEventListener("pagehide", stopGhostRouting);
const stopKeyboard = installKeyboard(keyboardActions);
window.addEventListener("pagehide", stopKeyboard);
