/**
 * The injected bridge script (editor/scripts/Bridge.js) in a real Chromium, injected the way
 * the editor injects it: the stand-in transport first, then the user script (the editor's
 * prefix of globals followed by the file's text).
 */
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, openPage, type OpenPageOptions, type PageSession, type SentEvent } from "./harness";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const bridgeText = readFileSync(resolve(repoRoot, "editor/scripts/Bridge.js"), "utf8");

const INSTANCE_ID = "inst_a1";
const RUNTIME_ID = "5c0f2a9e-1111-4c2d-9e3a-000000000001";
const CLOCK_START = 1_700_000_000_000;
const BLANK_PAGE = '<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,"></head><body style="margin:0;height:100vh"></body></html>';

/** What the editor's buildUserScript produces. */
function userScript(instanceId = INSTANCE_ID, runtimeId = RUNTIME_ID): string {
  return (
    "window.__nativeOverlayActive = false;window.__nativeOverlayPaintEnabled = false;window.__nativeDeviceUsable = " +
    "true" +
    ";window.__vstInstanceId = '" +
    instanceId +
    "';window.__vornelEqEditorRuntimeId = '" +
    runtimeId +
    "';" +
    bridgeText
  );
}

/** The script VornelEQWebView::makeEventScript builds around a native event. */
function makeEventScript(eventName: string, payload: unknown): string {
  const json = JSON.stringify(payload).replace(/\\/g, "\\\\").replace(/'/g, "\\'");
  const name = JSON.stringify(eventName);
  const tag = JSON.stringify("native-event-" + eventName);
  return (
    "try { if (window.__JUCE__ && window.__JUCE__.backend) { window.__JUCE__.backend.emitByBackend(" +
    name +
    ", '" +
    json +
    "'); } } catch (e) { if (typeof window.__vornelEqReportCrash === 'function') { window.__vornelEqReportCrash(" +
    tag +
    ", e && (e.message || e.toString()), '', 0, 0, e && e.stack); } }"
  );
}

/**
 * Page-side recorders, installed before the bridge: `window.__calls` collects hook calls as
 * [hook, ...args] (typed arrays as plain arrays), `window.__domEvents` the bridge's DOM events.
 */
const recorders = `
  window.__calls = [];
  window.__record = function (name) {
    window[name] = function () {
      var args = Array.prototype.map.call(arguments, function (a) {
        return ArrayBuffer.isView(a) ? Array.from(a) : a;
      });
      window.__calls.push([name].concat(args));
    };
  };
  window.__domEvents = [];
  window.addEventListener('vornelEqDiagnostic', function (e) { window.__domEvents.push(['vornelEqDiagnostic', e.detail]); });
  window.addEventListener('vornelEqMidiLearnState', function (e) { window.__domEvents.push(['vornelEqMidiLearnState', e.detail]); });
  document.addEventListener('vorneleq-native-visual-tick', function (e) {
    window.__domEvents.push(['vorneleq-native-visual-tick', window.__vornelEqNativeVisualTickSequence, e === window.__vornelEqNativeVisualTickEvent]);
  });
`;

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

interface BridgeOptions {
  backend?: boolean;
  clock?: boolean;
  before?: string[];
  after?: string[];
}

function openBridgePage(options: BridgeOptions = {}): Promise<PageSession> {
  const pageOptions: OpenPageOptions = {
    // The bridge on its own: the built page installs hooks and talks to it, which these tests
    // must not see. The page with the bridge is tested in shell.test.ts.
    html: BLANK_PAGE,
    backend: options.backend ?? true,
    initScripts: [recorders, ...(options.before ?? []), userScript(), ...(options.after ?? [])],
  };
  if (options.clock) pageOptions.clockTime = CLOCK_START;
  return openPage(browser, pageOptions);
}

async function withBridge<T>(options: BridgeOptions, body: (session: PageSession) => Promise<T>): Promise<T> {
  const session = await openBridgePage(options);
  try {
    return await body(session);
  } finally {
    await session.close();
  }
}

type W = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/** Evaluates page script; a promise it ends with is awaited, so end with `undefined` to not wait. */
async function run(session: PageSession, script: string): Promise<unknown> {
  return session.page.evaluate(script);
}

async function clearSent(session: PageSession): Promise<void> {
  await session.page.evaluate(() => {
    ((window as unknown as W).__sent as unknown[]).length = 0;
  });
}

const calls = (session: PageSession) => session.page.evaluate(() => (window as unknown as W).__calls as unknown[][]);
const domEvents = (session: PageSession) => session.page.evaluate(() => (window as unknown as W).__domEvents as unknown[][]);
const global = (session: PageSession, name: string) => session.page.evaluate((n) => (window as unknown as W)[n], name);

const fired = (name: string, params: unknown[]): SentEvent => ({
  eventId: "__juce__invoke",
  payload: { name, params, resultId: -1 },
});
const asked = (name: string, params: unknown[]): SentEvent => ({
  eventId: "__juce__invoke",
  payload: { name, params, resultId: expect.any(Number) },
});

async function crashReports(session: PageSession): Promise<unknown[][]> {
  const sent = await session.sent();
  return sent
    .filter((e) => (e.payload as W)?.name === "reportJSCrash")
    .map((e) => (e.payload as { params: unknown[] }).params);
}

/** Little-endian float32 values as base64, as the native side packs dynamic telemetry. */
function f32Base64(values: number[]): string {
  const buffer = Buffer.alloc(values.length * 4);
  values.forEach((v, i) => buffer.writeFloatLE(v, i * 4));
  return buffer.toString("base64");
}
const bytesBase64 = (bytes: number[]) => Buffer.from(bytes).toString("base64");

describe("start-up", () => {
  it("sets the editor's globals, the promise counter from the clock and a fresh crash state", async () => {
    await withBridge({ clock: true }, async (session) => {
      const globals = await run(
        session,
        `({
          overlay: [window.__nativeOverlayActive, window.__nativeOverlayPaintEnabled, window.__nativeDeviceUsable],
          ids: [window.__vstInstanceId, window.__vornelEqEditorRuntimeId],
          promiseId: window.__vornelEqNativePromiseId,
          promises: window.__vornelEqNativePromises,
          crash: window.__vornelEqCrashReporterState,
          guarded: window.__vornelEqAsyncCallbacksGuarded,
          tickAvailable: window.__vornelEqNativeVisualTickAvailable,
          tickEvent: window.__vornelEqNativeVisualTickEvent instanceof Event && window.__vornelEqNativeVisualTickEvent.type,
          methods: typeof window.VSTBridge,
        })`,
      );
      expect(globals).toEqual({
        overlay: [false, false, true],
        ids: [INSTANCE_ID, RUNTIME_ID],
        promiseId: CLOCK_START,
        promises: {},
        crash: { inFlight: false, lastSignature: "", lastAt: 0, suppressed: 0, maskedScriptErrors: 0 },
        guarded: true,
        tickAvailable: true,
        tickEvent: "vorneleq-native-visual-tick",
        methods: "object",
      });
      expect(await session.sent()).toEqual([]);
    });
  });

  it("blocks the context menu on window and document, before page handlers see it", async () => {
    await withBridge({}, async (session) => {
      const prevented = await run(
        session,
        `(() => {
          const target = document.body.appendChild(document.createElement('div'));
          const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
          target.dispatchEvent(event);
          const onDocument = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
          document.dispatchEvent(onDocument);
          return [event.defaultPrevented, onDocument.defaultPrevented];
        })()`,
      );
      expect(prevented).toEqual([true, true]);
    });
  });

  it("keeps an existing crash state and wraps the schedulers only once per page", async () => {
    const earlier = `window.__vornelEqCrashReporterState = { inFlight: false, lastSignature: '', lastAt: 0, suppressed: 4, maskedScriptErrors: 2, mark: 'kept' };`;
    await withBridge(
      { before: [earlier], after: ["window.__guardedOnce = [window.setTimeout, window.setInterval, window.requestAnimationFrame];", userScript()] },
      async (session) => {
        const result = await run(
          session,
          `({
            crash: window.__vornelEqCrashReporterState,
            same: window.__guardedOnce[0] === window.setTimeout && window.__guardedOnce[1] === window.setInterval
              && window.__guardedOnce[2] === window.requestAnimationFrame,
          })`,
        );
        expect(result).toEqual({
          crash: { inFlight: false, lastSignature: "", lastAt: 0, suppressed: 4, maskedScriptErrors: 2, mark: "kept" },
          same: true,
        });
      },
    );
  });
});

// Every method, with the names, forms and defaults the native side registers.
const methodCases: [string, string, SentEvent[]][] = [
  ["setParameter", `setParameter('band1_freq', 440)`, [{ eventId: "vornelEqSetParameter", payload: { paramId: "band1_freq", value: 440 } }]],
  ["beginParameterGesture", `beginParameterGesture('band1_gain')`, [fired("beginParameterGesture", ["band1_gain"])]],
  ["endParameterGesture", `endParameterGesture('band1_gain')`, [fired("endParameterGesture", ["band1_gain"])]],
  ["requestFullState", `requestFullState()`, [fired("requestFullState", [])]],
  ["acknowledgeFullStateApplied", `acknowledgeFullStateApplied()`, [fired("acknowledgeFullStateApplied", [0])]],
  ["acknowledgeFullStateApplied", `acknowledgeFullStateApplied(7)`, [fired("acknowledgeFullStateApplied", [7])]],
  ["requestRemoteState", `requestRemoteState('inst_b2')`, [fired("requestRemoteState", ["inst_b2"])]],
  [
    "setRemoteParameter",
    `setRemoteParameter('inst_b2', 'band2_q', 0.7)`,
    [{ eventId: "vornelEqSetRemoteParameter", payload: { targetId: "inst_b2", paramId: "band2_q", value: 0.7 } }],
  ],
  [
    "setRemoteParametersBatch",
    `setRemoteParametersBatch('inst_b2')`,
    [{ eventId: "vornelEqSetRemoteParametersBatch", payload: { targetId: "inst_b2", updates: {} } }],
  ],
  [
    "setRemoteParametersBatch",
    `setRemoteParametersBatch('inst_b2', { band1_gain: -2 })`,
    [{ eventId: "vornelEqSetRemoteParametersBatch", payload: { targetId: "inst_b2", updates: { band1_gain: -2 } } }],
  ],
  ["requestInteractionHydration", `requestInteractionHydration()`, [asked("requestInteractionHydration", [0])]],
  ["requestInteractionHydration", `requestInteractionHydration(42)`, [asked("requestInteractionHydration", [42])]],
  ["claimVisualFocusPassive", `claimVisualFocusPassive()`, [asked("claimVisualFocusPassive", [])]],
  ["applyRemoteABSlot", `applyRemoteABSlot('inst_b2', 1)`, [fired("applyRemoteABSlot", ["inst_b2", 1])]],
  ["beginRemoteParameterGesture", `beginRemoteParameterGesture('inst_b2', 'band3_gain')`, [fired("beginRemoteParameterGesture", ["inst_b2", "band3_gain"])]],
  ["endRemoteParameterGesture", `endRemoteParameterGesture('inst_b2', 'band3_gain')`, [fired("endRemoteParameterGesture", ["inst_b2", "band3_gain"])]],
  ["setInstanceNetworkVisible", `setInstanceNetworkVisible('yes')`, [fired("setInstanceNetworkVisible", [true])]],
  ["setInstanceNetworkVisible", `setInstanceNetworkVisible(0)`, [fired("setInstanceNetworkVisible", [false])]],
  ["setEditorVisualSuspended", `setEditorVisualSuspended(1)`, [fired("setEditorVisualSuspended", [true, false])]],
  ["setMeterVisible", `setMeterVisible()`, [{ eventId: "vornelEqSetMeterVisible", payload: { visible: false } }]],
  ["setMeterVisible", `setMeterVisible('on')`, [{ eventId: "vornelEqSetMeterVisible", payload: { visible: true } }]],
  ["setGhostAnalyzerRouting", `setGhostAnalyzerRouting()`, [fired("setGhostAnalyzerRouting", [0])]],
  ["setGhostAnalyzerRouting", `setGhostAnalyzerRouting(3)`, [fired("setGhostAnalyzerRouting", [3])]],
  ["setBandSoloMode", `setBandSoloMode()`, [fired("setBandSoloMode", [0])]],
  ["setRemoteBandSoloMode", `setRemoteBandSoloMode()`, [fired("setRemoteBandSoloMode", ["", 0])]],
  ["setRemoteBandSoloMode", `setRemoteBandSoloMode('inst_b2', 2)`, [fired("setRemoteBandSoloMode", ["inst_b2", 2])]],
  ["setBandSidechainSource", `setBandSidechainSource(3)`, [fired("setBandSidechainSource", [3, ""])]],
  ["setBandSidechainSource", `setBandSidechainSource(3, 'inst_c3')`, [fired("setBandSidechainSource", [3, "inst_c3"])]],
  ["setRemoteBandSidechainSource", `setRemoteBandSidechainSource(undefined, 4)`, [fired("setRemoteBandSidechainSource", ["", 4, ""])]],
  ["setRemoteBandSidechainSource", `setRemoteBandSidechainSource('inst_b2', 4, 'inst_c3')`, [fired("setRemoteBandSidechainSource", ["inst_b2", 4, "inst_c3"])]],
  ["resizeEditor", `resizeEditor(1.25)`, [fired("resizeEditor", [1.25])]],
  ["resizeEditor", `resizeEditor('1.5')`, [fired("resizeEditor", [1.5])]],
  ["resizeEditor", `resizeEditor('large')`, [fired("resizeEditor", [0.78])]],
  ["resizeEditor", `resizeEditor()`, [fired("resizeEditor", [0.78])]],
  ["resizeEditor", `resizeEditor(NaN)`, [fired("resizeEditor", [0.78])]],
  ["resizeEditor", `resizeEditor(Infinity)`, [fired("resizeEditor", [0.78])]],
  ["resizeEditor", `resizeEditor(null)`, [fired("resizeEditor", [0.78])]],
  ["resizeEditor", `resizeEditor('  ')`, [fired("resizeEditor", [0.78])]],
  ["setGlobalSolo", `setGlobalSolo(true)`, [fired("setGlobalSolo", ["", 1])]],
  ["setGlobalSolo", `setGlobalSolo(false)`, [fired("setGlobalSolo", ["", 0])]],
  ["setGlobalSolo", `setGlobalSolo('x', false)`, [fired("setGlobalSolo", ["x", 0])]],
  ["setGlobalSolo", `setGlobalSolo('x', true)`, [fired("setGlobalSolo", ["x", 1])]],
  // One argument is always the flag, even when it looks like an id.
  ["setGlobalSolo", `setGlobalSolo('x')`, [fired("setGlobalSolo", ["", 1])]],
  ["setABState", `setABState('{"slot":1}')`, [fired("setABState", ['{"slot":1}'])]],
  ["setVornelMonitor", `setVornelMonitor()`, [fired("setVornelMonitor", ["", 0])]],
  ["setVornelMonitor", `setVornelMonitor('inst_b2', 'yes')`, [fired("setVornelMonitor", ["inst_b2", 1])]],
  ["applyLocalInstanceState", `applyLocalInstanceState(2, 4)`, [fired("applyLocalInstanceState", [2, 4, {}])]],
  ["applyLocalInstanceState", `applyLocalInstanceState(2, 4, { a: 1 })`, [fired("applyLocalInstanceState", [2, 4, { a: 1 }])]],
  ["setInstanceProperties", `setInstanceProperties(1, 'id_1', 'Kick')`, [fired("setInstanceProperties", [1, "id_1", "Kick"])]],
  ["deleteInstanceProperties", `deleteInstanceProperties(1, 2)`, [fired("deleteInstanceProperties", [1, 2])]],
  ["reorderInstances", `reorderInstances(0, 3)`, [fired("reorderInstances", [0, 3])]],
  ["startMidiLearn", `startMidiLearn()`, [fired("startMidiLearn", [""])]],
  ["startMidiLearn", `startMidiLearn(12)`, [fired("startMidiLearn", ["12"])]],
  ["stopMidiLearn", `stopMidiLearn()`, [fired("stopMidiLearn", [])]],
  ["clearMidiMapping", `clearMidiMapping(74)`, [fired("clearMidiMapping", [74])]],
  ["getMidiMappings", `getMidiMappings()`, [asked("getMidiMappings", [])]],
  ["getBridgeLogTail", `getBridgeLogTail()`, [asked("getBridgeLogTail", [80])]],
  ["getBridgeLogTail", `getBridgeLogTail(10)`, [asked("getBridgeLogTail", [10])]],
  ["getNativeResponseCurve", `getNativeResponseCurve()`, [asked("getNativeResponseCurve", [128])]],
  ["getNativeResponseCurve", `getNativeResponseCurve(8)`, [asked("getNativeResponseCurve", [8])]],
  ["getDiagnosticsSnapshot", `getDiagnosticsSnapshot()`, [asked("getDiagnosticsSnapshot", [80])]],
];

describe("window.VSTBridge", () => {
  let session: PageSession;
  beforeAll(async () => {
    session = await openBridgePage();
  });
  afterAll(async () => {
    await session?.close();
  });

  it.each(methodCases)("%s: %s", async (_method, call, expected) => {
    await clearSent(session);
    await run(session, `void window.VSTBridge.${call}`);
    expect(await session.sent()).toEqual(expected);
  });

  it("has exactly the methods the native side serves", async () => {
    const methods = (await run(session, `Object.keys(window.VSTBridge).sort()`)) as string[];
    const covered = new Set([...methodCases.map(([method]) => method), "setSelectedPeerSpectrumTarget"]);
    expect(methods).toEqual([...covered].sort());
    expect(methods).toHaveLength(37);
  });

  it("answers asking methods with a promise and firing methods with nothing", async () => {
    const kinds = await run(
      session,
      `[window.VSTBridge.getBridgeLogTail() instanceof Promise, window.VSTBridge.requestFullState()]`,
    );
    expect(kinds).toEqual([true, undefined]);
  });
});

describe("setSelectedPeerSpectrumTarget", () => {
  it.each([
    ["blanks and two mixed-case prefixes", "'  Remote_REMOTE_inst_9  '", "inst_9"],
    ["a bare id", "'inst_9'", "inst_9"],
    ["a prefix in the middle", "'inst_remote_x'", "inst_remote_x"],
    ["only a prefix", "'remote_'", ""],
    ["nothing", "undefined", ""],
    ["a number", "42", "42"],
  ])("normalises %s and advances the token", async (_case, argument, id) => {
    await withBridge({ before: ["window.__vornelEqSelectedPeerRequestToken = 5; window.__record('setVornelEQSelectedSpectrumTarget');"] }, async (session) => {
      await run(session, `window.VSTBridge.setSelectedPeerSpectrumTarget(${argument})`);
      expect(await global(session, "__vornelEqSelectedPeerSpectrumTarget")).toBe(id);
      expect(await global(session, "__vornelEqSelectedPeerRequestToken")).toBe(6);
      expect(await calls(session)).toEqual([["setVornelEQSelectedSpectrumTarget", id, 6]]);
      expect(await session.sent()).toEqual([fired("setSelectedPeerSpectrumTarget", [id, 6])]);
    });
  });

  it("starts the token at 1, counts every call and tells the page before native code", async () => {
    const hook = `window.setVornelEQSelectedSpectrumTarget = function (id, token) { window.__calls.push([id, token, window.__sent.length]); };`;
    await withBridge({ before: [hook] }, async (session) => {
      await run(session, `window.VSTBridge.setSelectedPeerSpectrumTarget('remote_a'); window.VSTBridge.setSelectedPeerSpectrumTarget('b')`);
      // The third field is how many messages had been sent when the hook ran.
      expect(await calls(session)).toEqual([
        ["a", 1, 0],
        ["b", 2, 1],
      ]);
      expect(await session.sent()).toEqual([fired("setSelectedPeerSpectrumTarget", ["a", 1]), fired("setSelectedPeerSpectrumTarget", ["b", 2])]);
    });
  });
});

describe("native calls with answers", () => {
  const pending = (session: PageSession) => run(session, `Object.keys(window.__vornelEqNativePromises).length`);

  it("numbers calls from the clock and resolves each with its own answer; unknown and repeated answers are ignored", async () => {
    await withBridge({ clock: true }, async (session) => {
      await run(
        session,
        `window.__results = {};
         window.__vornelEqInvokeNative('getBridgeLogTail', [5]).then(function (r) { window.__results.first = r; });
         window.__vornelEqInvokeNative('getMidiMappings').then(function (r) { window.__results.second = r; });
         undefined`,
      );
      expect(await session.sent()).toEqual([
        { eventId: "__juce__invoke", payload: { name: "getBridgeLogTail", params: [5], resultId: CLOCK_START } },
        { eventId: "__juce__invoke", payload: { name: "getMidiMappings", params: [], resultId: CLOCK_START + 1 } },
      ]);
      await session.raise("__juce__complete", { promiseId: CLOCK_START + 1, result: { "74": "band1_gain" } });
      await session.raise("__juce__complete", { promiseId: 12345, result: "nobody asked" });
      await session.raise("__juce__complete", { promiseId: "__proto__", result: "nobody asked" });
      await session.raise("__juce__complete", { promiseId: CLOCK_START, result: "line a\nline b" });
      await session.raise("__juce__complete", { promiseId: CLOCK_START, result: "too late" });
      expect(await global(session, "__results")).toEqual({ first: "line a\nline b", second: { "74": "band1_gain" } });
      expect(await pending(session)).toBe(0);
      expect(await crashReports(session)).toEqual([]);
    });
  });

  it("resolves with undefined after 1500 ms without an answer and ignores the late answer", async () => {
    await withBridge({ clock: true }, async (session) => {
      await run(
        session,
        `window.__outcome = 'open';
         window.VSTBridge.getDiagnosticsSnapshot().then(function (r) { window.__outcome = ['resolved', r]; },
                                                      function () { window.__outcome = 'rejected'; });
         undefined`,
      );
      await session.page.clock.runFor(1499);
      expect(await global(session, "__outcome")).toBe("open");
      await session.page.clock.runFor(1);
      expect(await global(session, "__outcome")).toEqual(["resolved", undefined]);
      expect(await pending(session)).toBe(0);
      await session.raise("__juce__complete", { promiseId: CLOCK_START, result: { late: true } });
      expect(await global(session, "__outcome")).toEqual(["resolved", undefined]);
    });
  });

  it("chains a getMidiMappings callback and returns the promise itself", async () => {
    await withBridge({ clock: true }, async (session) => {
      await run(
        session,
        `window.__seen = [];
         window.VSTBridge.getMidiMappings(function (m) { window.__seen.push(['callback', m]); })
           .then(function (m) { window.__seen.push(['promise', m]); });
         undefined`,
      );
      await session.raise("__juce__complete", { promiseId: CLOCK_START, result: { "1": "band2_freq" } });
      expect(await global(session, "__seen")).toEqual([
        ["callback", { "1": "band2_freq" }],
        ["promise", { "1": "band2_freq" }],
      ]);
    });
  });

  it.each([
    ["owning", true, true],
    ["not owning", false, false],
    ["a truthy answer", 1, true],
  ])("claims visual focus passively and resolves a boolean when %s", async (_case, answer, expected) => {
    await withBridge({ clock: true }, async (session) => {
      await run(session, `window.__vornelEqClaimVisualFocusPassive().then(function (v) { window.__owned = v; }); undefined`);
      expect(await session.sent()).toEqual([
        { eventId: "__juce__invoke", payload: { name: "claimVisualFocusPassive", params: [], resultId: CLOCK_START } },
      ]);
      await session.raise("__juce__complete", { promiseId: CLOCK_START, result: answer });
      expect(await global(session, "__owned")).toBe(expected);
    });
  });

  it("resolves a passive claim nobody answers with false", async () => {
    await withBridge({ clock: true }, async (session) => {
      await run(session, `window.__vornelEqClaimVisualFocusPassive().then(function (v) { window.__owned = v; }); undefined`);
      await session.page.clock.runFor(1500);
      expect(await global(session, "__owned")).toBe(false);
    });
  });
});

describe("visual focus claims", () => {
  it("claims focus on every press, before the page's own handlers", async () => {
    const stopper = `window.addEventListener('DOMContentLoaded', function () {
      document.body.addEventListener('pointerdown', function (e) { e.stopPropagation(); window.__pressSeenWith = window.__sent.length; }, true);
    });`;
    await withBridge({ after: [stopper] }, async (session) => {
      await session.page.mouse.click(40, 40);
      expect(await session.sent()).toEqual([fired("claimVisualFocus", [])]);
      expect(await global(session, "__pressSeenWith")).toBe(1);
    });
  });

  it.each([
    ["a focus event on an element", `new FocusEvent('focus')`, "document.body", []],
    ["a focusin event on an element", `new FocusEvent('focusin')`, "document.body", []],
    ["a focus event on the window", `new FocusEvent('focus')`, "window", [fired("claimVisualFocus", [])]],
    ["a focus event on the document", `new FocusEvent('focus')`, "document", [fired("claimVisualFocus", [])]],
    ["a press", `new MouseEvent('pointerdown')`, "document.body", [fired("claimVisualFocus", [])]],
    ["no event", `undefined`, "null", [fired("claimVisualFocus", [])]],
  ])("decides on %s", async (_case, event, target, expected) => {
    await withBridge({}, async (session) => {
      // A plain object stands in for the event so that its target can be any node.
      await run(
        session,
        `(() => { const e = ${event}; window.__vornelEqClaimVisualFocus(e && { type: e.type, target: ${target} }); })()`,
      );
      expect(await session.sent()).toEqual(expected);
    });
  });
});

describe("without a backend", () => {
  it("does nothing in every method and resolves every question with undefined", async () => {
    await withBridge({ backend: false, before: ["window.__record('setVornelEQSelectedSpectrumTarget');"] }, async (session) => {
      const outcome = await run(
        session,
        `(async () => {
          const calls = ${JSON.stringify(methodCases.map(([, call]) => call))};
          calls.push("setSelectedPeerSpectrumTarget('remote_x')");
          const results = [];
          for (const call of calls) {
            const value = new Function('return window.VSTBridge.' + call)();
            results.push(value instanceof Promise ? ['promise', await value] : ['value', value]);
          }
          return {
            results,
            invoke: await window.__vornelEqInvokeNative('getBridgeLogTail', [1]),
            passive: await window.__vornelEqClaimVisualFocusPassive(),
            promises: Object.keys(window.__vornelEqNativePromises).length,
            selected: [window.__vornelEqSelectedPeerSpectrumTarget, window.__vornelEqSelectedPeerRequestToken],
            tick: window.__vornelEqNativeVisualTickAvailable,
            forward: typeof window.__vornelEqForwardSelectedPeerSpectrum,
            juce: typeof window.__JUCE__,
          };
        })()`,
      );
      const results = (outcome as { results: [string, unknown][] }).results;
      expect(results).toHaveLength(methodCases.length + 1);
      for (const [kind, value] of results) {
        expect(value).toBeUndefined();
        expect(["promise", "value"]).toContain(kind);
      }
      expect(results.filter(([kind]) => kind === "promise")).toHaveLength(
        methodCases.filter(([, , expected]) => (expected[0].payload as W).resultId !== -1 && expected[0].eventId === "__juce__invoke").length,
      );
      expect({ ...(outcome as W), results: undefined }).toEqual({
        results: undefined,
        invoke: undefined,
        passive: false,
        promises: 0,
        selected: [undefined, undefined],
        tick: undefined,
        forward: "undefined",
        juce: "undefined",
      });
      expect(await calls(session)).toEqual([]);
      expect(await domEvents(session)).toEqual([]);
    });
  });

  it("still tells the page about crashes and keeps counting suppressed ones for later", async () => {
    await withBridge({ backend: false }, async (session) => {
      await run(session, `window.__vornelEqReportCrash('error', 'first', '', 0, 0, ''); window.__vornelEqReportCrash('error', 'second', '', 0, 0, '')`);
      expect(await domEvents(session)).toEqual([
        ["vornelEqDiagnostic", { kind: "error", message: "first", source: "", line: 0, column: 0, stack: "", suppressed: 0 }],
      ]);
      expect(await run(session, `window.__vornelEqCrashReporterState.suppressed`)).toBe(1);
    });
  });

  it("starts sending as soon as a transport appears", async () => {
    await withBridge({ backend: false }, async (session) => {
      await run(
        session,
        `window.__late = [];
         window.__JUCE__ = { backend: { emitEvent: function (id, p) { window.__late.push([id, p]); } } };
         window.VSTBridge.resizeEditor('x');`,
      );
      expect(await global(session, "__late")).toEqual([["__juce__invoke", { name: "resizeEditor", params: [0.78], resultId: -1 }]]);
    });
  });
});

describe("crash reporter", () => {
  const report = (session: PageSession, args: string) => run(session, `window.__vornelEqReportCrash(${args})`);

  it("sends one report for two identical crashes 1 s apart and carries the suppressed count on the next", async () => {
    await withBridge({ clock: true }, async (session) => {
      await report(session, `'error', 'boom', 'app.js', 3, 9, 'at x'`);
      await session.page.clock.runFor(1000);
      await report(session, `'error', 'boom', 'app.js', 3, 9, 'at x'`);
      await session.page.clock.runFor(100);
      await report(session, `'raf', 'other', '', 0, 0, ''`);
      expect(await crashReports(session)).toEqual([
        ["error", "boom", "app.js", 3, 9, "at x", 0],
        ["raf", "other", "", 0, 0, "", 1],
      ]);
      expect((await domEvents(session)).map(([, detail]) => (detail as W).suppressed)).toEqual([0, 1]);
      expect(await run(session, `window.__vornelEqCrashReporterState.suppressed`)).toBe(0);
    });
  });

  it.each([
    ["a different crash while one is in flight", 999, `'error', 'other'`, false],
    ["a different crash after the in-flight mark cleared", 1000, `'error', 'other'`, true],
    ["the same crash within 2 s", 1999, `'error', 'boom'`, false],
    ["the same crash after 2 s", 2000, `'error', 'boom'`, true],
  ])("reports %s: %s", async (_case, afterMs, args, reported) => {
    await withBridge({ clock: true }, async (session) => {
      await report(session, `'error', 'boom'`);
      await session.page.clock.runFor(afterMs);
      await report(session, args);
      expect(await crashReports(session)).toHaveLength(reported ? 2 : 1);
      expect(await run(session, `window.__vornelEqCrashReporterState.suppressed`)).toBe(reported ? 0 : 1);
    });
  });

  it("fills defaults, cuts long sources and stacks, and never throws", async () => {
    await withBridge({}, async (session) => {
      const threw = await run(
        session,
        `(() => {
          const hostile = { toString() { throw new Error('no text'); } };
          try {
            window.__vornelEqReportCrash(undefined, hostile, 's'.repeat(1500), 'x', null, 't'.repeat(4000));
            return false;
          } catch (e) { return true; }
        })()`,
      );
      expect(threw).toBe(false);
      expect(await crashReports(session)).toEqual([["error", "", "s".repeat(1000), 0, 0, "t".repeat(3000), 0]]);
      expect(await domEvents(session)).toEqual([
        ["vornelEqDiagnostic", { kind: "error", message: "", source: "s".repeat(1000), line: 0, column: 0, stack: "t".repeat(3000), suppressed: 0 }],
      ]);
    });
  });

  it("reports a page script's uncaught error with its place, and counts masked cross-origin errors without reporting", async () => {
    await withBridge({}, async (session) => {
      await session.page.addScriptTag({ content: "\n\n  null.boom();" }).catch(() => undefined);
      const [kind, message, source, line, column, stack, suppressed] = (await crashReports(session))[0];
      expect([kind, source, line, suppressed]).toEqual(["error", "", 3, 0]);
      expect(message).toMatch(/Cannot read properties of null/);
      expect(column).toBeGreaterThan(0);
      expect(stack).toMatch(/TypeError/);

      await run(
        session,
        `window.dispatchEvent(new ErrorEvent('error', { message: 'Script error.' }));
         window.dispatchEvent(new ErrorEvent('error', { message: 'Script error.' }));`,
      );
      expect(await run(session, `window.__vornelEqCrashReporterState.maskedScriptErrors`)).toBe(2);
      expect(await run(session, `window.__vornelEqCrashReporterState.suppressed`)).toBe(0);
      expect(await crashReports(session)).toHaveLength(1);
    });
  });

  it.each([
    ["an error", `new Error('lost')`, "lost", true],
    ["a text", `'plain reason'`, "plain reason", false],
    ["a number", `404`, "404", false],
    ["nothing", `undefined`, "unhandled rejection", false],
    ["an object without a text form", `Object.create(null)`, "unhandled rejection", false],
  ])("reports an unhandled rejection with %s", async (_case, reason, message, hasStack) => {
    await withBridge({}, async (session) => {
      await run(session, `Promise.reject(${reason}); undefined`);
      await expect.poll(() => crashReports(session)).toHaveLength(1);
      const [kind, sentMessage, source, line, column, stack] = (await crashReports(session))[0];
      expect([kind, sentMessage, source, line, column]).toEqual(["unhandledrejection", message, "", 0, 0]);
      if (hasStack) expect(stack).toMatch(/Error: lost/);
      else expect(stack).toBe("");
    });
  });
});

describe("scheduler guards", () => {
  // The second field is the exception the browser itself saw: the guard must not swallow it.
  const observeUncaught = `window.__uncaught = []; window.addEventListener('error', function (e) { window.__uncaught.push(e.error && e.error.message); });`;

  it.each([
    ["setTimeout", "timeout", `setTimeout(function (a, b) { window.__args = [a, b]; throw new Error('late ' + a); }, 0, 'x', 2)`],
    ["setInterval", "interval", `window.__id = setInterval(function (a, b) { clearInterval(window.__id); window.__args = [a, b]; throw new Error('late ' + a); }, 0, 'x', 2)`],
    ["requestAnimationFrame", "raf", `requestAnimationFrame(function (t) { window.__args = ['x', typeof t === 'number' ? 2 : t]; throw new Error('late x'); })`],
  ])("reports an exception in a %s callback as %s and still lets it propagate", async (_case, kind, schedule) => {
    await withBridge({ before: [observeUncaught] }, async (session) => {
      await run(session, schedule);
      await expect.poll(() => crashReports(session)).toHaveLength(1);
      const [sentKind, message, , , , stack] = (await crashReports(session))[0];
      expect([sentKind, message]).toEqual([kind, "late x"]);
      expect(stack).toMatch(/Error: late x/);
      await expect.poll(() => global(session, "__uncaught")).toEqual(["late x"]);
      expect(await global(session, "__args")).toEqual(["x", 2]);
      // The browser's own report arrives while the first is in flight and is counted, not sent.
      expect(await run(session, `window.__vornelEqCrashReporterState.suppressed`)).toBe(1);
    });
  });

  it("passes a callback that is not a function to the browser unchanged and returns its handle", async () => {
    await withBridge({}, async (session) => {
      const handle = await run(session, `setTimeout("window.__ranFromText = true", 0)`);
      expect(typeof handle).toBe("number");
      await expect.poll(() => global(session, "__ranFromText")).toBe(true);
      expect(await run(session, `typeof setTimeout(function () {}, 10)`)).toBe("number");
    });
  });

  it("guards a tick part: reported as tick- + label, not rethrown, and a value passes through", async () => {
    await withBridge({}, async (session) => {
      const results = await run(
        session,
        `[window.__vornelEqGuardTick('meter', function () { throw new Error('meter broke'); }),
          window.__vornelEqGuardTick('engine', function () { return 7; })]`,
      );
      expect(results).toEqual([undefined, 7]);
      const [[kind, message]] = await crashReports(session);
      expect([kind, message]).toEqual(["tick-meter", "meter broke"]);
    });
  });
});

describe("native events before the page has its hooks", () => {
  const fullState = { params: { band1_gain: -3 }, bandCount: 3, abStateJson: "" };
  const focus = { active: true, vstInstanceId: INSTANCE_ID, editorRuntimeId: RUNTIME_ID, focusRevision: 4, activeEditorRuntimeId: RUNTIME_ID };
  const local = { instances: [{ id: "a" }], activeInstanceIdx: 0 };

  it.each([
    ["fullStateUpdate", fullState, "__vornelEqPendingFullState", fullState],
    ["updateLocalInstances", local, "__vornelEqPendingLocalInstances", local],
    ["updateLocalInstances", { activeInstanceIdx: 2 }, "__vornelEqPendingLocalInstances", { activeInstanceIdx: 2 }],
    ["updateRemoteInstances", { instances: [{ id: "r" }] }, "__vornelEqPendingRemoteInstances", [{ id: "r" }]],
    ["trackInfoUpdate", { name: "Kick", color: "#ff0000" }, "__vornelEqPendingTrackInfo", { name: "Kick", color: "#ff0000" }],
    ["trackInfoUpdate", null, "__vornelEqPendingTrackInfo", {}],
    ["visualFocusStateUpdate", focus, "__vornelEqPendingVisualFocusState", focus],
    ["visualFocusStateUpdate", null, "__vornelEqPendingVisualFocusState", null],
    ["visualSleepDeadlineUpdate", { vstInstanceId: INSTANCE_ID }, "__vornelEqPendingVisualSleepDeadline", { vstInstanceId: INSTANCE_ID }],
    ["editorPointerPresenceUpdate", { inside: 1 }, "__vornelEqPendingEditorPointerPresence", true],
    ["editorPointerPresenceUpdate", {}, "__vornelEqPendingEditorPointerPresence", false],
    [
      "selectedPeerSpectrumUpdate",
      { instanceId: "peer_1", bins: bytesBase64([0, 51, 255]), pre: bytesBase64([255]), routedPreRoute: 2, sequence: 9, requestToken: 3 },
      "__vornelEqPendingSelectedPeerSpectrum",
      { instanceId: "peer_1", bins: [0, 0.2, 1], pre: [1], routedPre: undefined, routedPreRoute: 2, sequence: 9, requestToken: 3 },
    ],
  ])("%s %j stays pending", async (event, payload, pendingGlobal, expected) => {
    await withBridge({}, async (session) => {
      await session.raise(event, payload);
      const pending = await run(
        session,
        `(() => { const v = window.${pendingGlobal}; return v && typeof v === 'object' && !Array.isArray(v)
           ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, ArrayBuffer.isView(x) ? Array.from(x).map((f) => Math.round(f * 1e6) / 1e6) : x]))
           : v; })()`,
      );
      expect(pending).toEqual(expected);
    });
  });

  it("keeps only the last 64 remote delta lists, until the next full remote list resets them", async () => {
    await withBridge({}, async (session) => {
      await run(
        session,
        `for (let i = 0; i < 70; i++) {
           window.__JUCE__.backend.emitByBackend('updateRemoteInstanceDeltas', JSON.stringify({ instances: [{ id: 'r' + i }] }));
         }
         window.__JUCE__.backend.emitByBackend('updateRemoteInstanceDeltas', '{}');`,
      );
      const deltas = (await global(session, "__vornelEqPendingRemoteInstanceDeltas")) as { id: string }[][];
      expect(deltas).toHaveLength(64);
      expect(deltas[0]).toEqual([{ id: "r6" }]);
      expect(deltas[63]).toEqual([{ id: "r69" }]);
      await session.raise("updateRemoteInstances", { instances: [] });
      expect(await global(session, "__vornelEqPendingRemoteInstanceDeltas")).toEqual([]);
      expect(await global(session, "__vornelEqPendingRemoteInstances")).toEqual([]);
    });
  });

  it("drops a selected-peer frame without an instance or bins", async () => {
    await withBridge({}, async (session) => {
      await session.raise("selectedPeerSpectrumUpdate", { bins: bytesBase64([1]) });
      await session.raise("selectedPeerSpectrumUpdate", { instanceId: "peer_1" });
      expect(await global(session, "__vornelEqPendingSelectedPeerSpectrum")).toBeUndefined();
    });
  });
});

describe("native events with the page's hooks", () => {
  const hooks = [
    "updateUIParameter",
    "hydrateFullState",
    "updateMeterValues",
    "updateEngineStats",
    "updateRemoteInstances",
    "updateRemoteInstanceDeltas",
    "updateLocalInstances",
    "updateLocalTrackInfo",
    "updateInteractionHydrationReady",
    "updateVisualFocusState",
    "updateVisualSleepDeadline",
    "updateEditorPointerPresence",
    "hydrateRemoteState",
    "updateRemoteParameter",
    "updateRemoteParameterBatch",
    "updateSelectedPeerSpectrum",
  ];
  const recordAll = hooks.map((name) => `window.__record('${name}');`).join("");

  it.each([
    ["parameterUpdate", { paramId: "band1_gain", value: -3.5 }, [["updateUIParameter", "band1_gain", -3.5]], null],
    ["parameterBatchUpdate", { band2_freq: 880, band1_q: 0.5 }, [["updateUIParameter", "band2_freq", 880], ["updateUIParameter", "band1_q", 0.5]], null],
    ["remoteParameterUpdate", { sourceId: "peer_1", paramId: "band3_gain", value: 2 }, [["updateRemoteParameter", "peer_1", "band3_gain", 2]], null],
    ["remoteParameterBatchUpdate", { sourceId: "peer_1" }, [["updateRemoteParameterBatch", "peer_1", {}]], null],
    ["remoteStateHydration", { sourceId: "peer_1", params: { a: 1 } }, [["hydrateRemoteState", "peer_1", { a: 1 }]], null],
    ["fullStateUpdate", { params: {}, bandCount: 1, abStateJson: "{}" }, [["hydrateFullState", { params: {}, bandCount: 1, abStateJson: "{}" }]], "__vornelEqPendingFullState"],
    ["updateRemoteInstances", { instances: [{ id: "r" }] }, [["updateRemoteInstances", [{ id: "r" }]]], "__vornelEqPendingRemoteInstances"],
    ["updateRemoteInstances", {}, [], null],
    ["updateRemoteInstanceDeltas", { instances: [{ id: "d" }] }, [["updateRemoteInstanceDeltas", [{ id: "d" }]]], null],
    ["updateLocalInstances", { instances: [], activeInstanceIdx: 1 }, [["updateLocalInstances", { instances: [], activeInstanceIdx: 1 }]], "__vornelEqPendingLocalInstances"],
    ["trackInfoUpdate", { name: "Bass" }, [["updateLocalTrackInfo", "Bass", ""]], "__vornelEqPendingTrackInfo"],
    ["interactionHydrationReady", { token: "17" }, [["updateInteractionHydrationReady", 17]], null],
    ["interactionHydrationReady", { token: "soon" }, [["updateInteractionHydrationReady", 0]], null],
    [
      "visualFocusStateUpdate",
      { active: 1, vstInstanceId: "v1", editorRuntimeId: "", focusRevision: "3", activeEditorRuntimeId: "rt-2" },
      [["updateVisualFocusState", true, "v1", undefined, "rt-2"]],
      "__vornelEqPendingVisualFocusState",
    ],
    [
      "visualFocusStateUpdate",
      { active: false, vstInstanceId: "v1", editorRuntimeId: "rt-1", focusRevision: 4, activeEditorRuntimeId: "rt-2" },
      [["updateVisualFocusState", false, "rt-1", 4, "rt-2"]],
      "__vornelEqPendingVisualFocusState",
    ],
    ["visualSleepDeadlineUpdate", { vstInstanceId: "v1" }, [["updateVisualSleepDeadline", "v1"]], "__vornelEqPendingVisualSleepDeadline"],
    ["editorPointerPresenceUpdate", { inside: true }, [["updateEditorPointerPresence", true]], "__vornelEqPendingEditorPointerPresence"],
    ["meterUpdate", { peakL: 0.5, peakR: 0.25, rmsL: 0.1, rmsR: 0.05 }, [["updateMeterValues", 0.5, 0.25, 0.1, 0.05]], null],
    ["engineStatsUpdate", { cpu: 0.2 }, [["updateEngineStats", { cpu: 0.2 }]], null],
    [
      "selectedPeerSpectrumUpdate",
      { instanceId: "peer_1", bins: bytesBase64([255, 0]), sequence: 4, requestToken: 2 },
      [["updateSelectedPeerSpectrum", "peer_1", [1, 0], undefined, undefined, undefined, 4, 2]],
      "__vornelEqPendingSelectedPeerSpectrum",
    ],
  ])("%s %j calls the hook", async (event, payload, expected, pendingGlobal) => {
    await withBridge({ before: [recordAll] }, async (session) => {
      await session.raise(event, payload);
      expect(await calls(session)).toEqual(expected);
      if (pendingGlobal) expect(await global(session, pendingGlobal)).toBeNull();
    });
  });

  it("stores local instances without a list as pending but does not call the hook", async () => {
    await withBridge({ before: [recordAll] }, async (session) => {
      await session.raise("updateLocalInstances", { activeInstanceIdx: 3 });
      expect(await calls(session)).toEqual([]);
      expect(await global(session, "__vornelEqPendingLocalInstances")).toEqual({ activeInstanceIdx: 3 });
    });
  });

  it("announces MIDI learn state as a DOM event and mirrors the scheduling flag", async () => {
    await withBridge({}, async (session) => {
      await session.raise("midiLearnStateUpdate", { active: true, result: "listening" });
      await session.raise("midiLearnStateUpdate", null);
      expect(await domEvents(session)).toEqual([
        ["vornelEqMidiLearnState", { active: true, result: "listening" }],
        ["vornelEqMidiLearnState", {}],
      ]);
      expect(await global(session, "__vornelEqMacInactiveSchedulingDisabled")).toBe(false);
      await session.raise("macWebViewSchedulingUpdate", { inactiveSchedulingDisabled: true });
      expect(await global(session, "__vornelEqMacInactiveSchedulingDisabled")).toBe(true);
    });
  });

  it("turns an exception in a page hook into a crash report named after the event", async () => {
    const throwing = `window.updateUIParameter = function (id) { throw new Error('cannot show ' + id); };`;
    await withBridge({ before: [throwing] }, async (session) => {
      await run(session, makeEventScript("parameterUpdate", { paramId: "band4_gain", value: 1 }));
      const [[kind, message, source, line, column, stack]] = await crashReports(session);
      expect([kind, message, source, line, column]).toEqual(["native-event-parameterUpdate", "cannot show band4_gain", "", 0, 0]);
      expect(stack).toMatch(/cannot show band4_gain/);
    });
  });

  it("hands a payload with apostrophes and backslashes to the hook unchanged", async () => {
    await withBridge({ before: [recordAll] }, async (session) => {
      const text = `it's a \\ path\\'s "end"\n`;
      await run(session, makeEventScript("trackInfoUpdate", { name: text, color: "'" }));
      expect(await calls(session)).toEqual([["updateLocalTrackInfo", text, "'"]]);
      expect(await crashReports(session)).toEqual([]);
    });
  });
});

describe("realtime ticks", () => {
  const tickHooks = `window.__record('updateMeterValues'); window.__record('updateSpectrumData');`;
  const tickState = (session: PageSession) =>
    run(
      session,
      `({ last: window.__vornelEqLastRealtimeTickSequence, gaps: window.__vornelEqRealtimeTickSequenceGaps,
          visual: window.__vornelEqNativeVisualTickSequence, suppressed: window.__vornelEqRealtimeTicksSuppressedWhileSuspended })`,
    );

  it.each([
    ["an older sequence is dropped", [9, 7], { last: 9, gaps: 0, visual: 9, suppressed: 0 }, 1],
    ["a repeated sequence is dropped", [9, 9], { last: 9, gaps: 0, visual: 9, suppressed: 0 }, 1],
    ["a jump counts the missing ticks", [9, 12], { last: 12, gaps: 2, visual: 12, suppressed: 0 }, 2],
    ["consecutive ticks leave no gap", [1, 2, 3], { last: 3, gaps: 0, visual: 3, suppressed: 0 }, 3],
    ["a tick without a sequence is never dropped", [9, 0], { last: 9, gaps: 0, visual: 0, suppressed: 0 }, 2],
  ])("%s", async (_case, sequences, expected, delivered) => {
    await withBridge({ before: [tickHooks] }, async (session) => {
      for (const sequence of sequences) {
        await session.raise("tickUpdate", sequence === 0 ? { meter: { peakL: 0.1 } } : { sequence, meter: { peakL: 0.1 } });
      }
      expect(await tickState(session)).toEqual(expected);
      expect((await calls(session)).filter(([hook]) => hook === "updateMeterValues")).toHaveLength(delivered);
      expect(await domEvents(session)).toEqual(
        expect.arrayContaining([["vorneleq-native-visual-tick", expected.visual, true]]),
      );
      expect((await domEvents(session)).length).toBe(delivered);
    });
  });

  it("counts ticks while the page's rendering sleeps and shows none of them", async () => {
    await withBridge({ before: [tickHooks] }, async (session) => {
      await run(session, `window.__vornelEqVisualRenderingSuspended = true`);
      await session.raise("tickUpdate", { sequence: 1, meter: { peakL: 1 }, spectrum: { bins: bytesBase64([255]) } });
      await session.raise("tickUpdate", { sequence: 2, meter: { peakL: 1 } });
      expect(await tickState(session)).toEqual({ last: 2, gaps: 0, visual: 0, suppressed: 2 });
      expect(await global(session, "__vornelEqLastRealtimeTickAtMs")).toBeGreaterThan(0);
      expect(await calls(session)).toEqual([]);
      expect(await domEvents(session)).toEqual([]);
      expect(await session.sent()).toEqual([]);
    });
  });

  it("decodes meters and spectra, counts the bins and acknowledges the first spectrum once", async () => {
    await withBridge({ before: [tickHooks] }, async (session) => {
      await session.raise("tickUpdate", { sequence: 1, meter: { peakL: 0.5, peakR: 0.4, rmsL: 0.3, rmsR: 0.2 } });
      expect(await session.sent()).toEqual([]);
      const spectrum = { bins: bytesBase64([0, 51, 255]), pre: bytesBase64([102]), routedPre: bytesBase64([255, 255]), routedPreRoute: 3 };
      await session.raise("tickUpdate", { sequence: 2, meter: { peakL: 0.75 }, spectrum });
      await session.raise("tickUpdate", { sequence: 3, spectrum });
      const recorded = (await calls(session)).map((call) => call.map((v) => (Array.isArray(v) ? v.map((f) => Math.round(f * 1e6) / 1e6) : v)));
      expect(recorded).toEqual([
        ["updateMeterValues", 0.5, 0.4, 0.3, 0.2],
        ["updateMeterValues", 0.75, undefined, undefined, undefined],
        ["updateSpectrumData", [0, 0.2, 1], [0.4], undefined, [1, 1], 3],
        ["updateSpectrumData", [0, 0.2, 1], [0.4], undefined, [1, 1], 3],
      ]);
      expect(await global(session, "__vornelEqRealtimeSpectrumBins")).toBe(3);
      expect(await global(session, "__vornelEqRealtimeMeterDelivered")).toBe(true);
      expect(await session.sent()).toEqual([fired("acknowledgeRealtimeUiUpdate", [0.75, 3])]);
    });
  });

  it("keeps delivering the other parts when one part's hook throws", async () => {
    const hooks = `window.updateMeterValues = function () { throw new Error('meter hook broke'); };
                   window.__record('updateSpectrumData'); window.__record('updateEngineStats');`;
    await withBridge({ before: [hooks] }, async (session) => {
      await session.raise("tickUpdate", { sequence: 1, meter: { peakL: 1 }, spectrum: { bins: bytesBase64([255]) }, engineStats: { load: 1 } });
      expect((await calls(session)).map(([hook]) => hook)).toEqual(["updateSpectrumData", "updateEngineStats"]);
      const reports = await crashReports(session);
      expect(reports.map(([kind, message]) => [kind, message])).toEqual([["tick-meter", "meter hook broke"]]);
      expect(await global(session, "__vornelEqNativeVisualTickSequence")).toBe(1);
    });
  });

  describe("dynamic telemetry", () => {
    const gains = [-1.5, 0, -6.25];
    const telemetryHook = `window.__record('updateDynamicTelemetry');`;
    const selectPeer = `window.VSTBridge.setSelectedPeerSpectrumTarget('remote_peer_1')`; // token 1

    it.each([
      ["the local instance", "", { sourceId: INSTANCE_ID }, true],
      ["an unnamed source", "", {}, true],
      ["another instance while none is selected", "", { sourceId: "peer_1" }, false],
      ["the selected peer with its token", selectPeer, { sourceId: "peer_1", requestToken: 1 }, true],
      ["the selected peer with an old token", selectPeer, { sourceId: "peer_1", requestToken: 0 }, false],
      ["the local instance while a peer is selected", selectPeer, { sourceId: INSTANCE_ID, requestToken: 1 }, false],
    ])("from %s", async (_case, setup, frame, accepted) => {
      await withBridge({ before: [telemetryHook] }, async (session) => {
        if (setup) await run(session, setup);
        await session.raise("tickUpdate", { sequence: 1, dynamic: { gains: f32Base64(gains), ...frame } });
        const received = await calls(session);
        if (!accepted) {
          expect(received).toEqual([]);
          return;
        }
        expect(received).toEqual([
          ["updateDynamicTelemetry", gains, null, null, null, { sourceId: (frame as W).sourceId, requestToken: (frame as W).requestToken, sequence: undefined }],
        ]);
      });
    });

    it("accepts only newer telemetry sequences, or none, and decodes every array", async () => {
      await withBridge({ before: [telemetryHook] }, async (session) => {
        const dynamic = (sequence: number) => ({
          sequence,
          gains: f32Base64(gains),
          detectorDb: f32Base64([-20]),
          overDb: f32Base64([2.5]),
          effectiveThresholdDb: f32Base64([-18]),
        });
        for (const [tick, sequence] of [[1, 5], [2, 5], [3, 4], [4, 0], [5, 6]]) {
          await session.raise("tickUpdate", { sequence: tick, dynamic: dynamic(sequence) });
        }
        const received = await calls(session);
        expect(received.map((call) => (call[5] as W).sequence)).toEqual([5, 0, 6]);
        expect(received[0].slice(0, 5)).toEqual(["updateDynamicTelemetry", gains, [-20], [2.5], [-18]]);
        expect(await global(session, "__vornelEqLastDynamicTelemetrySequence")).toBe(6);
      });
    });

    it.each([
      ["all gains at once", `window.__record('updateDynamicGainReductions');`, [["updateDynamicGainReductions", gains]]],
      [
        "one band at a time",
        `window.__record('updateDynamicGainReduction');`,
        gains.map((gain, i) => ["updateDynamicGainReduction", i + 1, gain]),
      ],
    ])("falls back to %s when the telemetry hook is missing", async (_case, hook, expected) => {
      await withBridge({ before: [hook] }, async (session) => {
        await session.raise("tickUpdate", { sequence: 1, dynamic: { gains: f32Base64(gains) } });
        await session.raise("dynamicGainUpdate", { gains: f32Base64(gains) });
        expect(await calls(session)).toEqual([...expected, ...expected]);
      });
    });
  });
});
