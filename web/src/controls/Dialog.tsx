// One modal dialog frame for the page's small dialogs (confirmations, save preset, profiles):
// while it is open the keyboard belongs to it. Escape cancels, Enter submits, Tab stays inside.

import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { useTextZoom } from "./OverlayPanel";
import "./dialog.css";

export interface DialogProps {
  title: string;
  text?: string;
  testid: string;
  submitLabel: string;
  submitDisabled?: boolean;
  /** A destructive action shows its button in the warning colour. */
  danger?: boolean;
  cancelLabel?: string;
  onSubmit: () => void;
  onCancel: () => void;
  children?: ComponentChildren;
  wide?: boolean;
}

const FOCUSABLE = "input, select, textarea, button, [tabindex]:not([tabindex='-1'])";

export function Dialog(p: DialogProps) {
  const root = useRef<HTMLFormElement>(null);
  const zoom = useTextZoom();
  const latest = useRef(p);
  latest.current = p;

  useLayoutEffect(() => {
    const form = root.current;
    if (!form) return;
    const first = form.querySelector<HTMLElement>("input, select, textarea") ?? form.querySelector<HTMLElement>("button[type=submit]");
    first?.focus();
    if (first instanceof HTMLInputElement) first.select();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        latest.current.onCancel();
        return;
      }
      if (e.key !== "Tab") return;
      const items = Array.from(form.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !(el as HTMLButtonElement).disabled);
      if (items.length === 0) return;
      const i = items.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i === items.length - 1 ? 0 : i + 1;
      e.preventDefault();
      items[next].focus();
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, []);

  const submit = (e: Event) => {
    e.preventDefault();
    if (!latest.current.submitDisabled) latest.current.onSubmit();
  };
  return (
    <div class="dialog-backdrop" onPointerDown={(e) => e.target === e.currentTarget && p.onCancel()}>
      <form ref={root} class={`dialog${p.wide ? " wide" : ""}`} role="dialog" aria-modal="true" aria-label={p.title} data-testid={p.testid} onSubmit={submit} style={{ "--zoom": String(zoom) }}>
        <h2>{p.title}</h2>
        {p.text ? <p class="dialog-text">{p.text}</p> : null}
        {p.children}
        <div class="dialog-actions">
          <button type="button" data-testid={`${p.testid}-cancel`} onClick={() => p.onCancel()}>
            {p.cancelLabel ?? "Cancel"}
          </button>
          <button type="submit" class={p.danger ? "danger" : "primary"} data-testid={`${p.testid}-submit`} disabled={p.submitDisabled}>
            {p.submitLabel}
          </button>
        </div>
      </form>
    </div>
  );
}
