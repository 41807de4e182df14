// The Global Out module at the right of the lower panels: the output gain knob and the output
// options (character and whether the dB meter shows).

import { useRef, useState } from "preact/hooks";
import { useDismiss } from "../controls/useDismiss";
import { pageState } from "../store/store";
import { CHARACTER_MODES, currentCard, isCurrentPeer } from "../store/state";
import { setGlobal, setPageSetting } from "../bridge/sync";
import { beginGesture, endGesture, endInteraction } from "../editing/actions";
import { Knob } from "../controls/Knob";
import type { KnobScale } from "../controls/knob";
import type { EditSession } from "../controls/editSession";

export const OUT_KNOB: KnobScale = { min: -24, max: 24, defaultValue: 0 };
export const OUT_COMMIT_MS = 32;
export const CHARACTER_CAPTIONS = ["Default", "Color", "Tube"] as const;

/** "+1.5 dB", "-12.0 dB", "0.0 dB". */
export function formatOut(db: number): string {
  const digits = Math.abs(db).toFixed(1);
  return `${digits === "0.0" ? "" : db > 0 ? "+" : "-"}${digits} dB`;
}

/** A peer's output and character go to the peer (the store routes them); the local instance's through its parameters. */
function setOutput(control: "outputGain" | "characterMode", value: number): void {
  setGlobal(control, value);
}

const outSession: EditSession = {
  begin: () => beginGesture("master_out"),
  change: (v) => setOutput("outputGain", v),
  end: () => {
    endGesture("master_out");
    endInteraction();
  },
};

function OutputOptions({ character, meterHidden }: { character: number; meterHidden: boolean }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useDismiss(open, root, () => setOpen(false), true);

  return (
    <div class={`out-options ${open ? "open" : ""}`} ref={root}>
      <button type="button" class="out-options-button" data-testid="output-options" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        Output Options
      </button>
      {open ? (
        <div class="out-options-list" role="menu" data-testid="output-options-list">
          <div class="out-options-head">Output character</div>
          {CHARACTER_MODES.map((name, i) => (
            <button
              type="button"
              role="menuitemradio"
              aria-checked={character === i}
              class={`out-option ${character === i ? "current" : ""}`}
              data-testid={`output-character-${name.toLowerCase()}`}
              onClick={() => {
                setOpen(false);
                if (character === i) return;
                setOutput("characterMode", i);
                endInteraction();
              }}
            >
              <span>{name}</span>
              <span class="out-option-caption">{CHARACTER_CAPTIONS[i]}</span>
            </button>
          ))}
          <div class="out-options-head">dB Meter</div>
          {([false, true] as const).map((hidden) => (
            <button
              type="button"
              role="menuitemradio"
              aria-checked={meterHidden === hidden}
              class={`out-option ${meterHidden === hidden ? "current" : ""}`}
              data-testid={`output-meter-${hidden ? "hidden" : "shown"}`}
              onClick={() => {
                setOpen(false);
                if (meterHidden !== hidden) setPageSetting("meterHidden", hidden);
              }}
            >
              <span>{hidden ? "Hidden" : "Shown"}</span>
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

export function GlobalOut() {
  const s = pageState.value;
  const card = currentCard(s);
  const peer = isCurrentPeer(s);
  const out = peer ? card?.outputGain ?? 0 : s.outputGain;
  const character = peer ? card?.characterMode ?? 0 : s.characterMode;
  return (
    <section class="global-out" data-testid="global-out" data-panel="global-out" aria-label="Global Out" data-eq-control-surface>
      <div class="global-out-title">Global Out</div>
      <Knob scale={OUT_KNOB} size={54} label="Out" value={out} testId="output-knob" session={outSession} commitIntervalMs={OUT_COMMIT_MS} valueText={formatOut} />
      <div class="global-out-value" data-testid="output-gain-value">
        {formatOut(out)}
      </div>
      <OutputOptions character={character} meterHidden={s.settings.meterHidden} />
    </section>
  );
}
