// Page-wide editing surfaces that several controls open or read: the band context menu, the
// toast line, and the lower panels' see-through state during a rescue drag.

import { signal } from "@preact/signals";

/** The open band context menu: which band, anchored at the handle's centre in stage pixels. */
export const bandContextMenu = signal<{ bandId: number; x: number; y: number } | null>(null);

/** Per band id: the inline editor shows only its short form. */
export const inlineEditorCollapsed = signal<Record<number, boolean>>({});

/** While true the dock and the output module are 25 % opaque and let clicks through. */
export const lowerPanelsFaded = signal(false);

export interface Toast {
  text: string;
  until: number;
  tone: "info" | "warning" | "success" | "error";
}

export const toast = signal<Toast | null>(null);
let toastTimer: ReturnType<typeof setTimeout> | undefined;

export function showToast(text: string, ms: number, tone: Toast["tone"] = "info"): void {
  clearTimeout(toastTimer);
  toast.value = { text, until: Date.now() + ms, tone };
  toastTimer = setTimeout(() => {
    toast.value = null;
  }, ms);
}

export const NOTICE_MS = 3200;

/** The workflow notice at the top centre: what a file or library action came to. */
export function showNotice(text: string, kind: "notice" | "success" | "error" = "notice"): void {
  showToast(text, NOTICE_MS, kind === "notice" ? "info" : kind);
}
