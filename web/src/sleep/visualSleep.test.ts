import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { VisualSleep, type VisualSleepDeps } from "./visualSleep";
import type { ActiveEditorRecord } from "./activeEditor";

const T0 = 1_700_000_000_000;
const ME = "rt_me";
const OTHER = "rt_other";

interface Options {
  mac?: boolean;
  passive?: () => unknown;
  /** Cleared timers still fire, as a callback already queued would. */
  lateTimers?: boolean;
}

function setup(options: Options = {}) {
  const log = {
    reports: [] as [boolean, boolean][],
    posts: [] as ActiveEditorRecord[],
    requests: [] as string[],
    claims: 0,
    peerRefreshes: 0,
    sleepEvents: 0,
    abandoned: 0,
    suspended: [] as boolean[],
  };
  const env = { hydration: { pending: false, startedAt: -Infinity }, peerCurrent: false };
  const deps: VisualSleepDeps = {
    now: () => Date.now(),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => {
      if (!options.lateTimers) clearTimeout(handle as ReturnType<typeof setTimeout>);
    },
    isMac: options.mac ?? false,
    editorId: () => ME,
    post: (record) => log.posts.push(record),
    report: (suspended, deep) => log.reports.push([suspended, deep]),
    claim: () => log.claims++,
    passiveClaim: () => options.passive,
    requestFullState: (reason) => log.requests.push(reason),
    refreshCurrentPeer: () => {
      if (env.peerCurrent) log.peerRefreshes++;
      return env.peerCurrent;
    },
    hydration: () => env.hydration,
    abandonHydration: () => log.abandoned++,
    dispatchSleep: () => log.sleepEvents++,
    renderingSuspended: (suspended) => log.suspended.push(suspended),
    changed: () => undefined,
  };
  const rules = new VisualSleep(deps);
  return { rules, log, env };
}

const advance = (ms: number) => vi.advanceTimersByTime(ms);
const peerRecord = (editorId = OTHER, at = Date.now()) => ({ type: "active-editor", editorId, at });

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("pointer leaving and entering the editor", () => {
  it("sleeps 6 s after the pointer leaves, tells the native side, and wakes at once on entry with a state request", () => {
    const { rules, log } = setup();
    rules.pointerEnter();
    expect(log.reports).toEqual([[false, false]]);
    rules.pointerLeave(false);
    expect(rules.timer).toMatchObject({ cause: "pointer-leave", deadline: T0 + 6000 });
    expect(rules.isVisualOwner()).toBe(false);
    advance(5999);
    expect(rules.sleeping).toBe(false);
    advance(1);
    expect(rules).toMatchObject({ sleeping: true, realtimeOwner: false, timer: null });
    expect(log.sleepEvents).toBe(1);
    expect(log.reports).toEqual([[false, false], [true, true]]);
    expect(log.suspended).toEqual([true]);

    log.requests.length = 0;
    rules.pointerEnter();
    expect(rules).toMatchObject({ sleeping: false, realtimeOwner: true, activeEditor: true });
    expect(log.requests).toEqual(["pointer-enter"]);
    expect(log.claims).toBe(2);
    expect(log.reports.at(-1)).toEqual([false, false]);
    expect(log.suspended).toEqual([true, false]);
    expect(log.posts.map((p) => p.editorId)).toEqual([ME, ME]);
  });

  it("re-activates the current peer instead of asking for the local state", () => {
    const { rules, log, env } = setup();
    env.peerCurrent = true;
    rules.pointerEnter();
    expect(log.peerRefreshes).toBe(1);
    expect(log.requests).toEqual([]);
  });

  it("asks for nothing when the pointer enters the awake active editor again", () => {
    const { rules, log } = setup();
    rules.pointerEnter();
    rules.pointerEnter();
    expect(log.claims).toBe(1);
    expect(log.requests).toEqual(["pointer-enter"]);
    expect(log.posts).toHaveLength(1);
  });

  it("on macOS neither claims on entry nor arms on leave: the window's focus decides there", () => {
    const { rules, log } = setup({ mac: true });
    rules.pointerEnter();
    rules.pointerLeave(false);
    advance(20_000);
    expect(log).toMatchObject({ claims: 0, requests: [], reports: [], sleepEvents: 0 });
    expect(rules.isVisualOwner()).toBe(true);
  });

  it.each([
    ["released outside", false, "pointer-leave-after-drag", true],
    ["released after coming back", true, undefined, false],
  ])("a drag that leaves the editor arms nothing until the button is %s", (_, backInside, cause, sleeps) => {
    const { rules } = setup();
    rules.pointerEnter();
    rules.pointerLeave(true);
    advance(10_000);
    expect(rules.timer).toBeNull();
    if (backInside) rules.pointerEnter();
    rules.pointerRelease();
    expect(rules.timer?.cause).toBe(cause);
    advance(6000);
    expect(rules.sleeping).toBe(sleeps);
    // The drag is over: a later release means nothing.
    rules.pointerRelease();
    expect(rules.timer).toBeNull();
  });
});

