// One Smart EQ run at a time: the panel's options, the run's state as the panel shows it, and
// the run itself — listening to the shared spectrum for a few seconds, then checking that the
// instance is still the one it listened to and unchanged, then proposing and applying.

import { computed, effect, signal } from "@preact/signals";
import { pageState } from "../store/store";
import { currentCard, type PageState } from "../store/state";
import { subscribeSpectrum } from "../graph/spectrum";
import { renderingSuspended } from "../graph/rendering";
import { currentPeer } from "../peers/peerSync";
import { hostIdOf } from "../peers/peerList";
import { accumulate, createCapture, type Capture } from "./capture";
import { summarise } from "./analyse";
import { propose, type Proposal } from "./propose";
import { applySmartProposal } from "./applySmart";
import { DEFAULT_PROFILE_ID, needsLabel, profileById, profilesFor, sourceKindOf, type Audience, type Intensity, type Placement, type Profile } from "./profiles";
import {
  CAPTURE_MS,
  MESSAGES,
  appliedBandsHold,
  bandsSignature,
  MIN_ACCEPTED_FRAMES,
  PROGRESS_MS,
  cardSignature,
  completeMessage,
  errorForReason,
  failureMessage,
  frameArray,
  frameFromTarget,
  nextRevision,
  noCorrection,
  progressAt,
  targetKey,
  type AppliedBands,
  type Message,
  type Phase,
  type Revision,
} from "./runRules";

export interface SmartOptions {
  audience: Audience;
  profileId: string;
  placement: Placement;
  intensity: Intensity;
  dynamicDecisions: boolean;
}

export const DEFAULT_OPTIONS: SmartOptions = { audience: "producer", profileId: DEFAULT_PROFILE_ID, placement: "fresh", intensity: "standard", dynamicDecisions: true };

export interface RunView {
  phase: Phase;
  message: Message | null;
  progress: number;
  /** What was applied, for the panel to list. */
  proposal: Proposal | null;
  /** After an apply: the card and bands it wrote, which the panel checks its claim against. */
  applied: AppliedBands | null;
}

const IDLE: RunView = { phase: "idle", message: null, progress: 0, proposal: null, applied: null };
/** A finished apply whose bands the card no longer has (undone, changed): ready to run again. */
export const NOT_APPLIED: RunView = { ...IDLE, message: MESSAGES.notApplied };

export const smartOptions = signal<SmartOptions>(DEFAULT_OPTIONS);
export const smartRun = signal<RunView>(IDLE);
export const smartPanelOpen = signal(false);
/** True while the walkthrough's demonstration owns the panel; options and runs wait. */
export const smartDemoActive = signal(false);

/**
 * The run as the panel and the header show it. The run remembers what it wrote; whether that is
 * still applied is read from the card each time, never kept: after an undo, redo, history jump
 * or edit that leaves other bands, the panel stops saying "applied" and offers a new run. On
 * another card, the panel is that card's, idle.
 */
export function shownRun(run: RunView, s: PageState): RunView {
  if (run.phase !== "complete" || !run.applied) return run;
  if (appliedBandsHold(run.applied, targetKey(s.activeSlot, s.currentInstanceId), currentCard(s))) return run;
  return run.applied.key === targetKey(s.activeSlot, s.currentInstanceId) ? NOT_APPLIED : IDLE;
}

export const shownSmartRun = computed(() => shownRun(smartRun.value, pageState.value));

export const isRunning = (view: RunView = smartRun.peek()): boolean => view.phase === "listening" || view.phase === "applying";

/** Options change only between runs, and a change clears a finished or failed result. */
export function setSmartOptions(change: Partial<SmartOptions>): void {
  if (isRunning() || smartDemoActive.peek()) return;
  let next = { ...smartOptions.peek(), ...change };
  if (change.audience !== undefined && change.profileId === undefined && change.audience !== smartOptions.peek().audience) {
    next = { ...next, profileId: profilesFor(change.audience)[0].id };
  }
  smartOptions.value = next;
  if (smartRun.peek().phase !== "idle") smartRun.value = IDLE;
}

interface ActiveRun {
  id: number;
  capture: Capture;
  key: string;
  revision: Revision;
  startRevision: number;
  stop: () => void;
}

let runCounter = 0;
let active: ActiveRun | null = null;

function watchedKey(): string {
  const s = pageState.peek();
  return targetKey(s.activeSlot, s.currentInstanceId);
}

function endListening(run: ActiveRun): void {
  run.stop();
  run.stop = () => undefined;
}

function finish(run: ActiveRun, view: RunView): void {
  endListening(run);
  if (active === run) active = null;
  smartRun.value = view;
}

const isCurrent = (run: ActiveRun) => active === run && run.id === runCounter;

