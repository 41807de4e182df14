/**
 * Full native states for browser tests that run the page with the real injected bridge
 * (editor/scripts/Bridge.js): the raw parameter map the editor sends and the scripts it runs.
 */
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser } from "playwright-core";
import { openPage, type PageSession } from "./harness";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const bridgeText = readFileSync(resolve(repoRoot, "editor/scripts/Bridge.js"), "utf8");

/** The editor's user script: its globals, then the injected bridge. */
export function bridgeUserScript(instanceId: string, runtimeId: string): string {
  return (
    "window.__nativeOverlayActive = false;window.__nativeOverlayPaintEnabled = false;window.__nativeDeviceUsable = true;" +
    `window.__vstInstanceId = '${instanceId}';window.__vornelEqEditorRuntimeId = '${runtimeId}';` +
    bridgeText
  );
}

export const SUFFIXES = ["_freq", "_gain", "_q", "_type", "_slope", "_bypass", "_solo", "_routing", "_dynamic_enabled", "_dynamic_auto", "_dynamic_threshold", "_dynamic_range", "_dynamic_attack", "_dynamic_release"];
export const slotFreq = (n: number) => (n <= 8 ? 20 * Math.pow(1000, (n - 1) / 7) : 20 * Math.pow(1000, [1, 4, 7, 10][n - 9] / 11));

/** The 179 raw values the editor sends: all slots parked except the given bands. */
export function fullParams(bands: Record<number, Record<string, number>>, globals: Record<string, number> = {}): Record<string, number> {
  const params: Record<string, number> = {
    global_bypass: 0,
    active_slot: 0,
    active_instance_id: 0,
    instance_count: 1,
    master_out: 0,
    gain_scale: 100,
    character_mode: 0,
    global_phase_invert: 0,
    ui_fft_resolution: 2,
    ui_eco_mode: 0,
    ui_show_fps: 0,
    ...globals,
  };
  for (let n = 1; n <= 12; n++) {
    const parked = [slotFreq(n), 0, 0.707, 2, 1, 1, 0, 0, 0, 0, -24, 0, 5, 100];
    SUFFIXES.forEach((suffix, i) => (params[`band${n}${suffix}`] = parked[i]));
    for (const [suffix, value] of Object.entries(bands[n] ?? {})) params[`band${n}_${suffix}`] = value;
  }
  return params;
}

/** The editor's direct full-state script. */
export function fullStateScript(state: unknown): string {
  return `window.__vornelEqPendingFullState = ${JSON.stringify(state, null, 2)};if (typeof window.hydrateFullState === 'function') {  window.hydrateFullState(window.__vornelEqPendingFullState);  window.__vornelEqPendingFullState = null;}`;
}

export interface HydratedPageOptions {
  viewport: { width: number; height: number };
  bands: Record<number, Record<string, number>>;
  globals?: Record<string, number>;
  /** The instance id the editor gives the page (its runtime id is derived from it). */
  instanceId: string;
  /** Shown once the page has taken the state. */
  readyTestId: string;
  /** Scripts that must run before the bridge is injected (e.g. wrappers around the backend). */
  scriptsBefore?: string[];
}

/** The built page as the editor opens it with these bands and globals; closed after `body`. */
export async function withHydratedPage<T>(browser: Browser, options: HydratedPageOptions, body: (session: PageSession) => Promise<T>): Promise<T> {
  const state = { params: fullParams(options.bands, options.globals), bandCount: 12, abStateJson: "" };
  const scripts = [...(options.scriptsBefore ?? []), bridgeUserScript(options.instanceId, options.instanceId.replace(/^inst_/, "rt_")), fullStateScript(state)];
  const session = await openPage(browser, { viewport: options.viewport, initScripts: scripts });
  try {
    await session.page.getByTestId(options.readyTestId).waitFor();
    return await body(session);
  } finally {
    await session.close();
  }
}
