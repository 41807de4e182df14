// The page's window-wide shortcuts as a pure mapping from one key press to what it asks for.
// The window listener carries the actions out; this file only decides.

export type ShortcutAction =
  | "exportSession"
  | "toggleBypass"
  | "walkthrough"
  | "undo"
  | "redo"
  | "copyBands"
  | "pasteBands"
  | "removeBand"
  | "duplicateBand"
  | "toggleEditorSize"
  | "previousCard"
  | "nextCard"
  | "firstCard"
  | "lastCard";

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface KeyContext {
  /** Keyboard focus is in a text field, text area or editable element. */
  textEntry: boolean;
  /** A modal dialog holds the keyboard. */
  modalOpen: boolean;
}

/** Ctrl and Cmd are one key to the user: whichever their platform puts under the thumb. */
const command = (e: KeyPress): boolean => e.ctrlKey || e.metaKey;

/** Every modifier exactly as asked: Ctrl/Cmd, Shift and Alt each required or absent. */
const exactly = (e: KeyPress, ctrl: boolean, shift: boolean, alt: boolean): boolean =>
  command(e) === ctrl && e.shiftKey === shift && e.altKey === alt;

export function shortcutFor(e: KeyPress, context: KeyContext): ShortcutAction | null {
  if (context.textEntry || context.modalOpen) return null;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;

  if ((key === "s" || key === "e") && exactly(e, true, false, false)) return "exportSession";
  if (key === " " && exactly(e, false, false, false)) return "toggleBypass";
  if (key === "?" && exactly(e, false, true, false)) return "walkthrough";

  if (command(e)) {
    switch (key) {
      case "z":
        return e.shiftKey ? "redo" : "undo";
      case "y":
        return "redo";
      case "c":
        return "copyBands";
      case "v":
        return "pasteBands";
      case "d":
        return "duplicateBand";
      case "ArrowLeft":
        return "previousCard";
      case "ArrowRight":
        return "nextCard";
      case "ArrowUp":
        return "firstCard";
      case "ArrowDown":
        return "lastCard";
    }
    return null;
  }

  if (key === "Backspace" || key === "Delete") return "removeBand";
  if (key === "f" && !e.shiftKey && !e.altKey) return "toggleEditorSize";
  return null;
}

const NON_TEXT_INPUTS = new Set(["button", "checkbox", "color", "file", "image", "radio", "range", "reset", "submit"]);

/** Whether typing at this element edits text, so shortcuts must leave its keys alone. */
export function isTextEntry(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName.toLowerCase();
  if (tag === "textarea") return true;
  if (tag === "input") return !NON_TEXT_INPUTS.has(((el as HTMLInputElement).type || "text").toLowerCase());
  if (tag === "select") return false;
  return (el as HTMLElement).isContentEditable === true || el.closest("[contenteditable]:not([contenteditable=false])") !== null;
}

/** Index of the card a card-navigation shortcut moves to in a list of `count`, wrapping round. */
export function cardStep(action: "previousCard" | "nextCard" | "firstCard" | "lastCard", current: number, count: number): number {
  if (count <= 0) return -1;
  const at = current < 0 || current >= count ? 0 : current;
  switch (action) {
    case "previousCard":
      return (at - 1 + count) % count;
    case "nextCard":
      return (at + 1) % count;
    case "firstCard":
      return 0;
    case "lastCard":
      return count - 1;
  }
}
