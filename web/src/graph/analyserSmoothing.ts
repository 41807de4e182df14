// The analyser's ballistics: how each shown bin follows its target. Fast enough to read
// transients, slow enough that the trace moves like a meter instead of flickering. Plain
// functions over preallocated arrays; nothing here allocates per frame.

import type { AnalyzerResponseMode } from "../store/state";

export const FRAME_INTERVAL_MS = 1000 / 60;
export const MIN_DT_MS = 0.25;
export const MAX_DT_MS = 250;
/** Without payloads for this long the traces sink instead of freezing. */
export const SILENCE_AFTER_MS = 220;
export const SILENCE_DECAY_MS = 300;
/** Targets at or below this are silence. */
export const ZERO_LEVEL = 0.0005;
/** Below this largest difference nothing visible would change any more. */
export const CONVERGED_BELOW = 0.0008;

export type TraceKind = "live" | "ghost";

const BASE_TIMES: Record<AnalyzerResponseMode, Record<TraceKind, { attack: number; release: number }>> = {
  smooth: { live: { attack: 18, release: 125 }, ghost: { attack: 30, release: 205 } },
  precise: { live: { attack: 8, release: 72 }, ghost: { attack: 16, release: 120 } },
};

export function clampDt(dtMs: number): number {
  if (!Number.isFinite(dtMs)) return FRAME_INTERVAL_MS;
  return dtMs < MIN_DT_MS ? MIN_DT_MS : dtMs > MAX_DT_MS ? MAX_DT_MS : dtMs;
}

/**
 * Attack and release of bin i of 128, in ms. The lowest bins (few FFT bins each, so noisy)
 * and the top octave are slowed a little: r falls from 1 at bin 0 to 0 at bin 42, h rises
 * from 0 at bin 74 to 1 at bin 127.
 */
export function binTimeConstants(mode: AnalyzerResponseMode, kind: TraceKind, bin: number, bins = 128): { attack: number; release: number } {
  const base = BASE_TIMES[mode === "precise" ? "precise" : "smooth"][kind];
  const last = bins - 1;
  const r = Math.max(0, 1 - bin / 42);
  const h = bin < 74 ? 0 : (bin - 74) / (last - 74);
  return {
    attack: base.attack / Math.max(0.6, 1 - 0.06 * r - 0.08 * h),
    release: base.release / Math.max(0.6, 1 - 0.12 * r - 0.04 * h),
  };
}

export interface TimeConstantTable {
  attack: Float64Array;
  release: Float64Array;
}

const tables = new Map<string, TimeConstantTable>();

/** The per-bin constants of one mode and trace, computed once. */
export function timeConstantTable(mode: AnalyzerResponseMode, kind: TraceKind, bins = 128): TimeConstantTable {
  const key = `${mode}:${kind}:${bins}`;
  let table = tables.get(key);
  if (!table) {
    table = { attack: new Float64Array(bins), release: new Float64Array(bins) };
    for (let i = 0; i < bins; i++) {
      const t = binTimeConstants(mode, kind, i, bins);
      table.attack[i] = t.attack;
      table.release[i] = t.release;
    }
    tables.set(key, table);
  }
  return table;
}

/** Sinks every target by exp(-dt / 300 ms); what falls below the zero level becomes 0. */
export function decayTargets(targets: Float32Array, dtMs: number): void {
  const k = Math.exp(-dtMs / SILENCE_DECAY_MS);
  for (let i = 0; i < targets.length; i++) {
    const v = targets[i] * k;
    targets[i] = v < ZERO_LEVEL ? 0 : v;
  }
}

// Targets live in Float32Arrays, where 0.0005 is stored a hair above itself.
const ZERO_LEVEL_STORED = Math.fround(ZERO_LEVEL);
const effectiveTarget = (t: number) => (t <= ZERO_LEVEL_STORED ? 0 : t);

export function largestDifference(display: Float32Array, targets: Float32Array): number {
  let largest = 0;
  for (let i = 0; i < display.length; i++) {
    const d = Math.abs(display[i] - effectiveTarget(targets[i]));
    if (d > largest) largest = d;
  }
  return largest;
}

/**
 * Moves each shown value towards its target by 1 - exp(-dt / tau), tau being the bin's attack
 * time when the target is above and its release time otherwise.
 */
export function stepTowards(display: Float32Array, targets: Float32Array, table: TimeConstantTable, dtMs: number): void {
  for (let i = 0; i < display.length; i++) {
    const target = effectiveTarget(targets[i]);
    const current = display[i];
    const tau = target > current ? table.attack[i] : table.release[i];
    display[i] = current + (target - current) * (1 - Math.exp(-dtMs / tau));
  }
}

/** Whether a trace has a bin above `above` (compared as the 32-bit float the bins hold). */
export function hasSignal(values: Float32Array, above = 0.002): boolean {
  const limit = Math.fround(above);
  for (let i = 0; i < values.length; i++) if (values[i] > limit) return true;
  return false;
}
