// The gate every imported JSON file passes before its content is looked at: a size limit, then a
// walk over the parsed value that refuses anything a hostile file could use to exhaust memory or
// the stack, or to reach an object prototype. Messages start with the caller's place name
// ("Session", "Preset") so one check serves both kinds of file.

export const IMPORT_MAX_BYTES = 2 * 1024 * 1024;
export const MAX_VALUES = 50000;
export const MAX_DEPTH = 10;
export const MAX_TEXT_CHARS = 4096;
export const MAX_ARRAY_ENTRIES = 4096;
export const MAX_OBJECT_KEYS = 512;
export const RESERVED_KEYS: readonly string[] = ["__proto__", "prototype", "constructor"];

export type Checked<T> = { ok: true; value: T } | { ok: false; message: string };

/** The size reported for the file, in bytes, before any of it is read. */
export function checkImportSize(size: number, place: string): string | null {
  if (typeof size !== "number" || !Number.isFinite(size) || size < 0) return `${place} file size is invalid`;
  if (size > IMPORT_MAX_BYTES) return `${place} file exceeds the 2 MB import limit`;
  return null;
}

function isPlainObject(value: object): boolean {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

const badText = (text: string): boolean => text.length > MAX_TEXT_CHARS || text.includes("\u0000");

/**
 * Walks the value with its own stack, so a deeply nested file cannot overflow the real one.
 * Every value counts, the document itself included. Depth counts the lists and objects on the
 * way down: the document's own list or object is at depth 1. Keys are texts like any other and
 * obey the text rule. Returns the first fault found, or null.
 */
export function checkStructure(root: unknown, place: string): string | null {
  const pending: { value: unknown; depth: number }[] = [{ value: root, depth: 1 }];
  let count = 0;
  while (pending.length > 0) {
    const { value, depth } = pending.pop()!;
    if (++count > MAX_VALUES) return `${place} contains too many values`;
    if (value === null || typeof value === "boolean") continue;
    if (typeof value === "number") {
      if (!Number.isFinite(value)) return `${place} contains a non-finite number`;
      continue;
    }
    if (typeof value === "string") {
      if (badText(value)) return `${place} contains oversized or invalid text`;
      continue;
    }
    if (typeof value !== "object") return `${place} contains an unsupported value`;
    if (depth > MAX_DEPTH) return `${place} is nested too deeply`;
    if (Array.isArray(value)) {
      if (value.length > MAX_ARRAY_ENTRIES) return `${place} contains an oversized array`;
      // Indexing (not iterating) turns holes into undefined, which is refused as unsupported.
      for (let i = value.length - 1; i >= 0; i--) pending.push({ value: value[i], depth: depth + 1 });
      continue;
    }
    if (!isPlainObject(value)) return `${place} contains an unsupported value`;
    const keys = Object.keys(value);
    if (keys.length > MAX_OBJECT_KEYS) return `${place} contains an oversized object`;
    for (let i = keys.length - 1; i >= 0; i--) {
      const key = keys[i];
      if (RESERVED_KEYS.includes(key)) return `${place} contains a reserved key`;
      if (badText(key)) return `${place} contains oversized or invalid text`;
      pending.push({ value: (value as Record<string, unknown>)[key], depth: depth + 1 });
    }
  }
  return null;
}

/**
 * Parses and walks the text. Sessions and presets word a syntax error differently, so the
 * caller turns the parser's own reason into its message.
 */
export function parseAndCheck(text: string, place: string, parseFailure: (reason: string) => string): Checked<unknown> {
  let value: unknown;
  try {
    // A "__proto__" member becomes an own property here, never the prototype: the walk sees it.
    value = JSON.parse(text);
  } catch (error) {
    return { ok: false, message: parseFailure(errorMessage(error)) };
  }
  const fault = checkStructure(value, place);
  return fault === null ? { ok: true, value } : { ok: false, message: fault };
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message.trim();
  return typeof error === "string" ? error.trim() : "";
}

/** "Session import failed: " and its kin, with the fallback for an error that says nothing. */
export function failureNotice(prefix: string, message: string): string {
  const text = message.trim();
  return prefix + (text === "" ? "An unexpected error occurred." : text);
}
