// The dock's dynamic face for the selected band: the way back, the target list and switching
// dynamics off; Manual or Smart; threshold, range, attack and release; presets and the sidechain
// source.

import { useEffect, useRef } from "preact/hooks";
import type { Band } from "../store/bands";
import { Knob } from "../controls/Knob";
import { dynamicTelemetryPanel } from "../graph/telemetry";
import { RANGE_COMMIT_MS } from "./rangeRing";
import { dbText, DYNAMIC_KNOB_SIZE, DYNAMIC_KNOBS, knobColours, MANUAL_TIP, msText, smartThreshold, SMART_TIP, suggestedTimes } from "./dynamicRules";
import { closeDynamicFace, disableDynamic, dynamicKnobSession, openTargetList, setSmart } from "./dynamicActions";
import { PresetList } from "./PresetList";
import { presetListOpen } from "./faceState";
import { SidechainMenu } from "./SidechainMenu";
import "./dynamic.css";

/** The Smart threshold as shown: it follows the detector's reports, ignoring wobbles. */
function useSmartThreshold(band: Band): number {
  const shown = useRef<{ bandId: number; value: number } | null>(null);
  const reported = dynamicTelemetryPanel.value.threshold[band.id];
  const previous = shown.current?.bandId === band.id ? shown.current.value : null;
  const value = smartThreshold(previous, reported, band.dynamic.threshold);
  shown.current = { bandId: band.id, value };
  return value;
}

type KnobField = "threshold" | "range" | "attack" | "release";

/** One knob with its value under it. Range keeps the mode; the others take the band back to Manual. */
function DynamicKnob(props: { band: Band; field: KnobField; label: string; value: number; colour: string; text: (v: number) => string; valueColour?: string }) {
  const { band, field } = props;
  const isRange = field === "range";
  return (
    <div class="dyn-knob">
      <Knob
        scale={DYNAMIC_KNOBS[field]}
        size={DYNAMIC_KNOB_SIZE}
        label={props.label}
        value={props.value}
        testId={`dyn-knob-${field}`}
        session={dynamicKnobSession(band.id, field, !isRange)}
        colour={props.colour}
        commitIntervalMs={isRange ? RANGE_COMMIT_MS : undefined}
        valueText={props.text}
      />
      <span class="dyn-knob-value" data-testid={`dyn-value-${field}`} style={props.valueColour ? { color: props.valueColour } : undefined}>
        {props.text(props.value)}
      </span>
    </div>
  );
}

export function DynamicFace({ band }: { band: Band }) {
  const d = band.dynamic;
  const smart = d.auto;
  const presetsOpen = presetListOpen.value;
  const setPresetsOpen = (open: boolean) => (presetListOpen.value = open);
  // The list belongs to this face: it goes when the face closes.
  useEffect(() => () => void (presetListOpen.value = false), []);
  const smartThresh = useSmartThreshold(band);
  const suggested = suggestedTimes(band.freq, band.q, d.range);
  const colours = knobColours(smart, d.range);
  const shown = smart ? { threshold: smartThresh, attack: suggested.attack, release: suggested.release } : d;
  return (
    <div class={`dyn-face ${smart ? "smart" : ""}`} data-testid="dyn-face" data-band-id={band.id}>
      <div class="dyn-head">
        <button type="button" class="dyn-button" data-testid="dyn-back" title="Back to the band controls" onClick={closeDynamicFace}>
          Back
        </button>
        <span class="dock-band dyn-title">
          BAND <b>{String(band.id).padStart(2, "0")}</b>
        </span>
        <div class="dyn-mode" role="radiogroup" aria-label="Dynamic mode">
          <button type="button" role="radio" aria-checked={!smart} class={!smart ? "on" : ""} data-testid="dyn-mode-manual" title={MANUAL_TIP} onClick={() => setSmart(band.id, false)}>
            Manual
          </button>
          <button type="button" role="radio" aria-checked={smart} class={smart ? "on" : ""} data-testid="dyn-mode-smart" title={SMART_TIP} onClick={() => setSmart(band.id, true)}>
            Smart
          </button>
        </div>
        <button type="button" class="dyn-button" data-testid="dyn-instances" title="Instances" onClick={openTargetList}>
          Instances
        </button>
        <button type="button" class="dyn-button dyn-disable" data-testid="dyn-disable" title="Switch dynamics off for this band" onClick={() => disableDynamic(band.id)}>
          Disable
        </button>
      </div>
      <div class="dyn-body">
        <div class="dyn-knobs">
          <DynamicKnob band={band} field="threshold" label={smart ? "Smart Th" : "Thresh"} value={shown.threshold} colour={colours.others} text={dbText} />
          <DynamicKnob band={band} field="range" label="Range" value={d.range} colour={colours.range} text={dbText} valueColour={colours.range} />
          <DynamicKnob band={band} field="attack" label={smart ? "Smart Atk" : "Atk"} value={shown.attack} colour={colours.others} text={msText} />
          <DynamicKnob band={band} field="release" label={smart ? "Smart Rel" : "Rel"} value={shown.release} colour={colours.others} text={msText} />
        </div>
        <div class="dyn-side">
          <button type="button" class={`dyn-button dyn-presets ${presetsOpen ? "open" : ""}`} data-testid="dyn-presets" aria-expanded={presetsOpen} title="Dynamic presets" onClick={() => setPresetsOpen(!presetsOpen)}>
            Presets
          </button>
          <SidechainMenu band={band} />
        </div>
      </div>
      {presetsOpen ? <PresetList bandId={band.id} onClose={() => setPresetsOpen(false)} /> : null}
    </div>
  );
}
