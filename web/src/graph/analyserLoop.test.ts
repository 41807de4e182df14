import { describe, expect, it } from "vitest";
import { AnalyserLoop, type AnalyserHealth, type AnalyserSettings } from "./analyserLoop";
import { binTimeConstants } from "./analyserSmoothing";
import { nativeTickAction, isMacPlatform } from "./nativeTick";
import type { SpectrumFrame } from "./spectrum";

const FRAME = 1000 / 60;

interface Drawn {
  at: number;
  live: number[];
  ghost: number[];
  routedGhost: string | null;
}

function frameOf(live: number, extra: Partial<SpectrumFrame> = {}): SpectrumFrame {
  return {
    live: new Float32Array(128).fill(live),
    pre: null,
    remote: null,
    routedPre: null,
    route: 0,
    fresh: { live: true, pre: false, remote: false, routedPre: false },
    cached: false,
    ...extra,
  };
}

/** A loop on a hand-driven clock and frame queue. */
function rig(options: { draw?: (d: Drawn) => boolean; platform?: { mac: boolean; tickAvailable: boolean; inactiveSchedulingDisabled: boolean } } = {}) {
  let t = 1000;
  let nextId = 1;
  const queued = new Map<number, () => void>();
  const timers = new Map<number, { at: number; cb: () => void }>();
  const drawn: Drawn[] = [];
  const health: AnalyserHealth[] = [];
  const state = { settings: { mode: "smooth", routedGhost: null, followsBridge: true } as AnalyserSettings, suspended: false };
  const loop = new AnalyserLoop({
    now: () => t,
    requestFrame: (cb) => {
      queued.set(nextId, cb);
      return nextId++;
    },
    cancelFrame: (id) => void queued.delete(id),
    setTimer: (cb, ms) => {
      timers.set(nextId, { at: t + ms, cb });
      return nextId++;
    },
    clearTimer: (id) => void timers.delete(id),
    draw: (p) => {
      const d = { at: t, live: [...p.live], ghost: [...p.ghost], routedGhost: p.routedGhost };
      if (options.draw) return options.draw(d);
      drawn.push(d);
      return true;
    },
    settings: () => state.settings,
    suspended: () => state.suspended,
    invalidFrames: () => ({ live: 2, pre: 0, remote: 0, routedPre: 0 }),
    publishHealth: (h) => void health.push(h),
    nativeTick: options.platform ? () => options.platform! : undefined,
  });
  return {
    loop,
    drawn,
    health,
    state,
    pending: () => queued.size,
    timers: () => timers.size,
    advance: (ms: number) => void (t += ms),
    /** Lets `ms` pass, then runs the timers that came due and the waiting animation frames. */
    frame(ms = FRAME) {
      t += ms;
      for (const [id, timer] of [...timers]) {
        if (timer.at > t) continue;
        timers.delete(id);
        timer.cb();
      }
      const callbacks = [...queued.values()];
      queued.clear();
      callbacks.forEach((cb) => cb());
    },
    runUntilIdle(limit = 2000) {
      let n = 0;
      while ((queued.size > 0 || timers.size > 0) && n++ < limit) this.frame();
      return n;
    },
  };
}

