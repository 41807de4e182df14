// When this editor page is the realtime visual owner, when it arms its sleep timer, sleeps and
// wakes, and what it tells the native side. Several editors can be open at once and only the
// one the user works in should spend effort on live visuals; the native side arbitrates focus
// and freezes resting web views, and this page follows the pointer, window focus, the native
// reports and the other pages' records. Everything outside comes in through `VisualSleepDeps`,
// so the rules run the same under fake timers.

import { acceptRecord, nextRecord, type ActiveEditorRecord } from "./activeEditor";

export const SLEEP_DELAY_MAC_MS = 8000;
export const SLEEP_DELAY_MS = 6000;
/** A state request right after a click's hydration began would only repeat its answer. */
export const HYDRATION_QUIET_MS = 350;

export type SleepCause = "peer-owner" | "window-blur" | "pointer-leave" | "pointer-leave-after-drag" | "native-owner";

export interface VisualSleepDeps {
  now(): number;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  isMac: boolean;
  editorId(): string;
  /** Tells the other editor pages; they may not be listening. */
  post(record: ActiveEditorRecord): void;
  /** `setEditorVisualSuspended(suspended, deep)` on the native side. */
  report(suspended: boolean, deep: boolean): void;
  /** The interactive visual-focus claim of the injected script; a no-op where it is missing. */
  claim(): void;
  /** The passive claim of the injected script, or undefined where the script has none. */
  passiveClaim(): (() => unknown) | undefined;
  requestFullState(reason: string): void;
  /** When the current instance is a peer: asks it for its state and answers true. */
  refreshCurrentPeer(): boolean;
  hydration(): { pending: boolean; startedAt: number };
  abandonHydration(): void;
  /** The page falls asleep: open menus close. */
  dispatchSleep(): void;
  /** Rendering suspended changed (an overlay open or asleep). */
  renderingSuspended(suspended: boolean): void;
  /** Anything a view may show changed. */
  changed(): void;
}

interface SleepTimer {
  epoch: number;
  cause: SleepCause;
  deadline: number;
  handle: unknown;
}

export interface PassiveClaimStats {
  inFlight: boolean;
  sequence: number;
  requested: number;
  accepted: number;
  rejected: number;
  skipped: number;
  stale: number;
  errors: number;
}

export class VisualSleep {
  readonly delay: number;
  /** A freshly opened editor stays awake at least this long when it loses window focus. */
  readonly graceUntil: number;

  realtimeOwner = true;
  activeEditor = false;
  windowFocused = false;
  sleeping = false;
  nativeKnown = false;
  pointerInside = false;
  leftWhileHeld = false;

  timer: Omit<SleepTimer, "handle"> | null = null;
  private timerHandle: unknown = undefined;
  generation = 0;
  epoch = 0;

  lastRecord: ActiveEditorRecord | null = null;
  nativeRevision: number | null = null;
  nativeRevisionActive = false;
  readonly passive: PassiveClaimStats = { inFlight: false, sequence: 0, requested: 0, accepted: 0, rejected: 0, skipped: 0, stale: 0, errors: 0 };

  private readonly overlays = new Set<string>();
  private lastReport: readonly [boolean, boolean] | null = null;
  private evaluatedKey: string;
  private suspendedPublished = false;

  constructor(private readonly deps: VisualSleepDeps) {
    this.delay = deps.isMac ? SLEEP_DELAY_MAC_MS : SLEEP_DELAY_MS;
    this.graceUntil = deps.now() + this.delay;
    // Nothing has changed yet: a freshly loaded editor is awake, and so is its native side.
    this.evaluatedKey = this.stateKey();
  }

  get overlayOpen(): boolean {
    return this.overlays.size > 0;
  }

  get renderingSuspended(): boolean {
    return this.overlayOpen || this.sleeping;
  }

  /** A press on a page that is not the owner must first fetch fresh state. */
  isVisualOwner(): boolean {
    return this.timer === null && !this.sleeping && this.realtimeOwner;
  }

  get lastReported(): readonly [boolean, boolean] | null {
    return this.lastReport;
  }

  /** The page is going away: no timer of it may fire. */
  dispose(): void {
    this.cancel();
  }

  // -------------------------------------------------------------------------------------------
  // Inputs

  setOverlayOpen(id: string, open: boolean): void {
    if (open) this.overlays.add(id);
    else this.overlays.delete(id);
    this.settle();
  }

