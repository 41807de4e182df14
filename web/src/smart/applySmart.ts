// A finished proposal written into the instance the run listened to, the way a preset is: one
// whole-instance apply and one history step for the own instance, one band list for a peer.

import { pageState, updateState } from "../store/store";
import { currentCard, liveBands, slotList } from "../store/state";
import { withCurrentCardBands } from "../frame/cardEdits";
import { pushEntry } from "../frame/history";
import { pulseCurve } from "../graph/curvePulse";
import { applyWholeInstance } from "../bridge/sync";
import { currentPeer, sendPeerBandList } from "../peers/peerSync";
import { presetHistoryLabel } from "../dynamic/presets";
import { planApply, replaceHistoryLabel, type ApplyOutcome } from "./applyPlan";
import { targetKey } from "./runRules";
import type { Placement } from "./profiles";
import type { Proposal } from "./propose";

export function applySmartProposal(proposal: Proposal, placement: Placement, key: string): ApplyOutcome {
  const s = pageState.peek();
  const offered = Math.min(12, proposal.suggestions.length);
  if (targetKey(s.activeSlot, s.currentInstanceId) !== key) return { created: [], rejected: offered, reason: "stale-target" };
  const card = currentCard(s);
  if (!card) return { created: [], rejected: offered, reason: "missing-target" };
  const plan = planApply(liveBands(card.bands), proposal.suggestions, placement);
  if (plan.created.length === 0) return { created: [], rejected: plan.rejected, reason: plan.reason };
  const outcome: ApplyOutcome = { created: plan.created, rejected: plan.rejected };

  const peer = currentPeer(s);
  if (peer) {
    sendPeerBandList(peer, plan.bands);
    updateState((st) => ({ ...st, selectedBandId: plan.created[0] }));
    pulseCurve();
    return outcome;
  }

  const label = placement === "fresh" ? replaceHistoryLabel(proposal.profileLabel) : presetHistoryLabel(plan.created.length);
  let next = withCurrentCardBands(s, plan.bands);
  const slot = next.activeSlot;
  next = { ...next, selectedBandId: plan.created[0], history: { ...next.history, [slot]: pushEntry(next.history[slot], slotList(next, slot), label) } };
  pageState.value = next;
  const list = slotList(next, slot);
  const applied = currentCard(next)!;
  applyWholeInstance(list.indexOf(applied), list.length, applied);
  pulseCurve();
  return outcome;
}