export function startSmart(now: () => number = () => Date.now()): void {
  if (isRunning() || smartDemoActive.peek()) return;
  const options = smartOptions.peek();
  const profile = profileById(options.profileId);
  const s = pageState.peek();
  const card = currentCard(s);
  const instanceName = card?.name ?? "";
  if (needsLabel(profile, sourceKindOf(instanceName))) {
    smartRun.value = { ...IDLE, phase: "error", message: MESSAGES.needsLabel };
    return;
  }

  const peer = currentPeer(s);
  const peerHost = peer ? hostIdOf(peer) : null;
  const key = targetKey(s.activeSlot, s.currentInstanceId);
  const id = ++runCounter;
  const run: ActiveRun = { id, capture: createCapture(), key, revision: { signature: cardSignature(card), revision: 0 }, startRevision: 0, stop: () => undefined };
  active = run;
  const startedAt = now();
  smartRun.value = { ...IDLE, phase: "listening", message: MESSAGES.listening };

  // The target card's revision: it moves on with every change of what the run will overwrite.
  const stopWatching = effect(() => {
    const st = pageState.value;
    if (targetKey(st.activeSlot, st.currentInstanceId) !== run.key) return;
    run.revision = nextRevision(run.revision, cardSignature(currentCard(st)));
  });
  const unsubscribe = subscribeSpectrum((frame) => {
    if (!isCurrent(run) || !frameFromTarget(frame, peerHost)) return;
    const bins = frameArray(frame, options.placement);
    if (bins) accumulate(run.capture, bins);
  });
  const ticker = setInterval(() => {
    if (!isCurrent(run)) return;
    // Visual sleep takes the spectrum away: the run ends as a cancel does.
    if (renderingSuspended()) {
      cancelSmart();
      return;
    }
    smartRun.value = { ...smartRun.peek(), progress: progressAt(now() - startedAt) };
  }, PROGRESS_MS);
  const timer = setTimeout(() => conclude(run, profile, instanceName, options), CAPTURE_MS);
  run.stop = () => {
    clearInterval(ticker);
    clearTimeout(timer);
    unsubscribe();
    stopWatching();
  };
}

function conclude(run: ActiveRun, profile: Profile, instanceName: string, options: SmartOptions): void {
  if (!isCurrent(run)) return;
  // The revision is read before the watchers stop: a change in this very tick still counts.
  const revision = run.revision.revision;
  endListening(run);
  if (run.capture.accepted < MIN_ACCEPTED_FRAMES) {
    finish(run, { ...IDLE, phase: "error", message: MESSAGES.notEnoughAudio });
    return;
  }
  smartRun.value = { ...IDLE, phase: "applying", message: MESSAGES.applying, progress: smartRun.peek().progress };
  requestAnimationFrame(() => {
    if (!isCurrent(run)) return;
    try {
      if (watchedKey() !== run.key) return finish(run, { ...IDLE, phase: "error", message: MESSAGES.targetChanged });
      if (revision !== run.startRevision) return finish(run, { ...IDLE, phase: "error", message: MESSAGES.eqChanged });
      const proposal = propose(summarise(run.capture), { profile, instanceName, intensity: options.intensity, dynamicDecisions: options.dynamicDecisions });
      if (proposal.suggestions.length === 0) return finish(run, { ...IDLE, phase: "complete", message: noCorrection(profile), proposal });
      const outcome = applySmartProposal(proposal, options.placement, run.key);
      if (outcome.created.length === 0) return finish(run, { ...IDLE, phase: "error", message: errorForReason(outcome.reason) });
      const applied = proposal.suggestions.slice(0, 12).filter((_, i) => options.placement === "fresh" || i < outcome.created.length);
      const dynamicCount = applied.filter((b) => b.dynamic.enabled).length;
      // What the card holds now is what Smart wrote; the panel's "applied" is checked against it.
      const written: AppliedBands = { key: run.key, signature: bandsSignature(currentCard(pageState.peek())?.bands) };
      finish(run, { phase: "complete", message: completeMessage(profile, proposal, outcome.created.length, dynamicCount), progress: 1, proposal: { ...proposal, suggestions: applied }, applied: written });
    } catch (error) {
      finish(run, { ...IDLE, phase: "error", message: failureMessage(error) });
    }
  });
}

/** Ends a run without applying anything. */
export function cancelSmart(): void {
  const run = active;
  runCounter++;
  active = null;
  if (run) endListening(run);
  if (isRunning()) smartRun.value = IDLE;
}

/** For tests: back to the defaults with no run. */
export function resetSmart(): void {
  cancelSmart();
  smartOptions.value = DEFAULT_OPTIONS;
  smartRun.value = IDLE;
  smartPanelOpen.value = false;
}
