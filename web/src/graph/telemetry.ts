// Live dynamic-EQ motion as the graph shows it: per band, how far the band's gain has moved (dB)
// and how far its detector is above threshold. Values arrive at up to 30 Hz; the thresholds below
// keep sensor noise from waking the canvas and let an idle band settle exactly on its static curve.

import { signal } from "@preact/signals";

export const TELEMETRY_BANDS = 128;
export const OFFSET_LIMIT_DB = 48;
/** Below this the band reads as idle. */
export const OFFSET_DEADBAND_DB = 0.06;
/** Smaller moves are not worth a redraw. */
export const OFFSET_STEP_DB = 0.015;
/** While no band moves at least this far, leftovers below it are cleared. */
export const OFFSET_SETTLE_DB = 0.12;
export const OVER_IDLE_DB = -120;
export const OVER_MAX_DB = 48;
export const OVER_STEP_DB = 0.05;
export const PANEL_COPY_INTERVAL_MS = 66;

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

/** A telemetry array: a list or typed array of 0–128 entries; anything else is refused. */
export function telemetryArray(value: unknown): ArrayLike<unknown> | null {
  if (!Array.isArray(value) && !(ArrayBuffer.isView(value) && !(value instanceof DataView))) return null;
  const length = (value as ArrayLike<unknown>).length;
  return Number.isInteger(length) && length >= 0 && length <= TELEMETRY_BANDS ? (value as ArrayLike<unknown>) : null;
}

export function readOffset(value: unknown): number {
  const v = typeof value === "number" && Number.isFinite(value) ? clamp(value, -OFFSET_LIMIT_DB, OFFSET_LIMIT_DB) : 0;
  return Math.abs(v) < OFFSET_DEADBAND_DB ? 0 : v;
}

export function readOver(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? clamp(value, OVER_IDLE_DB, OVER_MAX_DB) : OVER_IDLE_DB;
}

/** Per-display telemetry, indexed by band number (index 0 unused). */
export class DynamicTelemetry {
  readonly offsets = new Float64Array(TELEMETRY_BANDS + 1);
  readonly over = new Float64Array(TELEMETRY_BANDS + 1).fill(OVER_IDLE_DB);
  /** The threshold each band's detector works against (its Smart threshold when automatic); NaN until reported. */
  readonly threshold = new Float64Array(TELEMETRY_BANDS + 1).fill(Number.NaN);
  private readonly next = new Float64Array(TELEMETRY_BANDS + 1);

  offset(band: number): number {
    return this.offsets[band] ?? 0;
  }

  overLevel(band: number): number {
    return this.over[band] ?? OVER_IDLE_DB;
  }

  /** A whole gains array; answers whether anything the graph shows changed. */
  applyGains(value: unknown): boolean {
    const gains = telemetryArray(value);
    if (!gains) return false;
    const next = this.next;
    for (let n = 1; n <= TELEMETRY_BANDS; n++) {
      next[n] = n > gains.length ? 0 : this.stepped(n, readOffset(gains[n - 1]));
    }
    return this.commit(next);
  }

  /** The single-band form; bands outside 1–128 are ignored. */
  applyGain(band: unknown, gain: unknown): boolean {
    const n = typeof band === "number" ? band : Number.NaN;
    if (!Number.isInteger(n) || n < 1 || n > TELEMETRY_BANDS) return false;
    const next = this.next;
    next.set(this.offsets);
    next[n] = this.stepped(n, readOffset(gain));
    return this.commit(next);
  }

  applyOver(value: unknown): boolean {
    const over = telemetryArray(value);
    if (!over) return false;
    let changed = false;
    for (let n = 1; n <= TELEMETRY_BANDS; n++) {
      const v = n <= over.length ? readOver(over[n - 1]) : OVER_IDLE_DB;
      // Beyond the array a band is idle whatever the step; inside it small wobbles are ignored.
      if (n > over.length ? this.over[n] !== v : Math.abs(v - this.over[n]) > OVER_STEP_DB) {
        this.over[n] = v;
        changed = true;
      }
    }
    return changed;
  }

