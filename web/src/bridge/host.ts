// The one module that reads what the native editor injects into the page. Everything else
// asks here, so tests and later bridge work have a single seam to replace.

/** The subset of the JUCE page transport the page relies on. */
export interface JuceBackend {
  emitEvent(eventId: string, payload: unknown): void;
  addEventListener(eventId: string, listener: (payload: unknown) => void): unknown;
  removeEventListener(token: unknown): void;
  emitByBackend?(eventId: string, jsonText: string): void;
}

declare global {
  interface Window {
    __vstInstanceId?: unknown;
    __JUCE__?: { backend?: JuceBackend | null };
  }
}

/** What the page can learn about its host at start-up. */
export interface HostEnvironment {
  /** Whatever the editor injected as the instance id; untrusted, so not yet a string. */
  instanceId: unknown;
  hasBackend: boolean;
}

export function readHostEnvironment(win: Pick<Window, "__vstInstanceId" | "__JUCE__"> = window): HostEnvironment {
  const backend = win.__JUCE__?.backend;
  return {
    instanceId: win.__vstInstanceId,
    hasBackend: typeof backend === "object" && backend !== null,
  };
}
