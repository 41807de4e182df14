// What the dynamic face, its presets and the sidechain menu do to the store: every change goes
// through the editing actions, so it reaches the native side and the edit history the same way
// as any other band edit.

import { bandParamId, type BandSuffix } from "../store/params";
import type { DynamicSettings } from "../store/bands";
import type { EditSession } from "../controls/editSession";
import { addBandsWithHistory, beginGesture, currentBand, endGesture, endInteraction, pushHistory, updateBand } from "../editing/actions";
import { applyChoice } from "../editing/bandEdit";
import { showToast } from "../editing/ui";
import { openFaceChange } from "./dynamicRules";
import { pageState } from "../store/store";
import { isCurrentPeer } from "../store/state";
import { chainBandFields, chainReport, presetHistoryLabel, PRESET_REPORT_MS, singleBandChange, type DynamicPreset } from "./presets";
import { dynamicFaceBand, targetListOpener } from "./faceState";

export const PEER_CHAIN_REPORT = "Chain presets add bands to this editor's own instances.";

export function openDynamicFace(bandId: number): void {
  const band = currentBand(bandId);
  if (!band) return;
  const change = openFaceChange(band);
  if (change) applyChoice(bandId, change);
  dynamicFaceBand.value = bandId;
}

export function closeDynamicFace(): void {
  dynamicFaceBand.value = null;
}

export function openTargetList(): void {
  closeDynamicFace();
  targetListOpener.peek()?.();
}

export function disableDynamic(bandId: number): void {
  applyChoice(bandId, { dynamic: { enabled: false } });
  closeDynamicFace();
}

export function setSmart(bandId: number, auto: boolean): void {
  const band = currentBand(bandId);
  if (!band || band.dynamic.auto === auto) return;
  applyChoice(bandId, { dynamic: { auto } });
}

type KnobField = "threshold" | "range" | "attack" | "release";
const SUFFIX: Record<KnobField, BandSuffix> = { threshold: "_dynamic_threshold", range: "_dynamic_range", attack: "_dynamic_attack", release: "_dynamic_release" };

/**
 * One knob turn on one dynamic field: one gesture, one history entry. A turn of a Smart-driven
 * knob takes the band back to Manual with the turned value.
 */
export function dynamicKnobSession(bandId: number, field: KnobField, leavesSmart: boolean): EditSession {
  const param = bandParamId(bandId, SUFFIX[field]);
  return {
    begin: () => beginGesture(param),
    change: (value) => {
      const change: Partial<DynamicSettings> = { [field]: value };
      if (leavesSmart && currentBand(bandId)?.dynamic.auto) change.auto = false;
      updateBand(bandId, { dynamic: change });
    },
    end: () => {
      endGesture(param);
      endInteraction();
    },
  };
}

/**
 * A single-band entry reshapes the selected band; a chain adds its bands in the free slots and
 * says how many it could make.
 */
export function applyDynamicPreset(preset: DynamicPreset, selectedId: number): void {
  if (preset.bands.length === 1) {
    if (!currentBand(selectedId)) return;
    updateBand(selectedId, singleBandChange(preset.bands[0]));
    pushHistory(presetHistoryLabel(1));
    return;
  }
  // New bands cannot be made on a peer from here; saying its slots are full would be false.
  if (isCurrentPeer(pageState.peek())) {
    showToast(PEER_CHAIN_REPORT, PRESET_REPORT_MS, "warning");
    return;
  }
  const created = addBandsWithHistory(preset.bands.map(chainBandFields), presetHistoryLabel);
  if (created.length > 0) dynamicFaceBand.value = created[0];
  showToast(chainReport(created.length, preset.bands.length), PRESET_REPORT_MS, created.length < preset.bands.length ? "warning" : "info");
}

/** Any choice in the sidechain menu also switches the band's dynamics on. */
export function chooseSidechain(bandId: number, source: string): void {
  applyChoice(bandId, { dynamic: { enabled: true, sidechainSource: source } });
}

