// How factory bands are written. Older presets carry the flat dyn* fields that predate the
// dynamic record; newer ones carry the record. Both are read by normaliseFactoryBands.

export interface RawDynamic {
  enabled: boolean;
  auto: boolean;
  threshold: number;
  range: number;
  attack: number;
  release: number;
}

export interface RawFactoryBand {
  id: number;
  type: string;
  freq: number;
  gain: number;
  q: number;
  slope: string;
  solo: boolean;
  bypass: boolean;
  routing: string;
  isActive: boolean;
  dynamic?: RawDynamic;
  dynEnabled?: boolean;
  dynAuto?: boolean;
  dynThreshold?: number;
  dynRange?: number;
  dynAttack?: number;
  dynRelease?: number;
}

/** One category's presets, in the order the browser lists them. */
export type RawPresetList = Record<string, RawFactoryBand[]>;

type Extra = Partial<RawFactoryBand>;

// A static band still says, in the older flat style, that its dynamics are off; normalisation
// fills in the rest of the record.
const STATIC: Extra = { dynEnabled: false, dynAuto: false };

function band(id: number, type: string, freq: number, gain: number, q: number, slope: string, extras: Extra[]): RawFactoryBand {
  const written: RawFactoryBand = { id, type, freq, gain, q, slope, solo: false, bypass: false, routing: "Stereo", isActive: true };
  const merged = Object.assign(written, ...extras);
  return merged.dynamic || merged.dynEnabled !== undefined ? merged : { ...merged, ...STATIC };
}

export const lowCut = (id: number, freq: number, slope: string, ...extras: Extra[]) => band(id, "Low Cut", freq, 0, 0.707, slope, extras);
export const hiCut = (id: number, freq: number, slope: string, ...extras: Extra[]) => band(id, "Hi Cut", freq, 0, 0.707, slope, extras);
export const peak = (id: number, freq: number, gain: number, q: number, ...extras: Extra[]) => band(id, "Peak", freq, gain, q, "24 dB/oct", extras);
export const lowShelf = (id: number, freq: number, gain: number, q: number, ...extras: Extra[]) => band(id, "Low Shelf", freq, gain, q, "24 dB/oct", extras);
export const highShelf = (id: number, freq: number, gain: number, q: number, ...extras: Extra[]) => band(id, "High Shelf", freq, gain, q, "24 dB/oct", extras);

export const on = (routing: "Mid" | "Side" | "Left" | "Right"): Extra => ({ routing });

/** Dynamics in the current record style: threshold dB, range dB, attack ms, release ms. */
export const dyn = (threshold: number, range: number, attack: number, release: number): Extra => ({
  dynamic: { enabled: true, auto: false, threshold, range, attack, release },
});

/** The same dynamics as a Smart band, which follows the material's own level. */
export const autoDyn = (threshold: number, range: number, attack: number, release: number): Extra => ({
  dynamic: { enabled: true, auto: true, threshold, range, attack, release },
});

/** Dynamics in the older flat style. */
export const flatDyn = (threshold: number, range: number, attack: number, release: number): Extra => ({
  dynEnabled: true,
  dynAuto: false,
  dynThreshold: threshold,
  dynRange: range,
  dynAttack: attack,
  dynRelease: release,
});

/** A Smart band in the older flat style. */
export const flatAutoDyn = (threshold: number, range: number, attack: number, release: number): Extra => ({
  ...flatDyn(threshold, range, attack, release),
  dynAuto: true,
});
