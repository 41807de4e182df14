// Between page values and the plug-in's parameter values. Parameter ids are the plug-in's own.

import {
  BAND_SLOTS,
  BAND_TYPES,
  SLOPES,
  normaliseBand,
  parkedBand,
  stripRemotePrefix,
  type Band,
  type BandChange,
  type BandType,
  type Routing,
  type Slope,
} from "./bands";

/** The routing parameter's own order, which is not the menus' order. */
export const ROUTING_PARAM_ORDER: readonly Routing[] = ["Stereo", "Mid", "Side", "Left", "Right"];
export const FFT_RESOLUTIONS = ["2048", "4096", "8192"] as const;
export type FftResolution = (typeof FFT_RESOLUTIONS)[number];
export type SlotName = "A" | "B";

function lookup<T>(table: readonly T[], value: unknown, fallback: T): T {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  const index = Math.round(value);
  return index >= 0 && index < table.length ? table[index] : fallback;
}

export const typeFromIndex = (v: unknown): BandType => lookup(BAND_TYPES, v, "Peak");
export const slopeFromIndex = (v: unknown): Slope => lookup(SLOPES, v, "24 dB/oct");
export const routingFromIndex = (v: unknown): Routing => lookup(ROUTING_PARAM_ORDER, v, "Stereo");
export const fftFromIndex = (v: unknown): FftResolution => lookup(FFT_RESOLUTIONS, v, "8192");
export const slotFromIndex = (v: unknown): SlotName => (typeof v === "number" && v >= 0.5 ? "B" : "A");

// Unknown names go out as the defaults' indices, so a bad value never moves a band to a cut.
export const typeIndex = (t: unknown): number => {
  const i = BAND_TYPES.indexOf(t as BandType);
  return i < 0 ? 2 : i;
};
export const slopeIndex = (s: unknown): number => {
  const i = SLOPES.indexOf(s as Slope);
  return i < 0 ? 1 : i;
};
export const routingIndex = (r: unknown): number => {
  const i = ROUTING_PARAM_ORDER.indexOf(r as Routing);
  return i < 0 ? 0 : i;
};
export const fftIndex = (f: unknown): number => {
  const i = FFT_RESOLUTIONS.indexOf(f as FftResolution);
  return i < 0 ? 2 : i;
};
export const slotIndex = (s: SlotName): number => (s === "B" ? 1 : 0);
export const boolParam = (b: boolean): number => (b ? 1 : 0);
export const characterFromValue = (v: unknown, fallback: number): number =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(2, Math.max(0, Math.round(v))) : fallback;

export const BAND_SUFFIXES = [
  "_freq",
  "_gain",
  "_q",
  "_type",
  "_slope",
  "_bypass",
  "_solo",
  "_routing",
  "_dynamic_enabled",
  "_dynamic_auto",
  "_dynamic_threshold",
  "_dynamic_range",
  "_dynamic_attack",
  "_dynamic_release",
] as const;
export type BandSuffix = (typeof BAND_SUFFIXES)[number];

export const bandParamId = (slot: number, suffix: BandSuffix): string => `band${slot}${suffix}`;

/** "band7_dynamic_auto" -> { slot: 7, suffix: "_dynamic_auto" }; null for anything else. */
export function parseBandParamId(id: string): { slot: number; suffix: BandSuffix } | null {
  const match = /^band(\d+)(_.+)$/.exec(id);
  if (!match) return null;
  const slot = Number(match[1]);
  const suffix = match[2] as BandSuffix;
  if (slot < 1 || slot > BAND_SLOTS || !BAND_SUFFIXES.includes(suffix)) return null;
  return { slot, suffix };
}

export type ParamMap = Record<string, number>;

/** All fourteen parameters of a band; an inactive band travels as bypassed. */
export function bandToParams(band: Band): ParamMap {
  const n = band.id;
  const d = band.dynamic;
  return {
    [bandParamId(n, "_freq")]: band.freq,
    [bandParamId(n, "_gain")]: band.gain,
    [bandParamId(n, "_q")]: band.q,
    [bandParamId(n, "_type")]: typeIndex(band.type),
    [bandParamId(n, "_slope")]: slopeIndex(band.slope),
    [bandParamId(n, "_bypass")]: boolParam(band.bypass || band.isActive === false),
    [bandParamId(n, "_solo")]: boolParam(band.solo),
    [bandParamId(n, "_routing")]: routingIndex(band.routing),
    [bandParamId(n, "_dynamic_enabled")]: boolParam(d.enabled),
    [bandParamId(n, "_dynamic_auto")]: boolParam(d.auto),
    [bandParamId(n, "_dynamic_threshold")]: d.threshold,
    [bandParamId(n, "_dynamic_range")]: d.range,
    [bandParamId(n, "_dynamic_attack")]: d.attack,
    [bandParamId(n, "_dynamic_release")]: d.release,
  };
}