describe("payloads and frames", () => {
  it("stores a payload without drawing, then eases towards it by 1 - exp(-dt / attack)", () => {
    const r = rig();
    r.loop.receive(frameOf(0.6));
    expect(r.drawn).toHaveLength(0);
    r.frame();
    r.frame();
    expect(r.drawn).toHaveLength(2);
    // The first frame of a run counts one frame interval; the second the real gap.
    for (const bin of [0, 60, 127]) {
      const { attack } = binTimeConstants("smooth", "live", bin);
      const first = 0.6 * (1 - Math.exp(-FRAME / attack));
      expect(r.drawn[0].live[bin]).toBeCloseTo(first, 5);
      expect(r.drawn[1].live[bin]).toBeCloseTo(first + (0.6 - first) * (1 - Math.exp(-FRAME / attack)), 5);
    }
  });

  it.each([
    ["2.67 ms early waits", 14, false],
    ["exactly 2 ms early draws", FRAME - 2, true],
    ["1.67 ms early draws", 15, true],
    ["late draws", 30, true],
  ])("a frame callback %s", (_case, after, draws) => {
    const r = rig();
    r.loop.receive(frameOf(0.8));
    r.frame();
    r.frame(after);
    expect(r.drawn).toHaveLength(draws ? 2 : 1);
    expect(r.pending()).toBe(1);
  });

  it("stops once the shown trace is within 0.0008 of its target, and the next payload restarts it", () => {
    const r = rig();
    r.loop.receive(frameOf(0.5));
    let frames = 0;
    while (r.pending() > 0 && frames < 200) {
      r.frame();
      frames++;
      if (frames % 6 === 0) r.loop.receive(frameOf(0.5));
    }
    expect(r.loop.isRunning).toBe(false);
    const last = r.drawn[r.drawn.length - 1];
    // The largest attack is 18 / 0.92 ms: 0.5 exp(-n dt / tau) < 0.0008 within about 7 frames of that.
    expect(Math.max(...last.live.map((v) => Math.abs(v - 0.5)))).toBeLessThan(0.0008 * (1 + 1e-6) + 0.5 * (1 - Math.exp(-FRAME / (18 / 0.92))));
    expect(frames).toBeLessThan(20);
    const drawsBefore = r.drawn.length;
    r.frame();
    expect(r.drawn).toHaveLength(drawsBefore);
    r.loop.receive(frameOf(0.7));
    r.frame();
    expect(r.drawn).toHaveLength(drawsBefore + 1);
  });

  it("sinks the targets after 220 ms without payloads, and stops when the trace has gone", () => {
    const r = rig();
    r.loop.receive(frameOf(0.5, { pre: new Float32Array(128).fill(0.3) }));
    for (let k = 0; k < 13; k++) r.frame(); // 216.7 ms after the payload
    expect(r.loop.targets.live[10]).toBeCloseTo(0.5, 6);
    r.frame(); // 233.3 ms
    expect(r.loop.targets.live[10]).toBeCloseTo(0.5 * Math.exp(-FRAME / 300), 6);
    expect(r.loop.targets.pre[10]).toBeCloseTo(0.3 * Math.exp(-FRAME / 300), 6);
    r.runUntilIdle();
    expect(r.loop.isRunning).toBe(false);
    expect(r.timers()).toBe(0);
    expect(r.loop.targets.live.every((v) => v === 0)).toBe(true);
    expect(Math.max(...r.drawn[r.drawn.length - 1].live)).toBeLessThan(0.0008);
    // 0.5 exp(-t/300) reaches the zero level after 300 ln 1000 = 2072 ms of silence.
    expect(r.drawn[r.drawn.length - 1].at - 1000).toBeGreaterThan(2072);
  });

  it("a steady trace that settled before the payloads stopped still sinks once they have", () => {
    const r = rig();
    for (let k = 0; k < 12; k++) {
      r.loop.receive(frameOf(0.5));
      r.frame();
    }
    r.frame();
    expect(r.loop.isRunning).toBe(false);
    const settled = r.drawn.length;
    // Nothing arrives any more: 220 ms after the last payload the loop looks again.
    r.runUntilIdle();
    expect(r.drawn.length).toBeGreaterThan(settled + 100);
    expect(r.loop.targets.live.every((v) => v === 0)).toBe(true);
  });

  it("draws a selected band's routed pre-EQ as the ghost, else the pre-EQ", () => {
    const r = rig();
    r.loop.receive(frameOf(0.4, { pre: new Float32Array(128).fill(0.2), routedPre: new Float32Array(128).fill(0.9) }));
    r.frame();
    expect(r.drawn[0].ghost[50]).toBeLessThan(0.2);
    expect(r.drawn[0].routedGhost).toBeNull();
    r.state.settings = { ...r.state.settings, routedGhost: "Side" };
    r.loop.invalidate();
    r.frame();
    expect(r.drawn[1].routedGhost).toBe("Side");
    expect(r.drawn[1].ghost[50]).toBeGreaterThan(r.drawn[0].ghost[50]);
    const { attack } = binTimeConstants("smooth", "ghost", 50);
    // The routed ghost has followed all along: two ghost steps towards 0.9.
    expect(r.drawn[1].ghost[50]).toBeCloseTo(0.9 * (1 - Math.exp(-(2 * FRAME) / attack)), 4);
  });
});

