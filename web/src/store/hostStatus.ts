import { signal } from "@preact/signals";
import type { HostEnvironment } from "../bridge/host";

/** Shown at the rail's right end when the page has no native bridge (a preview in a browser). */
export const NO_BRIDGE = "not connected to the plug-in";

export interface HostStatus {
  /** The plug-in instance's id, or null outside the plug-in. For diagnostics and tests only:
      the rail shows the instance's name, never its id. */
  instanceId: string | null;
  /** Empty while the native bridge is there; a user only hears about it when it is missing. */
  backendText: string;
}

/** The id as the plug-in would show it, or null when the page is not hosted by it. The
    editor pastes the id into a script without escaping, so only plain text is trusted. */
export function instanceIdText(instanceId: unknown): string | null {
  if (typeof instanceId !== "string") return null;
  const id = instanceId.trim();
  return id === "" ? null : id;
}

export function describeHost(env: HostEnvironment): HostStatus {
  return {
    instanceId: instanceIdText(env.instanceId),
    backendText: env.hasBackend ? "" : NO_BRIDGE,
  };
}

export const hostStatus = signal<HostStatus>(describeHost({ instanceId: undefined, hasBackend: false }));
