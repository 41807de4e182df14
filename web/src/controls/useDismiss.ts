// Popups close when the user presses anywhere else, when the page falls asleep, and (for those
// that ask) on Escape, which then goes no further: the window's shortcuts must not also act on it.

import { useLayoutEffect, useRef } from "preact/hooks";
import type { RefObject } from "preact";
import { VISUAL_SLEEP_EVENT } from "../sleep/events";

export function useDismiss(open: boolean, root: RefObject<HTMLElement>, close: () => void, closeOnEscape = false): void {
  const latestClose = useRef(close);
  latestClose.current = close;

  // Listening from the commit that opens the popup, not from the next frame: a press or key that
  // comes straight after opening must already close it.
  useLayoutEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) latestClose.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      latestClose.current();
    };
    const onSleep = () => latestClose.current();
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener(VISUAL_SLEEP_EVENT, onSleep);
    if (closeOnEscape) document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener(VISUAL_SLEEP_EVENT, onSleep);
      if (closeOnEscape) document.removeEventListener("keydown", onKey, true);
    };
  }, [open, closeOnEscape]);
}
