// MIDI learn as the page sees it: which controls can be learned, what the user is told, and
// the small flow of learning and clearing mappings. Everything here is plain data and plain
// functions; the page component performs the bridge calls a step asks for and feeds the
// answers back in, so the whole flow can be exercised without a DOM or a bridge.

export const BAND_COUNT = 12;

export interface MidiTarget {
  /** The native parameter id handed to `startMidiLearn`. */
  parameterId: string;
  /** How notices name the control. */
  name: string;
  /** The short button label. */
  label: string;
  testId: string;
}

export type BandControl = "freq" | "gain" | "q";

const BAND_CONTROLS: ReadonlyArray<{ key: BandControl; label: string; name: string }> = [
  { key: "freq", label: "Freq", name: "Frequency" },
  { key: "gain", label: "Gain", name: "Gain" },
  { key: "q", label: "Q", name: "Q" },
];

export function bandTargets(band: number): MidiTarget[] {
  return BAND_CONTROLS.map((c) => ({
    parameterId: `band${band}_${c.key}`,
    name: `Band ${band} ${c.name}`,
    label: c.label,
    testId: `midi-learn-band${band}-${c.key}`,
  }));
}

export const GLOBAL_TARGETS: readonly MidiTarget[] = [
  { parameterId: "master_out", name: "Master Output", label: "Master Out", testId: "midi-learn-master-out" },
  { parameterId: "global_bypass", name: "Global Bypass", label: "Bypass", testId: "midi-learn-global-bypass" },
];

/** One row of the page per band, labelled "01" … "12". */
export const BAND_ROWS: ReadonlyArray<{ band: number; label: string; targets: MidiTarget[] }> = Array.from({ length: BAND_COUNT }, (_, i) => ({
  band: i + 1,
  label: String(i + 1).padStart(2, "0"),
  targets: bandTargets(i + 1),
}));

const ALL_TARGETS = new Map<string, MidiTarget>([...BAND_ROWS.flatMap((r) => r.targets), ...GLOBAL_TARGETS].map((t) => [t.parameterId, t]));

export function targetFor(parameterId: string): MidiTarget | undefined {
  return ALL_TARGETS.get(parameterId);
}

// ---- Texts -------------------------------------------------------------------------------------

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export const TEXT = {
  listening: "Move a hardware control",
  cancelled: "MIDI Learn cancelled",
  learnUnavailable: "MIDI Learn is unavailable in this host",
  nothingToClear: "No MIDI mappings to clear",
  readFailed: "Could not read MIDI mappings",
  clearUnavailable: "MIDI mapping controls are unavailable in this host",
  clearVanished: "MIDI mapping controls became unavailable",
  confirmTitle: "Clear all MIDI mappings?",
  confirmButton: "Clear Mappings",
  mapped: (target: MidiTarget) => `${target.name} mapped`,
  confirmMessage: (n: number) => `This removes ${plural(n, "saved controller mapping")} from VornelEQ. EQ settings and presets are unaffected.`,
  cleared: (n: number) => `${plural(n, "MIDI mapping")} cleared`,
} as const;

/** How long each notice stays; null stays until something replaces it. */
export const NOTICE_MS = {
  listening: null,
  mapped: 2200,
  cancelled: 1800,
  learnUnavailable: 2600,
  /** The header's default for its own actions' notices. */
  other: 3000,
} as const;

// ---- Flow --------------------------------------------------------------------------------------

export type NoticeKind = "listening" | "success" | "notice" | "error";

export interface Notice {
  text: string;
  kind: NoticeKind;
  ms: number | null;
  /** Tells a notice from the one it replaced, so a stale expiry timer clears nothing. */
  serial: number;
}

export interface MidiLearnState {
  /** The control armed for learning, or null. */
  learning: MidiTarget | null;
  notice: Notice | null;
  /** A `getMidiMappings` answer is awaited. */
  reading: boolean;
  /** The confirmation is open for these controller numbers. */
  confirming: number[] | null;
  serial: number;
}

export const initialMidiLearnState: MidiLearnState = { learning: null, notice: null, reading: false, confirming: null, serial: 0 };

export type BridgeCall =
  | { method: "startMidiLearn"; args: [string] }
  | { method: "stopMidiLearn"; args: [] }
  | { method: "getMidiMappings"; args: [] }
  | { method: "clearMidiMapping"; args: [number] };

export type MidiLearnEvent =
  | { type: "learn"; parameterId: string }
  /** The native learn state changed (the window event's `detail`, whatever it holds). */
  | { type: "learnState"; detail: unknown }
  /** Escape: true when it was used up here (learning cancelled or confirmation dismissed). */
  | { type: "escape" }
  | { type: "clearAll" }
  /** What `getMidiMappings` settled with; `failed` when it threw or rejected. */
  | { type: "mappingsRead"; answer: unknown; failed?: boolean }
  | { type: "confirmClear" }
  | { type: "dismissConfirm" }
  | { type: "noticeExpired"; serial: number }
  | { type: "close" };

