// How a control reports one interaction (a drag, a typed value, a run of wheel notches or key
// presses): begun once, any number of values, ended once. The owner maps it to gestures, store
// edits and the history commit.

import { useEffect, useRef } from "preact/hooks";
import { viewportScale } from "../frame/viewport";
import { wheelNotch } from "./numeric";

export interface EditSession {
  begin(): void;
  change(value: number): void;
  end(): void;
}

/** A wheel run has no release; it ends once the wheel has been still this long. */
export const WHEEL_IDLE_MS = 400;

/**
 * For interactions without a natural end (the wheel): `touch` begins the session if needed and
 * (re)arms its end; `finish` ends it at once (blur, unmount).
 */
export function useIdleSession(session: EditSession, idleMs = WHEEL_IDLE_MS): { touch: () => void; finish: () => void } {
  const active = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const latest = useRef(session);
  latest.current = session;
  const finish = () => {
    clearTimeout(timer.current);
    timer.current = undefined;
    if (!active.current) return;
    active.current = false;
    latest.current.end();
  };
  const touch = () => {
    if (!active.current) {
      active.current = true;
      latest.current.begin();
    }
    clearTimeout(timer.current);
    timer.current = setTimeout(finish, idleMs);
  };
  useEffect(() => finish, []);
  return { touch, finish };
}

/** Screen pixels to the design canvas's layout pixels. */
export function toLayoutPixels(screenPixels: number): number {
  const scale = viewportScale();
  return scale > 0 ? screenPixels / scale : screenPixels;
}

export interface SteppedRules {
  /** The control takes no wheel or keys now (disabled, or a text input open). */
  idle: () => boolean;
  /** Another gesture owns the control (a drag): wheel notches are swallowed, keys ignored. */
  busy: () => boolean;
  wheelStep: (from: number, notch: number, fine: boolean) => number;
  keyStep: (from: number, key: string, fine: boolean) => number | null;
  differ: (a: number, b: number) => boolean;
}

/**
 * The wheel and the arrow keys of a stepped control, and a value set in one go (a reset, a
 * typed value). A wheel run is one interaction until the wheel rests; held keys are one until
 * the last is released. Both step from their own last value, as the store's echo of the
 * previous step arrives a render later.
 */
export function useSteppedInput(session: EditSession, value: number, rules: SteppedRules) {
  const latestSession = useRef(session);
  latestSession.current = session;
  const latestValue = useRef(value);
  latestValue.current = value;
  const latestRules = useRef(rules);
  latestRules.current = rules;
  const wheelValue = useRef<number | null>(null);
  const keyValue = useRef<number | null>(null);
  const heldKeys = useRef(new Set<string>());
  const wheel = useIdleSession({
    begin: () => latestSession.current.begin(),
    change: (v) => latestSession.current.change(v),
    end: () => {
      wheelValue.current = null;
      latestSession.current.end();
    },
  });

  const endKeys = () => {
    if (keyValue.current === null) return;
    keyValue.current = null;
    heldKeys.current.clear();
    latestSession.current.end();
  };

  const setOnce = (v: number) => {
    const s = latestSession.current;
    s.begin();
    s.change(v);
    s.end();
  };

  const onWheel = (e: WheelEvent) => {
    const r = latestRules.current;
    if (r.idle()) return;
    e.preventDefault();
    const notch = wheelNotch(e.deltaY);
    if (notch === 0 || r.busy()) return;
    const from = wheelValue.current ?? latestValue.current;
    const next = r.wheelStep(from, notch, e.shiftKey);
    wheel.touch();
    if (!r.differ(from, next)) return;
    wheelValue.current = next;
    latestSession.current.change(next);
  };

  /** True when the key was a step and is used. */
  const onKeyDown = (e: KeyboardEvent): boolean => {
    const r = latestRules.current;
    if (r.idle() || r.busy()) return false;
    const from = keyValue.current ?? latestValue.current;
    const next = r.keyStep(from, e.key, e.shiftKey);
    if (next === null) return false;
    e.preventDefault();
    e.stopPropagation();
    if (keyValue.current === null) latestSession.current.begin();
    heldKeys.current.add(e.key);
    keyValue.current = next;
    if (r.differ(from, next)) latestSession.current.change(next);
    return true;
  };

  const onKeyUp = (e: KeyboardEvent) => {
    if (!heldKeys.current.delete(e.key)) return;
    if (heldKeys.current.size === 0) endKeys();
  };

  // A control that goes away mid-interaction still closes what it opened.
  useEffect(() => endKeys, []);

  return { setOnce, onWheel, onKeyDown, onKeyUp, endKeys, finishWheel: wheel.finish };
}