describe("sleep timer", () => {
  it("keeps a pending timer of the same activation when a later deadline is asked for", () => {
    const { rules } = setup();
    rules.pointerEnter();
    rules.pointerLeave(false);
    advance(2000);
    rules.windowBlur();
    expect(rules.timer).toMatchObject({ cause: "pointer-leave", deadline: T0 + 6000 });
    advance(4000);
    expect(rules.sleeping).toBe(true);
  });

  it.each([
    ["cleared", false],
    ["already queued when the wake came", true],
  ])("a timer armed before a wake never puts the page to sleep afterwards (%s)", (_, lateTimers) => {
    const { rules, log } = setup({ lateTimers });
    rules.pointerEnter();
    rules.pointerLeave(false);
    advance(3000);
    rules.pointerEnter();
    expect(rules.epoch).toBe(1);
    advance(10_000);
    expect(rules.sleeping).toBe(false);
    expect(log.sleepEvents).toBe(0);
  });

  it("abandons a pending click hydration when it arms", () => {
    const { rules, log } = setup();
    rules.pointerEnter();
    rules.pointerLeave(false);
    expect(log.abandoned).toBe(1);
  });

  it("a window blur arms the platform's delay: 6 s, 8 s on macOS", () => {
    for (const [mac, delay] of [
      [false, 6000],
      [true, 8000],
    ] as const) {
      vi.setSystemTime(T0);
      const { rules, log } = setup({ mac });
      advance(1000);
      rules.windowBlur();
      expect(rules.timer).toMatchObject({ cause: "window-blur", deadline: T0 + 1000 + delay });
      // macOS rests its native side at once; elsewhere the page waits for its own timer.
      expect(log.reports).toEqual(mac ? [[true, false]] : []);
      advance(delay);
      expect(rules.sleeping).toBe(true);
      expect(log.reports.at(-1)).toEqual([true, true]);
    }
  });
});

describe("other editor pages", () => {
  it("arms 'peer-owner' when another editor becomes active, sleeps after the delay, and wakes on its own record", () => {
    const { rules, log } = setup();
    rules.pointerEnter();
    // Another editor's record, a millisecond after this one's own.
    rules.message(peerRecord(OTHER, T0 + 1));
    expect(rules).toMatchObject({ activeEditor: false, timer: { cause: "peer-owner", deadline: T0 + 6000 } });
    advance(6000);
    expect(rules.sleeping).toBe(true);
    expect(log.reports.at(-1)).toEqual([true, true]);

    advance(10);
    rules.message(peerRecord(ME));
    expect(rules).toMatchObject({ sleeping: false, activeEditor: true });
    expect(log.requests.at(-1)).toBe("active-editor-broadcast");
  });

  it.each([
    ["no hydration", false, -Infinity, true],
    ["a hydration pending", true, -Infinity, false],
    ["a hydration begun 349 ms ago", false, -349, false],
    ["a hydration begun 350 ms ago", false, -350, true],
  ])("its own record with %s asks for the state: %s", (_, pending, startedAgo, asks) => {
    const { rules, log, env } = setup();
    env.hydration = { pending, startedAt: Date.now() + startedAgo };
    rules.message(peerRecord(ME));
    expect(log.requests.includes("active-editor-broadcast")).toBe(asks);
  });

  it("ignores records that are malformed, stale or not newer than the last", () => {
    const { rules } = setup();
    rules.message(peerRecord(OTHER, T0 - 10));
    rules.pointerEnter();
    const last = rules.lastRecord!.at;
    for (const bad of [null, "active-editor", { ...peerRecord(), type: "visual" }, { ...peerRecord(), editorId: "" }, peerRecord(OTHER, last)]) rules.message(bad);
    expect(rules.timer).toBeNull();
  });

  it("forms records whose times never repeat", () => {
    const { rules, log } = setup();
    rules.message(peerRecord(OTHER, T0 + 5));
    rules.pointerEnter();
    rules.message(peerRecord(OTHER, T0 + 7));
    rules.pointerEnter();
    expect(log.posts.map((p) => p.at)).toEqual([T0 + 6, T0 + 8]);
    expect(log.posts[0]).toEqual({ type: "active-editor", editorId: ME, at: T0 + 6 });
  });
});