describe("when the loop must not draw", () => {
  it("stops while rendering is suspended, ignores wakes then, and starts again when woken after", () => {
    const r = rig();
    r.loop.receive(frameOf(0.5));
    r.state.suspended = true;
    r.frame();
    expect(r.drawn).toHaveLength(0);
    expect(r.pending()).toBe(0);
    r.loop.wake();
    expect(r.pending()).toBe(0);
    r.state.suspended = false;
    r.loop.wake();
    r.frame();
    expect(r.drawn).toHaveLength(1);
  });

  it("stays empty for a peer without an analyser: payloads are ignored and one empty picture clears the canvas", () => {
    const r = rig();
    r.loop.receive(frameOf(0.5));
    r.frame();
    r.state.settings = { ...r.state.settings, followsBridge: false };
    r.loop.receive(frameOf(0.9));
    r.loop.invalidate();
    r.frame();
    expect(Math.max(...r.drawn[1].live)).toBe(0);
    r.runUntilIdle();
    expect(r.drawn).toHaveLength(2);
  });

  it("records a drawing exception, stops, and tries again on the next payload", () => {
    let fail = true;
    const pictures: Drawn[] = [];
    const r = rig({
      draw: (d) => {
        if (fail) throw new Error("canvas gone");
        pictures.push(d);
        return true;
      },
    });
    r.loop.receive(frameOf(0.5));
    r.frame();
    expect(r.pending()).toBe(0);
    expect(r.health[r.health.length - 1]).toMatchObject({ lastError: "canvas gone", running: false });
    fail = false;
    r.loop.receive(frameOf(0.5));
    r.frame();
    expect(pictures).toHaveLength(1);
    expect(r.pending()).toBe(1);
  });

  it("stops when the canvas has no 2D context", () => {
    const r = rig({ draw: () => false });
    r.loop.receive(frameOf(0.5));
    r.frame();
    expect(r.pending()).toBe(0);
    expect(r.loop.frames).toBe(0);
  });

  it("after a reset shows nothing and forgets its statistics", () => {
    const r = rig();
    r.loop.receive(frameOf(0.5));
    r.frame();
    r.frame();
    r.loop.reset();
    r.frame();
    expect(Math.max(...r.drawn[r.drawn.length - 1].live)).toBe(0);
    expect(r.loop.health()).toMatchObject({ signalSeen: false, payloadAgeMs: null, frames: 1 });
  });
});

describe("health diagnostics", () => {
  it("are rewritten at most every 250 ms while drawing, and at once when the loop stops", () => {
    const r = rig();
    for (let k = 0; k < 60; k++) {
      r.loop.receive(frameOf(k % 2 ? 0.3 : 0.6));
      r.frame();
    }
    // One second of frames: at 0 and then every 250 ms at most.
    const running = r.health.filter((h) => h.running);
    expect(running.length).toBeGreaterThanOrEqual(4);
    expect(running.length).toBeLessThanOrEqual(5);
    const last = running[running.length - 1];
    expect(last).toMatchObject({ signalSeen: true, invalidFrames: { live: 2 } });
    expect(last.payloadAgeMs).toBeCloseTo(FRAME, 6);
    expect(last.frameIntervalMs).toBeCloseTo(FRAME, 6);
    r.runUntilIdle();
    expect(r.health[r.health.length - 1].running).toBe(false);
  });

  it("report the draw rate over the last whole second", () => {
    const r = rig();
    for (let k = 0; k < 130; k++) {
      r.loop.receive(frameOf(k % 2 ? 0.3 : 0.6));
      r.frame();
    }
    expect(r.loop.health().drawRateHz).toBeCloseTo(60, 0);
  });
});

describe("the native tick", () => {
  it.each([
    ["off macOS", { mac: false }, "none"],
    ["without the tick", { tickAvailable: false }, "none"],
    ["with no frame pending", { framePending: false }, "request-frame"],
    ["with a recent frame pending", { lastFrameCallbackAt: 990 }, "none"],
    ["with frames stalled 20 ms", { lastFrameCallbackAt: 980 }, "draw-now"],
    ["with frames stalled but inactive scheduling off", { lastFrameCallbackAt: 900, inactiveSchedulingDisabled: true }, "none"],
  ])("%s → %s", (_case, change, action) => {
    const base = { mac: true, tickAvailable: true, inactiveSchedulingDisabled: false, framePending: true, lastFrameCallbackAt: 999, now: 1000 };
    expect(nativeTickAction({ ...base, ...change })).toBe(action);
  });

  it("draws at once on macOS when animation frames have stalled", () => {
    const r = rig({ platform: { mac: true, tickAvailable: true, inactiveSchedulingDisabled: false } });
    r.loop.receive(frameOf(0.5));
    r.frame();
    expect(r.drawn).toHaveLength(1);
    r.advance(40);
    r.loop.nativeTick();
    expect(r.drawn).toHaveLength(2);
    expect(r.pending()).toBe(1);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", true],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", false],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", false],
  ])("%s is macOS: %s", (userAgent, mac) => {
    expect(isMacPlatform({ userAgent })).toBe(mac);
  });
});
