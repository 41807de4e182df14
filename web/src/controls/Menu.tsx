// A small popup menu: a button that opens a list of choices. Arrow keys move between the
// choices, Enter picks one, Escape or a press anywhere else closes it.

import type { ComponentChildren } from "preact";
import { useDismiss } from "./useDismiss";
import { useLayoutEffect, useRef, useState } from "preact/hooks";

export interface MenuItem {
  value: string;
  label: string;
  caption?: string;
  disabled?: boolean;
}

export interface MenuProps {
  testId: string;
  items: readonly MenuItem[];
  /** The current choice, marked in the list. */
  value?: string;
  onSelect(value: string): void;
  /** The button's face; the current item's label when omitted. */
  children?: ComponentChildren;
  title?: string;
  disabled?: boolean;
  /** Lists near the bottom of the stage open upwards. */
  direction?: "down" | "up";
  align?: "start" | "end";
  /** Only the caret shows on the button (the right half of a split button). */
  caretOnly?: boolean;
  class?: string;
}

/** "Low Shelf" -> "low-shelf", for the choices' test ids. */
export const slug = (text: string): string =>
  text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-|-$/g, "");

export function Menu({ testId, items, value, onSelect, children, title, disabled = false, direction = "down", align = "start", caretOnly = false, class: extra = "" }: MenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useDismiss(open, root, () => setOpen(false));

  // Opening puts the keyboard on the current choice.
  useLayoutEffect(() => {
    if (!open || !list.current) return;
    const current = list.current.querySelector<HTMLElement>("[aria-checked=true]:not(:disabled)") ?? list.current.querySelector<HTMLElement>("[role=menuitemradio]:not(:disabled)");
    current?.focus();
  }, [open]);

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };

  const onListKey = (e: KeyboardEvent) => {
    const entries = Array.from(list.current?.querySelectorAll<HTMLElement>("[role=menuitemradio]:not(:disabled)") ?? []);
    const at = entries.indexOf(document.activeElement as HTMLElement);
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close(true);
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      e.stopPropagation();
      const step = e.key === "ArrowDown" ? 1 : -1;
      entries[(at + step + entries.length) % entries.length]?.focus();
    } else if (e.key === "Home" || e.key === "End") {
      e.preventDefault();
      entries[e.key === "Home" ? 0 : entries.length - 1]?.focus();
    } else if (e.key === "Tab") {
      close(false);
    }
  };

  const current = items.find((i) => i.value === value);
  return (
    <div class={`menu ${extra} ${open ? "open" : ""}`} ref={root}>
      <button
        ref={button}
        type="button"
        class="menu-button"
        data-testid={testId}
        aria-haspopup="menu"
        aria-expanded={open}
        title={title}
        disabled={disabled}
        onClick={() => setOpen(!open)}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            setOpen(true);
          }
        }}
      >
        {caretOnly ? null : <span class="menu-face">{children ?? current?.label ?? ""}</span>}
        <span class="menu-caret" aria-hidden="true" />
      </button>
      {open ? (
        <div ref={list} class={`menu-list ${direction} ${align}`} role="menu" data-testid={`${testId}-list`} onKeyDown={onListKey}>
          {items.map((item) => (
            <button
              type="button"
              role="menuitemradio"
              aria-checked={item.value === value}
              class={`menu-item ${item.value === value ? "current" : ""}`}
              data-testid={`${testId}-option-${slug(item.value)}`}
              disabled={item.disabled}
              onClick={() => {
                close(true);
                if (item.value !== value) onSelect(item.value);
              }}
            >
              <span class="menu-item-label">{item.label}</span>
              {item.caption ? <span class="menu-item-caption">{item.caption}</span> : null}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
