// The window's keyboard: shortcuts from the key map, Alt held to see through the lower panels,
// and Ctrl+wheel kept from zooming the web view.

import { signal } from "@preact/signals";
import { isTextEntry, shortcutFor, type ShortcutAction } from "./keymap";

/** While Alt is held the lower panels, the Global Out module and the bottom rail step aside. */
export const altHeld = signal(false);

/** What each shortcut does; the commands live above the features they combine. */
export type KeyboardActions = Record<ShortcutAction, () => void>;

/** Presses that would flip something back and forth while the key repeats. */
const ONCE_PER_PRESS = new Set<ShortcutAction>(["toggleBypass", "toggleEditorSize", "exportSession", "walkthrough"]);

const modalOpen = (doc: Document): boolean => doc.querySelector("[aria-modal=true]") !== null;

/** The panels that Alt makes transparent, and the rail below them. */
export const ALT_FADED_SELECTOR = ".lower-panels > *, .rail";

/**
 * Alt held over one of the faded panels is the start of an Alt-click on its controls (a knob
 * back to its default), so those panels stay; anywhere else Alt lets the user see beneath them.
 */
export function altFadesFrom(pointerTarget: Element | null): boolean {
  return !pointerTarget?.closest(ALT_FADED_SELECTOR);
}

export function installKeyboard(actions: KeyboardActions, win: Window = window): () => void {
  const doc = win.document;
  let pointerTarget: Element | null = null;
  const onPointer = (e: PointerEvent) => {
    pointerTarget = e.target instanceof Element ? e.target : null;
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Alt") {
      if (!e.repeat && altFadesFrom(pointerTarget)) altHeld.value = true;
      return;
    }
    if (e.defaultPrevented) return;
    const action = shortcutFor(e, { textEntry: isTextEntry(doc.activeElement), modalOpen: modalOpen(doc) });
    if (!action) return;
    e.preventDefault();
    if (e.repeat && ONCE_PER_PRESS.has(action)) return;
    actions[action]();
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (e.key === "Alt") altHeld.value = false;
  };
  const onBlur = () => {
    altHeld.value = false;
  };
  const onWheel = (e: WheelEvent) => {
    if (e.ctrlKey) e.preventDefault();
  };
  win.addEventListener("pointermove", onPointer, true);
  win.addEventListener("pointerdown", onPointer, true);
  win.addEventListener("keydown", onKeyDown);
  win.addEventListener("keyup", onKeyUp);
  win.addEventListener("blur", onBlur);
  win.addEventListener("wheel", onWheel, { passive: false });
  return () => {
    win.removeEventListener("pointermove", onPointer, true);
    win.removeEventListener("pointerdown", onPointer, true);
    win.removeEventListener("keydown", onKeyDown);
    win.removeEventListener("keyup", onKeyUp);
    win.removeEventListener("blur", onBlur);
    win.removeEventListener("wheel", onWheel);
    altHeld.value = false;
  };
}
