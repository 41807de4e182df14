// How a control reports one interaction (a drag, a typed value, a run of wheel notches or key
// presses): begun once, any number of values, ended once. The owner maps it to gestures, store
// edits and the history commit.

import { useEffect, useRef } from "preact/hooks";
import { viewportScale } from "../frame/viewport";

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
