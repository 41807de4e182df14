// The page's settings in the web view's storage. Storage can be missing, full or refuse access
// (private modes, quota, a torn-down view); any failure only costs the setting.

export type KeyValueStore = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export const PER_INSTANCE_KEYS = {
  fftResolution: "vornelEQ_fft_resolution",
  ecoMode: "vornelEQ_eco_mode",
  showFps: "vornelEQ_show_fps",
  analyzerResponseMode: "vornelEQ_analyzer_response_mode",
  editorSize: "vornelEQ_editor_size",
  meterHidden: "vornelEQ_meter_hidden_v1",
  remoteNames: "vornelEQ_remote_names",
} as const;

export const SHARED_KEYS = {
  profiles: "vornelEQ_profiles",
  profilesState: "vornelEQ_profiles_state_v2",
  activeProfile: "vornelEQ_active_profile",
  splashSeen: "vornelEQ_splash_seen",
  introSeen: "vornelEQ_intro_seen",
  customPresets: "vornelEQ_custom_presets_v2",
  targetLocked: "vornelEQ_focus_target_locked_v1",
  bandSoloMode: "vornelEQ_band_solo_mode_v1",
  remoteCardOrder: "vornelEQ_remote_card_order_v1",
  lastVisualEditor: "vornelEQ_last_visual_editor_v1",
} as const;

/** Workspace keys: a shared value wins over a per-instance value of the same name. */
export const WORKSPACE_KEYS: readonly string[] = [SHARED_KEYS.profiles, SHARED_KEYS.profilesState, SHARED_KEYS.activeProfile];

const OBSOLETE_PER_INSTANCE = ["vornelEQ_high_contrast", "vornelEQ_autosave"];
const OBSOLETE_SHARED = ["vornelEQ_instances_a", "vornelEQ_instances_b"];

export const DEFAULT_INSTANCE_SUFFIX = "inst_01";

export function instanceSuffix(instanceId: unknown): string {
  const id = typeof instanceId === "string" ? instanceId.trim() : "";
  return id === "" ? DEFAULT_INSTANCE_SUFFIX : id;
}

export const perInstanceKey = (key: string, instanceId: unknown): string => `${key}_${instanceSuffix(instanceId)}`;

export function safeGet(store: KeyValueStore | null | undefined, key: string): string | null {
  try {
    return store ? store.getItem(key) : null;
  } catch {
    return null;
  }
}

export function safeSet(store: KeyValueStore | null | undefined, key: string, value: string): boolean {
  try {
    if (!store) return false;
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function safeRemove(store: KeyValueStore | null | undefined, key: string): void {
  try {
    store?.removeItem(key);
  } catch {
    // Nothing to keep: the key was only ever a leftover.
  }
}

/** Reading `window.localStorage` itself throws where storage is denied. */
export function openStorage(get: () => Storage | null | undefined): KeyValueStore | null {
  try {
    return get() ?? null;
  } catch {
    return null;
  }
}

/** Settings bound to one plug-in instance and the keys every instance shares. */
export class PageStorage {
  constructor(
    private readonly store: KeyValueStore | null,
    private readonly instanceId: unknown,
  ) {}

  getInstance(key: string): string | null {
    return safeGet(this.store, perInstanceKey(key, this.instanceId));
  }

  setInstance(key: string, value: string): boolean {
    return safeSet(this.store, perInstanceKey(key, this.instanceId), value);
  }

  getShared(key: string): string | null {
    return safeGet(this.store, key);
  }

  setShared(key: string, value: string): boolean {
    return safeSet(this.store, key, value);
  }

  getWorkspace(key: string): string | null {
    return this.getShared(key) ?? this.getInstance(key);
  }

  removeObsoleteKeys(): void {
    for (const key of OBSOLETE_PER_INSTANCE) safeRemove(this.store, perInstanceKey(key, this.instanceId));
    for (const key of OBSOLETE_SHARED) safeRemove(this.store, key);
  }
}

export const RUNTIME_ID_KEY = "vornelEQ_editor_runtime_id";

function randomRuntimeId(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return "editor_" + crypto.randomUUID();
  } catch {
    // crypto.randomUUID needs a secure context; fall through.
  }
  return `editor_${Date.now()}_${Math.random().toString(36).slice(2, 10)}`;
}

/** One id per editor view: what the editor injected, else one kept for this session. */
export function editorRuntimeId(win: { __vornelEqEditorRuntimeId?: unknown; __vstInstanceId?: unknown }, session: KeyValueStore | null): string {
  for (const candidate of [win.__vornelEqEditorRuntimeId, win.__vstInstanceId]) {
    if (typeof candidate === "string" && candidate.trim() !== "") return candidate.trim();
  }
  const kept = safeGet(session, RUNTIME_ID_KEY);
  if (kept) return kept;
  const fresh = randomRuntimeId();
  safeSet(session, RUNTIME_ID_KEY, fresh);
  return fresh;
}
