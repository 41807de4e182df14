// The record by which editor pages tell each other which editor the user is working in. Pages
// of one host process share a broadcast channel; where the web view has none, a storage key
// carries the record and other pages see its change events.

export const VISUAL_SLEEP_CHANNEL = "vornelEQ_visual_sleep_v1";
export const LAST_VISUAL_EDITOR_KEY = "vornelEQ_last_visual_editor_v1";

export interface ActiveEditorRecord {
  type: "active-editor";
  editorId: string;
  /** Milliseconds since the epoch; strictly increasing across the records a page forms. */
  at: number;
}

/** Records older than this are left over from an earlier session. */
export const RECORD_MAX_AGE_MS = 300_000;
/** Clocks of two host processes may differ a little, never by this much. */
export const RECORD_MAX_AHEAD_MS = 30_000;

/** The next record for `editorId`: never at or before the last one seen, whoever formed it. */
export function nextRecord(editorId: string, now: number, last: ActiveEditorRecord | null): ActiveEditorRecord {
  return { type: "active-editor", editorId, at: last ? Math.max(now, last.at + 1) : now };
}

/** A message from another page as a record, or null when it is malformed, stale or not newer. */
export function acceptRecord(message: unknown, now: number, last: ActiveEditorRecord | null): ActiveEditorRecord | null {
  if (typeof message !== "object" || message === null) return null;
  const m = message as Record<string, unknown>;
  if (m.type !== "active-editor" || typeof m.editorId !== "string" || m.editorId === "") return null;
  const at = m.at;
  if (typeof at !== "number" || !Number.isFinite(at)) return null;
  if (at < now - RECORD_MAX_AGE_MS || at > now + RECORD_MAX_AHEAD_MS) return null;
  if (last && at <= last.at) return null;
  return { type: "active-editor", editorId: m.editorId, at };
}

/** The storage form of a record, read back; anything unreadable is no message. */
export function parseStoredRecord(text: string | null): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
