// The "MIDI Learn" page: arm one control for learning, hear back when the hardware control was
// bound, and clear every mapping. The flow itself is midiLearn.ts; this view performs the bridge
// calls a step asks for, feeds answers and native events back in, and times the notices.

import { useEffect, useRef, useState } from "preact/hooks";
import { callBridge, hasBridgeMethod } from "../bridge/vstBridge";
import { OverlayPanel } from "../controls/OverlayPanel";
import {
  BAND_ROWS,
  GLOBAL_TARGETS,
  TEXT,
  initialMidiLearnState,
  midiLearnStep,
  type BridgeCall,
  type MidiLearnEvent,
  type MidiLearnState,
  type MidiTarget,
} from "./midiLearn";

/** The window event the injected bridge raises when the native learn state changes. */
export const MIDI_LEARN_STATE_EVENT = "vornelEqMidiLearnState";

function useMidiLearnFlow(): [MidiLearnState, (event: MidiLearnEvent) => boolean] {
  const [state, setState] = useState(initialMidiLearnState);
  // Events arrive from timers, promises and window listeners; each must see the latest state.
  const current = useRef(state);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const dispatch = useRef<(event: MidiLearnEvent) => boolean>(() => false);

  dispatch.current = (event) => {
    const before = current.current;
    const step = midiLearnStep(before, event, hasBridgeMethod);
    current.current = step.state;
    for (const call of step.calls) perform(call);
    const notice = step.state.notice;
    if (notice !== before.notice) {
      clearTimeout(timer.current);
      if (notice && notice.ms !== null) timer.current = setTimeout(() => dispatch.current({ type: "noticeExpired", serial: notice.serial }), notice.ms);
    }
    if (step.state !== before) setState(step.state);
    return step.handled;
  };

  function perform(call: BridgeCall): void {
    if (call.method !== "getMidiMappings") {
      callBridge(call.method, call.args, undefined);
      return;
    }
    // The native answer comes back as a promise; an older bridge may answer directly.
    Promise.resolve(callBridge<unknown>("getMidiMappings", [], undefined)).then(
      (answer) => dispatch.current({ type: "mappingsRead", answer }),
      () => dispatch.current({ type: "mappingsRead", answer: undefined, failed: true }),
    );
  }

  useEffect(() => {
    const onState = (e: Event) => dispatch.current({ type: "learnState", detail: (e as CustomEvent).detail });
    window.addEventListener(MIDI_LEARN_STATE_EVENT, onState);
    return () => {
      window.removeEventListener(MIDI_LEARN_STATE_EVENT, onState);
      clearTimeout(timer.current);
      dispatch.current({ type: "close" });
    };
  }, []);

  return [state, (event) => dispatch.current(event)];
}

function LearnButton({ target, learning, onLearn }: { target: MidiTarget; learning: MidiTarget | null; onLearn: (t: MidiTarget) => void }) {
  const armed = learning?.parameterId === target.parameterId;
  return (
    <button class={`midi-learn-button ${armed ? "armed" : ""}`} data-testid={target.testId} aria-pressed={armed} title={`Learn ${target.name}`} onClick={() => onLearn(target)}>
      {target.label}
    </button>
  );
}

export function MidiLearnPage({ onClose }: { onClose: () => void }) {
  const [state, dispatch] = useMidiLearnFlow();
  const learn = (t: MidiTarget) => dispatch({ type: "learn", parameterId: t.parameterId });
  const notice = state.notice;

  return (
    <OverlayPanel title="MIDI Learn" caption="Map CC Controls" testId="midi-learn-page" class="midi-page" onClose={onClose} onEscape={() => dispatch({ type: "escape" })}>
      <p class="midi-intro">Choose a control, then move one hardware knob or fader.</p>
      <div class="midi-grid" role="group" aria-label="Bands">
        {BAND_ROWS.map((row) => (
          <div class="midi-row" key={row.band}>
            <span class="midi-row-label">{row.label}</span>
            {row.targets.map((t) => (
              <LearnButton key={t.parameterId} target={t} learning={state.learning} onLearn={learn} />
            ))}
          </div>
        ))}
      </div>
      <div class="midi-row midi-global" role="group" aria-label="Global">
        <span class="midi-row-label">Global</span>
        {GLOBAL_TARGETS.map((t) => (
          <LearnButton key={t.parameterId} target={t} learning={state.learning} onLearn={learn} />
        ))}
      </div>
      <footer class="midi-foot">
        <div class={`midi-notice-line ${notice ? notice.kind : ""}`}>
          {notice?.kind === "listening" ? <span class="midi-pulse" aria-hidden="true" /> : null}
          <p class="midi-notice" data-testid="midi-learn-notice" role="status" aria-live="polite">
            {notice?.text ?? ""}
          </p>
          {notice?.kind === "listening" ? <span class="midi-hint">Esc cancels</span> : null}
        </div>
        <button class="midi-clear" data-testid="midi-clear-all" disabled={state.reading} onClick={() => dispatch({ type: "clearAll" })}>
          Clear All Mappings
        </button>
      </footer>
      {state.confirming ? (
        <div class="midi-confirm-backdrop">
          <div class="midi-confirm" role="alertdialog" aria-label={TEXT.confirmTitle}>
            <h3 class="midi-confirm-title">{TEXT.confirmTitle}</h3>
            <p class="midi-confirm-message">{TEXT.confirmMessage(state.confirming.length)}</p>
            <div class="midi-confirm-buttons">
              <button data-testid="midi-clear-cancel" onClick={() => dispatch({ type: "dismissConfirm" })}>
                Cancel
              </button>
              <button class="warning" data-testid="midi-clear-confirm" onClick={() => dispatch({ type: "confirmClear" })}>
                {TEXT.confirmButton}
              </button>
            </div>
          </div>
        </div>
      ) : null}
    </OverlayPanel>
  );
}