  pointerEnter(): void {
    this.pointerInside = true;
    if (!this.deps.isMac && (this.timer !== null || this.sleeping || !this.realtimeOwner || !this.activeEditor)) {
      this.deps.claim();
      this.becomeActiveEditor();
      if (!this.deps.refreshCurrentPeer()) this.deps.requestFullState("pointer-enter");
    }
    this.settle();
  }

  /** `buttonHeld`: a drag that left the editor arms nothing until the button is released. */
  pointerLeave(buttonHeld: boolean): void {
    this.pointerInside = false;
    if (buttonHeld) this.leftWhileHeld = true;
    else if (!this.deps.isMac) this.arm("pointer-leave");
    this.settle();
  }

  /** A pointer up or cancel anywhere. */
  pointerRelease(): void {
    if (!this.leftWhileHeld) return;
    this.leftWhileHeld = false;
    if (!this.pointerInside && !this.deps.isMac) this.arm("pointer-leave-after-drag");
    this.settle();
  }

  windowFocus(): void {
    const passive = this.deps.passiveClaim();
    if (!passive) {
      this.windowFocused = true;
      if (!this.sleeping && this.realtimeOwner) {
        this.deps.claim();
        this.becomeActiveEditor();
        this.deps.requestFullState("window-focus");
      }
      this.settle();
      return;
    }
    if (this.passive.inFlight) {
      this.passive.skipped++;
      return;
    }
    const sequence = ++this.passive.sequence;
    this.passive.inFlight = true;
    this.passive.requested++;
    let answer: Promise<unknown>;
    try {
      answer = Promise.resolve(passive());
    } catch (error) {
      answer = Promise.reject(error);
    }
    const current = () => {
      if (sequence === this.passive.sequence) return true;
      this.passive.stale++;
      return false;
    };
    answer.then(
      (owned) => {
        if (!current()) return;
        this.passive.inFlight = false;
        if (owned === true) {
          this.passive.accepted++;
          this.windowFocused = true;
          this.becomeActiveEditor();
          this.deps.requestFullState("window-focus");
        } else {
          this.passive.rejected++;
          this.windowFocused = false;
        }
        this.settle();
      },
      () => {
        if (!current()) return;
        this.passive.inFlight = false;
        this.passive.errors++;
        this.deps.changed();
      },
    );
  }

  windowBlur(): void {
    this.windowFocused = false;
    // The answer of a claim asked for while focused no longer says anything about now.
    this.passive.sequence++;
    this.passive.inFlight = false;
    if (this.overlayOpen) {
      this.stayAwake();
    } else {
      if (this.deps.isMac) this.sendReport(true, false);
      this.arm("window-blur", this.activeEditor || !this.nativeKnown);
    }
    this.settle();
  }

  /** A record from another editor page (or this editor's own, formed in another page). */
  message(data: unknown): void {
    const record = acceptRecord(data, this.deps.now(), this.lastRecord);
    if (!record) return;
    this.lastRecord = record;
    if (record.editorId === this.deps.editorId()) {
      this.activeEditor = true;
      this.wake();
      if (!this.hydrationRecent()) this.deps.requestFullState("active-editor-broadcast");
    } else {
      this.activeEditor = false;
      if (this.overlayOpen) this.stayAwake();
      else this.arm("peer-owner");
    }
    this.settle();
  }

  /** `updateVisualFocusState` of the native side. */
  nativeFocus(active: boolean, editorId: unknown, revision: unknown): void {
    if (this.namesAnother(editorId)) return;
    if (typeof revision === "number" && Number.isFinite(revision) && revision >= 0) {
      const last = this.nativeRevision;
      if (last !== null && (revision < last || (revision === last && !active && this.nativeRevisionActive))) return;
      this.nativeRevision = revision;
      this.nativeRevisionActive = active;
    }
    this.nativeKnown = true;
    if (active) {
      const fullyActive = this.timer === null && !this.sleeping && this.realtimeOwner && this.activeEditor;
      this.lastRecord = nextRecord(this.deps.editorId(), this.deps.now(), this.lastRecord);
      this.activeEditor = true;
      this.wake();
      if (!fullyActive && !this.hydrationRecent()) this.deps.requestFullState("native-visual-focus");
    } else {
      this.activeEditor = false;
      if (this.overlayOpen) this.stayAwake();
      else this.arm("native-owner");
    }
    this.settle();
  }