/** Which bridge methods the host offers, asked at the moment they are needed. */
export type HasMethod = (name: BridgeCall["method"]) => boolean;

export interface Step {
  state: MidiLearnState;
  calls: BridgeCall[];
  /** False when the event changed nothing here (an Escape the page may use to close). */
  handled: boolean;
}

function withNotice(s: MidiLearnState, text: string, kind: NoticeKind, ms: number | null): MidiLearnState {
  const serial = s.serial + 1;
  return { ...s, serial, notice: { text, kind, ms, serial } };
}

const unchanged = (state: MidiLearnState): Step => ({ state, calls: [], handled: false });

/** The controller numbers of a `getMidiMappings` answer, ascending; null when it is no map. */
export function mappedControllers(answer: unknown): number[] | null {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return null;
  const ccs = Object.keys(answer)
    .filter((key) => /^\d{1,3}$/.test(key))
    .map(Number)
    .filter((cc) => cc <= 127);
  return [...new Set(ccs)].sort((a, b) => a - b);
}

export function midiLearnStep(s: MidiLearnState, event: MidiLearnEvent, has: HasMethod): Step {
  switch (event.type) {
    case "learn": {
      const target = targetFor(event.parameterId);
      if (!target) return unchanged(s);
      if (!has("startMidiLearn")) {
        return { state: withNotice({ ...s, learning: null }, TEXT.learnUnavailable, "error", NOTICE_MS.learnUnavailable), calls: [], handled: true };
      }
      // Arming another control while one is armed simply retargets the native side.
      return {
        state: withNotice({ ...s, learning: target, confirming: null }, TEXT.listening, "listening", NOTICE_MS.listening),
        calls: [{ method: "startMidiLearn", args: [target.parameterId] }],
        handled: true,
      };
    }
    case "learnState": {
      const detail = event.detail as { active?: unknown } | null | undefined;
      if (!s.learning || typeof detail !== "object" || detail === null || detail.active !== false) return unchanged(s);
      return { state: withNotice({ ...s, learning: null }, TEXT.mapped(s.learning), "success", NOTICE_MS.mapped), calls: [], handled: true };
    }
    case "escape": {
      if (s.confirming) return { state: { ...s, confirming: null }, calls: [], handled: true };
      if (!s.learning) return unchanged(s);
      return {
        state: withNotice({ ...s, learning: null }, TEXT.cancelled, "notice", NOTICE_MS.cancelled),
        calls: [{ method: "stopMidiLearn", args: [] }],
        handled: true,
      };
    }
    case "clearAll": {
      if (s.reading || s.confirming) return unchanged(s);
      if (!has("getMidiMappings") || !has("clearMidiMapping")) {
        return { state: withNotice(s, TEXT.clearUnavailable, "error", NOTICE_MS.other), calls: [], handled: true };
      }
      // Clearing is a different task from learning: an armed control is disarmed quietly so the
      // next controller moved is not bound behind the user's back.
      const stop: BridgeCall[] = s.learning ? [{ method: "stopMidiLearn", args: [] }] : [];
      const cleared = s.learning ? { ...s, learning: null, notice: null } : s;
      return { state: { ...cleared, reading: true }, calls: [...stop, { method: "getMidiMappings", args: [] }], handled: true };
    }
    case "mappingsRead": {
      if (!s.reading) return unchanged(s);
      const ccs = event.failed ? null : mappedControllers(event.answer);
      const read = { ...s, reading: false };
      if (ccs === null) return { state: withNotice(read, TEXT.readFailed, "error", NOTICE_MS.other), calls: [], handled: true };
      if (ccs.length === 0) return { state: withNotice(read, TEXT.nothingToClear, "notice", NOTICE_MS.other), calls: [], handled: true };
      return { state: { ...read, confirming: ccs }, calls: [], handled: true };
    }
    case "confirmClear": {
      const ccs = s.confirming;
      if (!ccs) return unchanged(s);
      const closed = { ...s, confirming: null };
      if (!has("clearMidiMapping")) return { state: withNotice(closed, TEXT.clearVanished, "error", NOTICE_MS.other), calls: [], handled: true };
      return {
        state: withNotice(closed, TEXT.cleared(ccs.length), "success", NOTICE_MS.other),
        calls: ccs.map((cc) => ({ method: "clearMidiMapping", args: [cc] })),
        handled: true,
      };
    }
    case "dismissConfirm":
      return s.confirming ? { state: { ...s, confirming: null }, calls: [], handled: true } : unchanged(s);
    case "noticeExpired":
      return s.notice && s.notice.serial === event.serial ? { state: { ...s, notice: null }, calls: [], handled: true } : unchanged(s);
    case "close": {
      // A learn left armed behind a closed page would bind the next controller anyone moves.
      const calls: BridgeCall[] = s.learning ? [{ method: "stopMidiLearn", args: [] }] : [];
      return { state: { ...initialMidiLearnState, serial: s.serial }, calls, handled: calls.length > 0 };
    }
  }
}
