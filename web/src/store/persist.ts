// Page settings to and from storage. Per-instance settings follow the plug-in instance; the
// band solo mode and the target lock are shared by every editor.

import { DEFAULT_SETTINGS, type PageSettings } from "./state";
import { PER_INSTANCE_KEYS, SHARED_KEYS, type PageStorage } from "./storage";

function pick<T extends string>(value: string | null, options: readonly T[], fallback: T): T {
  return options.includes(value as T) ? (value as T) : fallback;
}

export function loadSettings(storage: PageStorage): PageSettings {
  const d = DEFAULT_SETTINGS;
  return {
    fftResolution: pick(storage.getInstance(PER_INSTANCE_KEYS.fftResolution), ["2048", "4096", "8192"], d.fftResolution),
    ecoMode: storage.getInstance(PER_INSTANCE_KEYS.ecoMode) === "true",
    showFps: storage.getInstance(PER_INSTANCE_KEYS.showFps) === "true",
    analyzerResponseMode: pick(storage.getInstance(PER_INSTANCE_KEYS.analyzerResponseMode), ["smooth", "precise"], d.analyzerResponseMode),
    editorSize: pick(storage.getInstance(PER_INSTANCE_KEYS.editorSize), ["compact", "comfortable", "large", "full"], d.editorSize),
    meterHidden: storage.getInstance(PER_INSTANCE_KEYS.meterHidden) === "true",
    bandSoloMode: pick(storage.getShared(SHARED_KEYS.bandSoloMode), ["isolate", "context"], d.bandSoloMode),
    targetLocked: storage.getShared(SHARED_KEYS.targetLocked) === "true",
  };
}

/** Writes what changed since `previous` (everything when it is null). */
export function saveSettings(storage: PageStorage, settings: PageSettings, previous: PageSettings | null): void {
  const changed = <K extends keyof PageSettings>(key: K) => previous === null || previous[key] !== settings[key];
  if (changed("fftResolution")) storage.setInstance(PER_INSTANCE_KEYS.fftResolution, settings.fftResolution);
  if (changed("ecoMode")) storage.setInstance(PER_INSTANCE_KEYS.ecoMode, String(settings.ecoMode));
  if (changed("showFps")) storage.setInstance(PER_INSTANCE_KEYS.showFps, String(settings.showFps));
  if (changed("analyzerResponseMode")) storage.setInstance(PER_INSTANCE_KEYS.analyzerResponseMode, settings.analyzerResponseMode);
  if (changed("editorSize")) storage.setInstance(PER_INSTANCE_KEYS.editorSize, settings.editorSize);
  if (changed("meterHidden")) storage.setInstance(PER_INSTANCE_KEYS.meterHidden, String(settings.meterHidden));
  if (changed("bandSoloMode")) storage.setShared(SHARED_KEYS.bandSoloMode, settings.bandSoloMode);
  if (changed("targetLocked")) storage.setShared(SHARED_KEYS.targetLocked, String(settings.targetLocked));
}
