// What the band controls (context menu, inline editor, dock) share: which band they edit, the
// names they show, the composite edits behind their buttons, and how a value control's
// interaction becomes gestures, store edits and one history entry.

import { ROUTINGS, SLOPES, isCutType, type Band, type BandChange, type BandType, type Slope } from "../store/bands";
import { currentCard, liveBands, type PageState } from "../store/state";
import { bandParamId, type BandSuffix } from "../store/params";
import { freqToX, gainToY } from "../graph/axes";
import type { EditSession } from "../controls/editSession";
import { beginGesture, endGesture, endInteraction, updateBand } from "./actions";

/** The selected band when it is a live band of the current instance. */
export function selectedBand(s: PageState): Band | undefined {
  const card = currentCard(s);
  return card ? liveBands(card.bands).find((b) => b.id === s.selectedBandId) : undefined;
}

/** The bell is called "Bell" on buttons; everywhere else it keeps its record name "Peak". */
export const typeButtonText = (type: BandType): string => (type === "Peak" ? "Bell" : type);

/** "24 dB/oct" -> "24dB"; "Wall" stays. */
export const slopeButtonText = (slope: Slope): string => slope.replace(" dB/oct", "dB");

/**
 * The order every band type list shows (dock, inline editor, context menu's Shapes): the bell
 * first, then the shapes from low to high. BAND_TYPES keeps the parameter's index order.
 */
export const BAND_TYPE_ORDER: readonly BandType[] = ["Peak", "Low Cut", "Low Shelf", "High Shelf", "Hi Cut"];

/** The dock's and the inline editor's type menu entries, in BAND_TYPE_ORDER. */
export const TYPE_ITEMS = BAND_TYPE_ORDER.map((t) => ({ value: t, label: typeButtonText(t) }));
export const SLOPE_ITEMS = SLOPES.map((s) => ({ value: s, label: s }));
export const ROUTING_ITEMS = ROUTINGS.map((r) => ({ value: r, label: r }));

export const DYNAMIC_DEFAULTS = { threshold: -24, range: 0, attack: 5, release: 100 } as const;

/**
 * Dynamic on, keeping the band's own threshold, range and times (a band that never had dynamic
 * settings carries the defaults), always in the traditional, non-spectral mode. Every value goes
 * out, so the processor cannot be left with stale settings from an older session.
 */
export function dynamicOnChange(band: Band): BandChange {
  const d = band.dynamic;
  return { dynamic: { enabled: true, threshold: d.threshold, range: d.range, attack: d.attack, release: d.release, isSpectralActive: false } };
}

/** The Dyn EQ button's caption and tooltip for the selected band (or none). */
export function dynEqFace(band: Band | undefined): { caption: string; title: string; available: boolean } {
  if (!band) return { caption: "SELECT", title: "Select a band to use Dynamic EQ", available: false };
  if (isCutType(band.type)) return { caption: "CUT N/A", title: "Dynamic EQ is unavailable for Low Cut and Hi Cut bands", available: false };
  if (band.dynamic.enabled) return { caption: "ACTIVE", title: "Open Dynamic EQ controls", available: true };
  return { caption: "OPEN", title: "Open Dynamic EQ controls", available: true };
}

export const zeroGainChange = (): BandChange => ({ gain: 0, dynamic: { range: 0 } });

/** A discrete choice (menu entry, toggle): applied and recorded as one history step. */
export function applyChoice(bandId: number, change: BandChange): void {
  updateBand(bandId, change);
  endInteraction();
}

type ValueField = "freq" | "gain" | "q";
const SUFFIX: Record<ValueField, BandSuffix> = { freq: "_freq", gain: "_gain", q: "_q" };

/** A value control's interaction on one band field: one gesture around it, one history entry. */
export function fieldSession(bandId: number, field: ValueField): EditSession {
  const param = bandParamId(bandId, SUFFIX[field]);
  return {
    begin: () => beginGesture(param),
    change: (value) => updateBand(bandId, { [field]: value }),
    end: () => {
      endGesture(param);
      endInteraction();
    },
  };
}

/**
 * Where the band's handle sits at rest. The floating controls follow the store, which a handle
 * drag updates every 32 ms, rather than the drag's every move: those move only the handle.
 */
export function handlePoint(band: Band, width: number, height: number): { x: number; y: number } {
  return { x: freqToX(band.freq, width), y: gainToY(band.gain, height) };
}
