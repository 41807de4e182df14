// Band records for the graph's tests: a normalised band with the given fields laid over it,
// unclamped, so a test can reach values the editor's normalisation would not let through.

import { type Band, type DynamicSettings, normaliseBand } from "../store/bands";

export type BandFields = Partial<Omit<Band, "dynamic">> & { dynamic?: Partial<DynamicSettings> };

export function makeBand(fields: BandFields = {}): Band {
  const base = normaliseBand({ id: fields.id ?? 1, type: fields.type ?? "Peak" });
  return { ...base, ...fields, dynamic: { ...base.dynamic, ...(fields.dynamic ?? {}) } };
}

/** n frequencies log-spaced over the audible range, 20 Hz and 20 kHz included. */
export function logFrequencies(n: number): number[] {
  return Array.from({ length: n }, (_, i) => Math.pow(10, Math.log10(20) + (3 * i) / (n - 1)));
}
