import { describe, expect, it } from "vitest";
import { EqFrameScheduler, type FrameResult } from "./eqScheduler";

/** A host with a hand-driven clock and animation-frame queue. */
function rig(options: { mac?: boolean; disabled?: boolean } = {}) {
  const state = { now: 0, suspended: false, frames: new Map<number, () => void>(), next: 1, draws: [] as number[], result: { again: false, interval: 24 } as FrameResult | null };
  const scheduler = new EqFrameScheduler(
    {
      now: () => state.now,
      requestFrame: (cb) => {
        state.frames.set(state.next, cb);
        return state.next++;
      },
      cancelFrame: (h) => void state.frames.delete(h),
      suspended: () => state.suspended,
      nativeTicks: () => options.mac ?? false,
      throttledDrawsDisabled: () => options.disabled ?? false,
    },
    () => {
      state.draws.push(state.now);
      return state.result;
    },
  );
  /** Runs the animation frames that are queued at time t. */
  const frameAt = (t: number) => {
    state.now = t;
    const queued = [...state.frames.values()];
    state.frames.clear();
    queued.forEach((cb) => cb());
  };
  return { state, scheduler, frameAt };
}

describe("drawing on demand", () => {
  it("a wake asks for one frame, however often it comes", () => {
    const { state, scheduler } = rig();
    scheduler.wake();
    scheduler.wake();
    expect(state.frames.size).toBe(1);
  });

  it("draws once and stops when nothing moves", () => {
    const { state, scheduler, frameAt } = rig();
    scheduler.wake();
    frameAt(5);
    expect(state.draws).toEqual([5]);
    expect(state.frames.size).toBe(0);
  });

  it("keeps its loop while the draw says something still moves", () => {
    const { state, scheduler, frameAt } = rig();
    state.result = { again: true, interval: 16 };
    scheduler.wake();
    frameAt(0);
    frameAt(16);
    state.result = { again: false, interval: 24 };
    frameAt(32);
    frameAt(48);
    expect(state.draws).toEqual([0, 16, 32]);
  });

  it.each([
    // Drawn at 0 with a 24 ms pace: due at 24; a frame more than 2 ms early waits.
    [21.9, [0]],
    [22, [0, 22]],
    [30, [0, 30]],
  ])("after a wake, a frame at %s ms draws %j", (t, draws) => {
    const { state, scheduler, frameAt } = rig();
    scheduler.wake();
    frameAt(0);
    scheduler.wake();
    frameAt(t);
    expect(state.draws).toEqual(draws);
    // An early frame has asked for the next one instead.
    expect(state.frames.size).toBe(draws.length === 1 ? 1 : 0);
  });

  it.each([
    ["handle drag", 16, 13.9, 14],
    ["range drag", 32, 29.9, 30],
  ])("paces a %s at %s ms", (_case, interval, early, onTime) => {
    const { state, scheduler, frameAt } = rig();
    state.result = { again: true, interval };
    scheduler.wake();
    frameAt(0);
    frameAt(early);
    frameAt(onTime);
    expect(state.draws).toEqual([0, onTime]);
  });

  it("does not draw, nor keep asking, while rendering is suspended", () => {
    const { state, scheduler, frameAt } = rig();
    state.suspended = true;
    scheduler.wake();
    expect(state.frames.size).toBe(0);
    state.suspended = false;
    scheduler.wake();
    state.suspended = true;
    frameAt(10);
    expect(state.draws).toEqual([]);
    expect(state.frames.size).toBe(0);
  });

  it("stops its loop when there is nothing to draw on", () => {
    const { state, scheduler, frameAt } = rig();
    state.result = null;
    scheduler.wake();
    frameAt(0);
    expect(state.frames.size).toBe(0);
  });
});

describe("immediate draws for drags", () => {
  it("draws at once, replacing a pending frame", () => {
    const { state, scheduler } = rig();
    scheduler.wake();
    state.now = 3;
    scheduler.drawNow();
    expect(state.draws).toEqual([3]);
    expect(state.frames.size).toBe(0);
  });

  it("on macOS only asks for a frame", () => {
    const { state, scheduler } = rig({ mac: true });
    scheduler.drawNow();
    expect(state.draws).toEqual([]);
    expect(state.frames.size).toBe(1);
  });
});

describe("the native visual tick", () => {
  it("is ignored where the native tick does not drive drawing", () => {
    const { state, scheduler } = rig({ mac: false });
    scheduler.nativeTick();
    expect(state.frames.size).toBe(0);
  });

  it.each([
    // The last animation frame ran at 0; a tick at t with a frame pending:
    ["frames still flowing", 19, false, []],
    ["frames throttled", 20, false, [20]],
    ["frames throttled, forced draws disabled", 40, true, []],
  ])("with a frame pending and %s", (_case, t, disabled, draws) => {
    const { state, scheduler, frameAt } = rig({ mac: true, disabled });
    scheduler.wake();
    frameAt(0);
    scheduler.wake();
    state.now = t;
    scheduler.nativeTick();
    expect(state.draws.slice(1)).toEqual(draws);
    expect(state.frames.size).toBe(draws.length === 0 ? 1 : 0);
  });

  it("asks for a frame when none is pending", () => {
    const { state, scheduler } = rig({ mac: true });
    scheduler.nativeTick();
    expect(state.frames.size).toBe(1);
    expect(state.draws).toEqual([]);
  });
});
