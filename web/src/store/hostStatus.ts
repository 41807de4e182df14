import { signal } from "@preact/signals";
import type { HostEnvironment } from "../bridge/host";

export const NOT_IN_PLUGIN = "not inside the plug-in";

export interface HostStatus {
  instanceText: string;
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
  const id = instanceIdText(env.instanceId);
  return {
    instanceText: id === null ? NOT_IN_PLUGIN : `instance ${id}`,
    backendText: env.hasBackend ? "native bridge connected" : "no native bridge",
  };
}

export const hostStatus = signal<HostStatus>(describeHost({ instanceId: undefined, hasBackend: false }));