  /** `updateVisualSleepDeadline`: the native side is about to freeze this editor's web view. */
  nativeSleepDeadline(editorId: unknown): void {
    if (this.namesAnother(editorId)) return;
    if (this.overlayOpen) {
      this.stayAwake();
    } else {
      this.cancel();
      this.fallAsleep(true);
    }
    this.settle();
  }

  // -------------------------------------------------------------------------------------------
  // Steps

  private namesAnother(editorId: unknown): boolean {
    const id = editorId === undefined || editorId === null ? "" : String(editorId);
    return id !== "" && id !== this.deps.editorId();
  }

  private hydrationRecent(): boolean {
    const h = this.deps.hydration();
    return h.pending || this.deps.now() - h.startedAt < HYDRATION_QUIET_MS;
  }

  private cancel(): void {
    if (this.timer) this.deps.clearTimer(this.timerHandle);
    this.timer = null;
    this.timerHandle = undefined;
    this.generation++;
  }

  private wake(): void {
    // A timer armed before this wake must never put the page to sleep afterwards.
    if (this.timer !== null || this.sleeping) this.epoch++;
    this.cancel();
    this.realtimeOwner = true;
    this.sleeping = false;
  }

  /** An open welcome screen or walkthrough keeps the page live and the native side told so. */
  private stayAwake(): void {
    this.wake();
    this.sendReport(false, false);
  }

  private arm(cause: SleepCause, honourStartGrace = false): void {
    // Asleep already, a further timer could only repeat the same step; and the page never
    // falls asleep under an open welcome screen or walkthrough.
    if (this.sleeping || this.overlayOpen) return;
    const now = this.deps.now();
    const wait = Math.max(this.delay, honourStartGrace ? this.graceUntil - now : 0);
    const deadline = now + wait;
    if (this.timer && this.timer.epoch === this.epoch && this.timer.deadline <= deadline) return;
    this.cancel();
    this.deps.abandonHydration();
    const generation = this.generation;
    const epoch = this.epoch;
    this.timer = { epoch, cause, deadline };
    this.timerHandle = this.deps.setTimer(() => {
      if (generation !== this.generation || epoch !== this.epoch) return;
      this.timer = null;
      this.timerHandle = undefined;
      this.fallAsleep(false);
      this.settle();
    }, wait);
  }

  private fallAsleep(abandonHydration: boolean): void {
    if (abandonHydration) this.deps.abandonHydration();
    this.deps.dispatchSleep();
    this.realtimeOwner = false;
    this.sleeping = true;
  }

  private becomeActiveEditor(): void {
    const alreadyActive = this.activeEditor && !this.sleeping && this.timer === null;
    this.activeEditor = true;
    this.wake();
    const record = nextRecord(this.deps.editorId(), this.deps.now(), this.lastRecord);
    this.lastRecord = record;
    if (!alreadyActive) this.deps.post(record);
  }

  private sendReport(suspended: boolean, deep: boolean): void {
    this.lastReport = [suspended, deep];
    this.deps.report(suspended, deep);
  }

  /** Asleep or awake, the rule's reports go out only when they differ from the last one sent:
      a repeated deep-sleep request would make the native side suspend and freeze again. */
  private reportChanged(suspended: boolean, deep: boolean): void {
    if (this.lastReport && this.lastReport[0] === suspended && this.lastReport[1] === deep) return;
    this.sendReport(suspended, deep);
  }

  private stateKey(): string {
    return [this.overlayOpen, this.sleeping, this.activeEditor, this.nativeKnown].join();
  }

  /** Re-evaluates what the native side is told whenever one of its inputs changed. */
  private settle(): void {
    if (this.stateKey() !== this.evaluatedKey) {
      this.evaluate();
      this.evaluatedKey = this.stateKey();
    }
    const suspended = this.renderingSuspended;
    if (suspended !== this.suspendedPublished) {
      this.suspendedPublished = suspended;
      this.deps.renderingSuspended(suspended);
    }
    this.deps.changed();
  }

  private evaluate(): void {
    if (this.overlayOpen) {
      this.cancel();
      this.realtimeOwner = true;
      this.sleeping = false;
      // Always sent: the native side may have started resting this editor since the last one.
      this.sendReport(false, false);
    } else if (this.sleeping) {
      this.reportChanged(true, true);
    } else if (this.nativeKnown && !this.activeEditor) {
      if (this.deps.isMac) this.reportChanged(true, false);
      this.arm("native-owner");
    } else {
      this.reportChanged(false, false);
    }
  }
}
