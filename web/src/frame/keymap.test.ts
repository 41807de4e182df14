import { describe, expect, it } from "vitest";
import { cardStep, isTextEntry, shortcutFor, type KeyPress } from "./keymap";

type Mods = Partial<Omit<KeyPress, "key">>;
const press = (key: string, mods: Mods = {}): KeyPress => ({ key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });
const free = { textEntry: false, modalOpen: false };

describe("shortcut table", () => {
  it.each([
    ["Ctrl+S", press("s", { ctrlKey: true }), "exportSession"],
    ["Cmd+E", press("e", { metaKey: true }), "exportSession"],
    ["Space", press(" "), "toggleBypass"],
    ["Shift+?", press("?", { shiftKey: true }), "walkthrough"],
    ["Ctrl+Z", press("z", { ctrlKey: true }), "undo"],
    ["Cmd+Z", press("z", { metaKey: true }), "undo"],
    ["Ctrl+Shift+Z (key reported upper case)", press("Z", { ctrlKey: true, shiftKey: true }), "redo"],
    ["Ctrl+Y", press("y", { ctrlKey: true }), "redo"],
    ["Ctrl+C", press("c", { ctrlKey: true }), "copyBands"],
    ["Ctrl+V", press("v", { ctrlKey: true }), "pasteBands"],
    ["Backspace", press("Backspace"), "removeBand"],
    ["Delete", press("Delete"), "removeBand"],
    ["Ctrl+D", press("d", { ctrlKey: true }), "duplicateBand"],
    ["F", press("f"), "toggleEditorSize"],
    ["F with caps lock", press("F"), "toggleEditorSize"],
    ["Ctrl+Left", press("ArrowLeft", { ctrlKey: true }), "previousCard"],
    ["Ctrl+Right", press("ArrowRight", { ctrlKey: true }), "nextCard"],
    ["Ctrl+Up", press("ArrowUp", { ctrlKey: true }), "firstCard"],
    ["Cmd+Down", press("ArrowDown", { metaKey: true }), "lastCard"],
  ])("%s", (_name, e, action) => {
    expect(shortcutFor(e, free)).toBe(action);
  });

  it.each([
    ["Ctrl+Shift+S", press("S", { ctrlKey: true, shiftKey: true })],
    ["Ctrl+Alt+E", press("e", { ctrlKey: true, altKey: true })],
    ["Ctrl+Space", press(" ", { ctrlKey: true })],
    ["Shift+Space", press(" ", { shiftKey: true })],
    ["Alt+Space", press(" ", { altKey: true })],
    ["Ctrl+Shift+?", press("?", { ctrlKey: true, shiftKey: true })],
    ["Alt+Shift+?", press("?", { altKey: true, shiftKey: true })],
    ["Ctrl+F", press("f", { ctrlKey: true })],
    ["Shift+F", press("F", { shiftKey: true })],
    ["Alt+F", press("f", { altKey: true })],
    ["Z alone", press("z")],
    ["a plain arrow", press("ArrowLeft")],
    ["Ctrl+Q", press("q", { ctrlKey: true })],
  ])("%s does nothing: modifiers must match", (_name, e) => {
    expect(shortcutFor(e, free)).toBeNull();
  });

  it.each([
    ["a text field has focus", { textEntry: true, modalOpen: false }],
    ["a modal dialog is open", { textEntry: false, modalOpen: true }],
  ])("no shortcut fires while %s", (_name, context) => {
    for (const e of [press(" "), press("z", { ctrlKey: true }), press("Backspace"), press("f"), press("v", { ctrlKey: true })]) {
      expect(shortcutFor(e, context)).toBeNull();
    }
  });
});

describe("what counts as typing text", () => {
  const make = (html: string, selector: string): Element => {
    const host = document.createElement("div");
    host.innerHTML = html;
    document.body.appendChild(host);
    return host.querySelector(selector)!;
  };
  it.each([
    ["a text input", "<input type='text'>", "input", true],
    ["an input without a type", "<input>", "input", true],
    ["a number input", "<input type='number'>", "input", true],
    ["a textarea", "<textarea></textarea>", "textarea", true],
    ["an element inside an editable block", "<div contenteditable='true'><span>x</span></div>", "span", true],
    ["a checkbox", "<input type='checkbox'>", "input", false],
    ["a range slider", "<input type='range'>", "input", false],
    ["a button", "<button>x</button>", "button", false],
    ["a knob (focusable div)", "<div tabindex='0' role='slider'></div>", "div", false],
  ])("%s", (_name, html, selector, expected) => {
    expect(isTextEntry(make(html, selector))).toBe(expected);
  });

  it("nothing focused is not typing", () => {
    expect(isTextEntry(null)).toBe(false);
  });
});

describe("card navigation wraps round the combined list", () => {
  it.each([
    ["previous from the first wraps to the last", "previousCard", 0, 4, 3],
    ["previous", "previousCard", 2, 4, 1],
    ["next from the last wraps to the first", "nextCard", 3, 4, 0],
    ["next", "nextCard", 1, 4, 2],
    ["first", "firstCard", 2, 4, 0],
    ["last", "lastCard", 0, 4, 3],
    ["next in a list of one stays", "nextCard", 0, 1, 0],
    ["an unknown current card counts as the first", "nextCard", -1, 3, 1],
  ] as const)("%s", (_name, action, current, count, expected) => {
    expect(cardStep(action, current, count)).toBe(expected);
  });

  it("an empty list has nowhere to go", () => {
    expect(cardStep("nextCard", 0, 0)).toBe(-1);
  });
});