describe("native reports", () => {
  type Report = [active: boolean, editorId: unknown, revision: unknown];
  it.each<[string, Report[], boolean]>([
    ["an inactive report arms 'native-owner'", [[false, ME, 3]], true],
    ["an older revision changes nothing", [[true, ME, 5], [false, ME, 4]], false],
    ["the same revision cannot turn an active report inactive", [[true, ME, 5], [false, ME, 5]], false],
    ["a newer revision can", [[true, ME, 5], [false, ME, 6]], true],
    ["the same revision may turn inactive into active", [[false, ME, 7], [true, ME, 7]], false],
    ["a report without a revision always counts", [[true, ME, 5], [false, ME, undefined]], true],
    ["a report about another editor is ignored", [[false, OTHER, 9]], false],
    ["a report naming no editor is this one's", [[false, "", 2]], true],
  ])("%s", (_, reports, armed) => {
    const { rules } = setup();
    for (const [active, id, revision] of reports) rules.nativeFocus(active, id, revision);
    expect(rules.timer?.cause ?? null).toBe(armed ? "native-owner" : null);
  });

  it("on macOS an inactive report rests the native side at once", () => {
    const { rules, log } = setup({ mac: true });
    rules.nativeFocus(false, ME, 1);
    expect(log.reports).toEqual([[true, false]]);
    expect(rules.timer?.deadline).toBe(T0 + 8000);
  });

  it("an active report wakes the page and asks for the state only when it was not already fully active", () => {
    const { rules, log } = setup();
    rules.nativeFocus(false, ME, 1);
    advance(6000);
    expect(rules.sleeping).toBe(true);
    rules.nativeFocus(true, ME, 2);
    expect(rules).toMatchObject({ sleeping: false, activeEditor: true, nativeKnown: true });
    expect(log.requests).toEqual(["native-visual-focus"]);
    expect(log.reports.at(-1)).toEqual([false, false]);
    rules.nativeFocus(true, ME, 2);
    expect(log.requests).toEqual(["native-visual-focus"]);
    // Noted as the last record, not told to the other pages: the native side tells its own.
    expect(rules.lastRecord).toMatchObject({ editorId: ME });
    expect(log.posts).toEqual([]);
  });

  it.each([
    ["another editor's id", OTHER, false],
    ["this editor's id", ME, true],
    ["no id", undefined, true],
  ])("a sleep deadline with %s", (_, id, sleeps) => {
    const { rules, log } = setup();
    rules.pointerEnter();
    const abandonedBefore = log.abandoned;
    rules.nativeSleepDeadline(id);
    expect(rules.sleeping).toBe(sleeps);
    expect(log.sleepEvents).toBe(sleeps ? 1 : 0);
    expect(log.reports.at(-1)).toEqual(sleeps ? [true, true] : [false, false]);
    expect(log.abandoned - abandonedBefore).toBe(sleeps ? 1 : 0);
  });

  it("tells the native side of a deep sleep once, however the page's other flags move meanwhile", () => {
    const { rules, log } = setup();
    rules.pointerEnter();
    rules.nativeSleepDeadline(ME);
    rules.message(peerRecord());
    rules.nativeFocus(false, ME, 4);
    expect(log.reports.filter(([s, d]) => s && d)).toHaveLength(1);
  });
});