  /**
   * The effective thresholds; only the controls that show them read these, so small moves are
   * kept and the answer only says whether any value changed.
   */
  applyThreshold(value: unknown): boolean {
    const thresholds = telemetryArray(value);
    if (!thresholds) return false;
    let changed = false;
    for (let n = 1; n <= TELEMETRY_BANDS; n++) {
      const raw = n <= thresholds.length ? thresholds[n - 1] : Number.NaN;
      const v = typeof raw === "number" && Number.isFinite(raw) ? raw : Number.NaN;
      if (!Object.is(v, this.threshold[n])) {
        this.threshold[n] = v;
        changed = true;
      }
    }
    return changed;
  }

  /** Everything back to idle (instance change, peers that cannot report). */
  clear(): boolean {
    let changed = false;
    for (let n = 1; n <= TELEMETRY_BANDS; n++) {
      if (this.offsets[n] !== 0 || this.over[n] !== OVER_IDLE_DB || !Number.isNaN(this.threshold[n])) changed = true;
      this.offsets[n] = 0;
      this.over[n] = OVER_IDLE_DB;
      this.threshold[n] = Number.NaN;
    }
    return changed;
  }

  /** Moves smaller than the step keep the stored value. */
  private stepped(n: number, v: number): number {
    return Math.abs(v - this.offsets[n]) > OFFSET_STEP_DB ? v : this.offsets[n];
  }

  /**
   * Stores the new values. While no band moves at least 0.12 dB, everything settles at 0: a
   * residue below the step would otherwise hold an idle band off its static curve.
   */
  private commit(next: Float64Array): boolean {
    let moving = false;
    for (let n = 1; n <= TELEMETRY_BANDS && !moving; n++) moving = Math.abs(next[n]) >= OFFSET_SETTLE_DB;
    if (!moving) next.fill(0);
    let changed = false;
    for (let n = 1; n <= TELEMETRY_BANDS; n++) {
      if (next[n] !== this.offsets[n]) {
        this.offsets[n] = next[n];
        changed = true;
      }
    }
    return changed;
  }
}

/**
 * One message of the page's telemetry fan-out: "telemetry" (gains, detector, over, threshold),
 * "gains" (gains) or "gain" (band, gain). Answers whether the display must redraw.
 */
export function applyTelemetryMessage(telemetry: DynamicTelemetry, kind: unknown, args: readonly unknown[]): boolean {
  switch (kind) {
    case "telemetry": {
      const gains = telemetry.applyGains(args[0]);
      const over = args[2] === null || args[2] === undefined ? false : telemetry.applyOver(args[2]);
      return gains || over;
    }
    case "gains":
      return telemetry.applyGains(args[0]);
    case "gain":
      return telemetry.applyGain(args[0], args[1]);
    default:
      return false;
  }
}

export interface TelemetrySnapshot {
  offsets: Float64Array;
  over: Float64Array;
  threshold: Float64Array;
}

/** The copy other controls (dock, range ring) read; refreshed at most every 66 ms. */
export const dynamicTelemetryPanel = signal<TelemetrySnapshot>({
  offsets: new Float64Array(TELEMETRY_BANDS + 1),
  over: new Float64Array(TELEMETRY_BANDS + 1).fill(OVER_IDLE_DB),
  threshold: new Float64Array(TELEMETRY_BANDS + 1).fill(Number.NaN),
});

/**
 * Runs `publish` at once when the last run is at least `interval` ms ago, else once when that
 * time has come; requests in between fold into that one run.
 */
export class Throttle {
  private last = -Infinity;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly publish: () => void,
    private readonly interval = PANEL_COPY_INTERVAL_MS,
    private readonly now: () => number = () => performance.now(),
  ) {}

  request(): void {
    if (this.timer !== undefined) return;
    const wait = this.last + this.interval - this.now();
    if (wait <= 0) {
      this.run();
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.run();
    }, wait);
  }

  cancel(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
  }

  private run(): void {
    this.last = this.now();
    this.publish();
  }
}
