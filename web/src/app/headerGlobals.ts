// What the header's gain scale and polarity controls do to the store and the host: each
// interaction is one gesture on its parameter and one history entry. While a peer is the
// current instance both stay put (the peer's editor owns them; see HeaderGlobals).

import { pageState } from "../store/store";
import { isCurrentPeer } from "../store/state";
import { setGlobal } from "../bridge/sync";
import { beginGesture, endGesture, endInteraction } from "../editing/actions";
import { clampKnob, type KnobScale } from "../controls/knob";
import type { EditSession } from "../controls/editSession";

export const GAIN_SCALE_PARAM = "gain_scale";
export const PHASE_PARAM = "global_phase_invert";

/** 0 % flattens every bell and shelf, 200 % doubles them; double-click or Alt-click gives 100 %. */
export const SCALE_KNOB: KnobScale = { min: 0, max: 200, defaultValue: 100 };

/**
 * A gain scale as it is written: on the parameter's 0.1 grid, and on whole percents unless the
 * move was a fine one (Shift), so drags and wheel runs land on round values.
 */
export function snapScale(value: number, fine = true): number {
  const v = clampKnob(SCALE_KNOB, value);
  return fine ? Math.round(v * 10) / 10 : Math.round(v);
}

export const gainScaleSession: EditSession = {
  begin: () => beginGesture(GAIN_SCALE_PARAM),
  change: (value) => {
    if (!isCurrentPeer(pageState.peek())) setGlobal("gainScale", snapScale(value));
  },
  end: () => {
    endGesture(GAIN_SCALE_PARAM);
    endInteraction();
  },
};

/** Normal to Inverted and back: one gesture-wrapped write, one history entry. */
export function togglePhase(): void {
  const s = pageState.peek();
  if (isCurrentPeer(s) || !s.hydrated) return;
  beginGesture(PHASE_PARAM);
  setGlobal("phaseInvert", !s.phaseInvert);
  endGesture(PHASE_PARAM);
  endInteraction();
}