describe("window focus", () => {
  it("without a passive claim, claims and becomes the active editor only while awake", () => {
    const { rules, log } = setup();
    rules.windowFocus();
    expect(rules).toMatchObject({ windowFocused: true, activeEditor: true });
    expect(log).toMatchObject({ claims: 1, requests: ["window-focus"] });
    expect(log.posts).toHaveLength(1);
    // Already the awake active editor: the other pages have heard of it.
    rules.windowFocus();
    expect(log).toMatchObject({ claims: 2, requests: ["window-focus", "window-focus"] });
    expect(log.posts).toHaveLength(1);
    rules.nativeSleepDeadline(ME);
    rules.windowFocus();
    expect(rules.sleeping).toBe(true);
    expect(log.claims).toBe(2);
  });

  it("counts passive claims: one in flight, skipped, accepted, rejected, stale after a blur, errors", async () => {
    const answers: ((owned: unknown) => void)[] = [];
    const failures: ((error: unknown) => void)[] = [];
    const passive = () => new Promise((resolve, reject) => (answers.push(resolve), failures.push(reject)));
    const { rules, log } = setup({ passive });
    const settle = async () => {
      for (let i = 0; i < 4; i++) await Promise.resolve();
    };

    rules.windowFocus();
    rules.windowFocus();
    expect(rules.passive).toMatchObject({ requested: 1, skipped: 1, inFlight: true });
    answers[0](true);
    await settle();
    expect(rules.passive).toMatchObject({ accepted: 1, inFlight: false });
    expect(rules).toMatchObject({ windowFocused: true, activeEditor: true });
    expect(log.requests).toEqual(["window-focus"]);
    expect(log.claims).toBe(0);

    rules.windowFocus();
    answers[1](false);
    await settle();
    expect(rules.passive.rejected).toBe(1);
    expect(rules.windowFocused).toBe(false);

    rules.windowFocus();
    rules.windowBlur();
    answers[2](true);
    await settle();
    expect(rules.passive).toMatchObject({ stale: 1, accepted: 1 });
    expect(rules.windowFocused).toBe(false);

    rules.windowFocus();
    failures[3](new Error("native side gone"));
    await settle();
    expect(rules.passive).toMatchObject({ requested: 4, accepted: 1, rejected: 1, skipped: 1, stale: 1, errors: 1, inFlight: false });
  });
});

describe("welcome screen and walkthrough", () => {
  it("keep the page awake and the native side told so, and suspend rendering while open", () => {
    const { rules, log } = setup();
    rules.setOverlayOpen("welcome", true);
    expect(log.reports).toEqual([[false, false]]);
    expect(log.suspended).toEqual([true]);

    rules.windowBlur();
    rules.message(peerRecord());
    rules.nativeFocus(false, ME, 1);
    rules.nativeSleepDeadline(ME);
    rules.pointerLeave(false);
    advance(20_000);
    expect(rules).toMatchObject({ sleeping: false, timer: null, realtimeOwner: true });
    expect(log.sleepEvents).toBe(0);
    expect(log.reports.every(([s, d]) => !s && !d)).toBe(true);

    // Closed, the native side's word that another editor owns the visuals takes effect.
    rules.setOverlayOpen("welcome", false);
    expect(log.suspended).toEqual([true, false]);
    expect(rules.timer?.cause).toBe("native-owner");
  });

  it("wake a sleeping page when one opens", () => {
    const { rules, log } = setup();
    rules.nativeSleepDeadline(ME);
    rules.setOverlayOpen("walkthrough", true);
    expect(rules.sleeping).toBe(false);
    expect(log.reports).toEqual([
      [true, true],
      [false, false],
    ]);
    // Still suspended: the overlay itself keeps the graph still.
    expect(log.suspended).toEqual([true]);
    rules.setOverlayOpen("walkthrough", false);
    expect(log.suspended).toEqual([true, false]);
  });
});