export const parkedParams = (slot: number): ParamMap => bandToParams(parkedBand(slot));

/** Band `slot` as the parameters describe it; a missing parameter keeps the fallback's field. */
export function bandFromParams(params: Record<string, unknown>, slot: number, fallback: Band, sidechain?: unknown): Band {
  const num = (suffix: BandSuffix): number | undefined => {
    const v = params[bandParamId(slot, suffix)];
    return typeof v === "number" && Number.isFinite(v) ? v : undefined;
  };
  const pick = <T,>(suffix: BandSuffix, map: (v: number) => T, old: T): T => {
    const v = num(suffix);
    return v === undefined ? old : map(v);
  };
  const bool = (v: number) => v > 0.5;
  const d = fallback.dynamic;
  const bypass = pick("_bypass", bool, fallback.bypass);
  return normaliseBand({
    ...fallback,
    id: slot,
    freq: pick("_freq", (v) => v, fallback.freq),
    gain: pick("_gain", (v) => v, fallback.gain),
    q: pick("_q", (v) => v, fallback.q),
    type: pick("_type", typeFromIndex, fallback.type),
    slope: pick("_slope", slopeFromIndex, fallback.slope),
    bypass,
    solo: pick("_solo", bool, fallback.solo),
    routing: pick("_routing", routingFromIndex, fallback.routing),
    // Activity is re-derived from the parked pattern by the caller.
    isActive: true,
    dynamic: {
      ...d,
      enabled: pick("_dynamic_enabled", bool, d.enabled),
      auto: pick("_dynamic_auto", bool, d.auto),
      threshold: pick("_dynamic_threshold", (v) => v, d.threshold),
      range: pick("_dynamic_range", (v) => v, d.range),
      attack: pick("_dynamic_attack", (v) => v, d.attack),
      release: pick("_dynamic_release", (v) => v, d.release),
      sidechainSource: typeof sidechain === "string" ? stripRemotePrefix(sidechain) : d.sidechainSource,
    },
  });
}

export type Write = { kind: "param"; id: string; value: number } | { kind: "sidechain"; bandId: number; source: string };

/**
 * The writes for one edit of band `desired.id`: each changed field on its own, in the order the
 * change names them. The whole dynamic record goes out when the old band had none.
 */
export function bandChangeWrites(desired: Band, change: BandChange, hadDynamic = true): Write[] {
  const n = desired.id;
  const out: Write[] = [];
  const param = (suffix: BandSuffix, value: number) => out.push({ kind: "param", id: bandParamId(n, suffix), value });
  for (const key of Object.keys(change) as (keyof BandChange)[]) {
    switch (key) {
      case "freq":
        param("_freq", desired.freq);
        break;
      case "gain":
        param("_gain", desired.gain);
        break;
      case "q":
        param("_q", desired.q);
        break;
      case "type":
        param("_type", typeIndex(desired.type));
        break;
      case "slope":
        param("_slope", slopeIndex(desired.slope));
        break;
      case "routing":
        param("_routing", routingIndex(desired.routing));
        break;
      case "bypass":
        param("_bypass", boolParam(desired.bypass));
        break;
      case "solo":
        param("_solo", boolParam(desired.solo));
        break;
      case "isActive":
        param("_bypass", desired.isActive ? 0 : 1);
        break;
      case "dynamic": {
        const given = hadDynamic ? change.dynamic ?? {} : desired.dynamic;
        const d = desired.dynamic;
        if ("enabled" in given) param("_dynamic_enabled", boolParam(d.enabled));
        if ("auto" in given) param("_dynamic_auto", boolParam(d.auto));
        if ("threshold" in given) param("_dynamic_threshold", d.threshold);
        if ("range" in given) param("_dynamic_range", d.range);
        if ("attack" in given) param("_dynamic_attack", d.attack);
        if ("release" in given) param("_dynamic_release", d.release);
        if ("sidechainSource" in given) out.push({ kind: "sidechain", bandId: n, source: d.sidechainSource });
        break;
      }
    }
  }
  return out;
}

/** A full band list: parked values for every slot it leaves empty, every field of every band in it. */
export function bandListWrites(bands: Band[]): Write[] {
  const byId = new Map(bands.map((b) => [b.id, b]));
  const out: Write[] = [];
  for (let n = 1; n <= BAND_SLOTS; n++) {
    const band = byId.get(n);
    for (const [id, value] of Object.entries(band ? bandToParams(band) : parkedParams(n))) out.push({ kind: "param", id, value });
    out.push({ kind: "sidechain", bandId: n, source: band ? band.dynamic.sidechainSource : "" });
  }
  return out;
}
