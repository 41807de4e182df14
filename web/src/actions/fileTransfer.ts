// Files in and out of the page. A download is a Blob handed to the web view, which asks the
// user where to save it; the view reports what became of it, so a file that could not be
// written is said, not lost. Opening a file goes through the web view's native chooser.

import { showNotice } from "../editing/ui";

export const DOWNLOAD_FINISHED_EVENT = "vorneleq-download-finished";

export interface DownloadOutcome {
  fileName?: string;
  path?: string;
  ok?: boolean;
  cancelled?: boolean;
  message?: string;
}

/** Hands the text to the web view as a file download under `fileName`. */
export function downloadText(fileName: string, text: string, mime = "application/json"): void {
  const url = URL.createObjectURL(new Blob([text], { type: mime }));
  const a = document.createElement("a");
  a.href = url;
  a.download = fileName;
  a.style.display = "none";
  document.body.appendChild(a);
  a.click();
  a.remove();
  // The view reads the Blob asynchronously; keep it long enough for a slow save dialog's answer.
  setTimeout(() => URL.revokeObjectURL(url), 120_000);
}

/** What the native side reported about a download, as a notice; the page's own notice came first. */
export function describeDownload(d: DownloadOutcome): { text: string; kind: "notice" | "success" | "error" } | null {
  const name = d.fileName ?? "the file";
  if (d.cancelled) return { text: `Export cancelled: ${name} was not saved`, kind: "notice" };
  if (d.ok) return { text: d.path ? `Saved ${d.path}` : `Saved ${name}`, kind: "success" };
  const reason = (d.message ?? "").trim() || "An unexpected error occurred.";
  return { text: `Could not save ${name}: ${reason}`, kind: "error" };
}

export function listenForDownloads(win: Window = window): () => void {
  const on = (e: Event) => {
    const notice = describeDownload(((e as CustomEvent).detail ?? {}) as DownloadOutcome);
    if (notice) showNotice(notice.text, notice.kind);
  };
  win.addEventListener(DOWNLOAD_FINISHED_EVENT, on);
  return () => win.removeEventListener(DOWNLOAD_FINISHED_EVENT, on);
}

/** Lets the user choose one file; null when the chooser was dismissed. */
export function pickFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.style.display = "none";
    let settled = false;
    const done = (file: File | null) => {
      if (settled) return;
      settled = true;
      input.remove();
      resolve(file);
    };
    input.addEventListener("change", () => done(input.files?.[0] ?? null));
    input.addEventListener("cancel", () => done(null));
    document.body.appendChild(input);
    input.click();
  });
}

/** The text of a file the user chooses; null when they chose none, "unreadable" when it could not be read. */
export async function readChosenFile(accept: string): Promise<{ text: string; size: number } | "unreadable" | null> {
  const file = await pickFile(accept);
  if (!file) return null;
  try {
    return { text: await file.text(), size: file.size };
  } catch {
    return "unreadable";
  }
}
