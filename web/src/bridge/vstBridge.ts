// The only code that calls window.VSTBridge. The bridge is injected by the editor and may be
// missing (page opened on its own) or older than the page, so every call is guarded.

import type { Write } from "../store/params";

type BridgeMethod = (...args: unknown[]) => unknown;
type Bridge = Record<string, BridgeMethod | undefined>;

declare global {
  interface Window {
    VSTBridge?: Bridge;
    __vornelEqCrashReporterState?: unknown;
  }
}

export interface ErrorRecord {
  timestamp: string;
  function: string;
  error: string;
  stack: string;
}

function bridge(): Bridge | undefined {
  const b = (window as Window).VSTBridge;
  return typeof b === "object" && b !== null ? b : undefined;
}

export function hasBridgeMethod(name: string): boolean {
  return typeof bridge()?.[name] === "function";
}

/** Hands an error record to the native log; without a logger it is dropped. */
export function logError(fn: string, error: string, stack = ""): void {
  const record: ErrorRecord = { timestamp: new Date().toISOString(), function: fn, error, stack };
  try {
    const log = bridge()?.logError;
    if (typeof log === "function") log.call(bridge(), JSON.stringify(record));
  } catch {
    // Reporting must never be the thing that breaks the page.
  }
}

export function callBridge<T>(name: string, args: unknown[], fallback: T): T {
  const b = bridge();
  if (!b) {
    logError(name, "VSTBridge not available");
    return fallback;
  }
  const method = b[name];
  if (typeof method !== "function") {
    logError(name, `Function ${name} not found on VSTBridge`);
    return fallback;
  }
  try {
    return method.apply(b, args) as T;
  } catch (e) {
    logError(name, e instanceof Error ? e.message : String(e), e instanceof Error ? e.stack ?? "" : "");
    return fallback;
  }
}

export function sendWrites(writes: Write[]): void {
  for (const w of writes) {
    if (w.kind === "param") callBridge("setParameter", [w.id, w.value], undefined);
    else callBridge("setBandSidechainSource", [w.bandId, w.source], undefined);
  }
}

/**
 * Page errors go to the native log, unless the injected crash reporter is present: it already
 * catches them and writes the crash log.
 */
export function installGlobalErrorReporting(win: Window = window): () => void {
  const onError = (event: ErrorEvent) => {
    if (win.__vornelEqCrashReporterState) return;
    const message = event.message || "";
    if (message === "Script error." && !event.filename && !event.lineno && !event.colno && !event.error?.stack) return;
    logError("global", `${message || "Uncaught error"} at ${event.filename || ""}:${event.lineno || 0}:${event.colno || 0}`, event.error?.stack ?? "");
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    if (win.__vornelEqCrashReporterState) return;
    const reason = event.reason as { message?: unknown; stack?: unknown } | undefined;
    const message = typeof reason?.message === "string" && reason.message ? reason.message : "Unhandled promise rejection";
    logError("promise", message, typeof reason?.stack === "string" ? reason.stack : "");
  };
  win.addEventListener("error", onError);
  win.addEventListener("unhandledrejection", onRejection);
  return () => {
    win.removeEventListener("error", onError);
    win.removeEventListener("unhandledrejection", onRejection);
  };
}
