// What the EQ display needs from the page's store, read in one place: the current instance's
// bands and global controls, local or peer alike.

import type { Band } from "../store/bands";
import { currentCard, isCurrentPeer, liveBands, type BandSoloMode, type PageState } from "../store/state";

export interface EqStoreView {
  instanceId: string;
  bands: readonly Band[];
  globalBypass: boolean;
  gainScale: number;
  emphasized: boolean;
  selectedId: number;
  bandSoloMode: BandSoloMode;
  /** A peer that cannot send its dynamic telemetry is shown at rest. */
  telemetryUnavailable: boolean;
}

const NO_BANDS: readonly Band[] = [];

/**
 * A local instance's global controls live in the page's own fields (the card's copy of the gain
 * scale is not kept current); a peer's live on its card.
 */
export function eqStoreView(s: PageState): EqStoreView {
  const card = currentCard(s);
  const peer = isCurrentPeer(s);
  return {
    instanceId: s.currentInstanceId,
    bands: card ? liveBands(card.bands) : NO_BANDS,
    globalBypass: peer ? (card?.bypassed ?? false) : s.globalBypass,
    gainScale: peer ? (card?.gainScale ?? 100) : s.gainScale,
    emphasized: card?.emphasized ?? false,
    selectedId: s.selectedBandId,
    bandSoloMode: s.settings.bandSoloMode,
    telemetryUnavailable: peer && card?.supportsSelectedAnalyzer === false,
  };
}

/** Whether two views would draw differently (bands compared by identity: edits replace them). */
export function eqStoreViewChanged(a: EqStoreView | null, b: EqStoreView): boolean {
  if (!a) return true;
  if (a.bands.length !== b.bands.length || a.bands.some((band, i) => band !== b.bands[i])) return true;
  return (
    a.instanceId !== b.instanceId ||
    a.globalBypass !== b.globalBypass ||
    a.gainScale !== b.gainScale ||
    a.emphasized !== b.emphasized ||
    a.selectedId !== b.selectedId ||
    a.bandSoloMode !== b.bandSoloMode ||
    a.telemetryUnavailable !== b.telemetryUnavailable
  );
}
