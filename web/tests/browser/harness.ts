/**
 * Real-browser harness for the built page.
 *
 * Drives Debian's Chromium with playwright-core and serves the built single-file page from
 * an origin that never reaches the network, much as the plug-in's resource provider does.
 * A stand-in for the JUCE page transport (`window.__JUCE__.backend`) can be installed before
 * any page script runs; it records what the page sends and lets a test raise native events.
 *
 *   const browser = await launchChromium();
 *   const page = await openPage(browser, { instanceId: "inst_01" });
 *   await page.raise("someEvent", { value: 1 });   // listeners get the parsed object
 *   expect(await page.sent()).toContainEqual({ eventId: "x", payload: {...} });
 *   await page.close(); await browser.close();
 *
 * Environment: VORNEL_PAGE (the built page; default web/dist/index.html) and
 * VORNEL_CHROMIUM (the browser; default /usr/bin/chromium).
 */
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** The .invalid top-level domain never resolves, so a stray request cannot leave the machine. */
export const PAGE_ORIGIN = "https://vornel-eq.invalid";
export const PAGE_URL = `${PAGE_ORIGIN}/`;

export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

export function pagePath(): string {
  return process.env.VORNEL_PAGE ?? resolve(webRoot, "dist/index.html");
}

/** Starts headless Chromium; every context it makes has a fresh temporary profile. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.VORNEL_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
  });
}

/** One message the page sent through `backend.emitEvent`, after a JSON round trip as the
    native side would receive it. */
export interface SentEvent {
  eventId: string;
  payload: unknown;
}

/** Native functions the page called, by name, with their arguments. */
export type Invoke = { name: string; params: unknown[] };
export const invoked = (sent: SentEvent[]): Invoke[] => sent.filter((e) => e.eventId === "__juce__invoke").map((e) => e.payload as Invoke);
/** Parameter writes the page sent. */
export const setParams = (sent: SentEvent[]) => sent.filter((e) => e.eventId === "vornelEqSetParameter").map((e) => e.payload as { paramId: string; value: number });
/** What was sent after the first `from` events. */
export const sentSince = async (session: { sent(): Promise<SentEvent[]> }, from: number): Promise<SentEvent[]> => (await session.sent()).slice(from);

export interface OpenPageOptions {
  /** Becomes `window.__vstInstanceId` before the page's scripts run; omitted means unset. */
  instanceId?: string;
  /** Install the stand-in `window.__JUCE__.backend` (default true). */
  backend?: boolean;
  /** Further scripts to run at document start, after the globals above. */
  initScripts?: string[];
  /** Defaults to the smallest editor size. */
  viewport?: { width: number; height: number };
  /** The window's devicePixelRatio; defaults to 1. */
  deviceScaleFactor?: number;
  /** Serve this document instead of the built page (for tests of the injected scripts alone). */
  html?: string;
  /** Installs Playwright's fake clock (timers, Date, performance.now) before any other script,
      paused at this time in milliseconds; advance it with `page.clock.runFor`. Omitted: real time. */
  clockTime?: number;
}

export interface PageSession {
  page: Page;
  context: BrowserContext;
  /** Every URL the page asked for, in order, including the page itself. */
  requests: string[];
  /** Everything the page has sent through the backend so far. */
  sent(): Promise<SentEvent[]>;
  /** Raises a native event into the page, as the editor's `emitByBackend` call would. The
      payload is serialised here; pass a string to send raw (possibly invalid) JSON text. */
  raise(eventId: string, payload: unknown): Promise<void>;
  close(): Promise<void>;
}

/**
 * The stand-in transport. It runs inside the page (serialised by playwright), so it must not
 * close over anything. It mirrors JUCE's own page transport: listeners are keyed by event id,
 * `addEventListener` answers a token that `removeEventListener` takes back, and the native
 * side raises events as JSON text that is parsed before listeners see it.
 */
function installBackendStandIn(): void {
  type Listener = (payload: unknown) => void;
  const listeners = new Map<string, Map<number, Listener>>();
  let nextId = 0;
  const sent: unknown[] = [];
  const w = window as unknown as Record<string, unknown>;
  w.__sent = sent;
  const juce = (w.__JUCE__ ?? {}) as Record<string, unknown>;
  juce.backend = {
    emitEvent(eventId: string, payload: unknown) {
      // The real transport posts JSON; what cannot be serialised never reaches native code.
      sent.push(JSON.parse(JSON.stringify({ eventId, payload })));
    },
    addEventListener(eventId: string, listener: Listener) {
      const id = nextId++;
      if (!listeners.has(eventId)) listeners.set(eventId, new Map());
      listeners.get(eventId)!.set(id, listener);
      return [eventId, id];
    },
    removeEventListener(token: [string, number]) {
      listeners.get(token[0])?.delete(token[1]);
    },
    emitByBackend(eventId: string, jsonText: string) {
      const payload = JSON.parse(jsonText);
      for (const listener of [...(listeners.get(eventId)?.values() ?? [])]) listener(payload);
    },
  };
  w.__JUCE__ = juce;
}

export async function openPage(browser: Browser, options: OpenPageOptions = {}): Promise<PageSession> {
  const html = options.html ?? readFileSync(pagePath());
  const context = await browser.newContext({ viewport: options.viewport ?? { width: 770, height: 450 }, deviceScaleFactor: options.deviceScaleFactor ?? 1 });
  const requests: string[] = [];
  context.on("request", (request) => requests.push(request.url()));

  // Only the root and /index.html exist, as in the plug-in; everything else is refused.
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.origin === PAGE_ORIGIN && (url.pathname === "/" || url.pathname === "/index.html")) {
      return route.fulfill({ status: 200, contentType: "text/html", body: html });
    }
    return route.abort("blockedbyclient");
  });

  // First, so that scripts which keep a reference to setTimeout or Date keep the fake ones.
  if (options.clockTime !== undefined) {
    await context.clock.install({ time: options.clockTime });
    await context.clock.pauseAt(options.clockTime);
  }

  if (options.instanceId !== undefined) {
    await context.addInitScript((id) => {
      (window as unknown as Record<string, unknown>).__vstInstanceId = id;
    }, options.instanceId);
  }
  if (options.backend ?? true) await context.addInitScript(installBackendStandIn);
  for (const script of options.initScripts ?? []) await context.addInitScript({ content: script });

  const page = await context.newPage();
  await page.goto(PAGE_URL, { waitUntil: "load" });

  return {
    page,
    context,
    requests,
    sent: () => page.evaluate(() => ((window as unknown as { __sent?: SentEvent[] }).__sent ?? []).slice()),
    raise: (eventId, payload) =>
      page.evaluate(
        ([id, text]) => {
          const backend = (window as unknown as { __JUCE__?: { backend?: { emitByBackend(e: string, t: string): void } } })
            .__JUCE__?.backend;
          if (!backend) throw new Error("the page has no backend to raise events through");
          backend.emitByBackend(id, text);
        },
        [eventId, typeof payload === "string" ? payload : JSON.stringify(payload)] as const,
      ),
    close: () => context.close(),
  };
}
