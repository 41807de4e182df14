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
          <div class="dyn-knob">
            <Knob
              scale={DYNAMIC_KNOBS.threshold}
              size={DYNAMIC_KNOB_SIZE}
              label={smart ? "Smart Th" : "Thresh"}
              value={shown.threshold}
              testId="dyn-knob-threshold"
              session={dynamicKnobSession(band.id, "threshold", true)}
              colour={colours.others}
              valueText={dbText}
            />
            <span class="dyn-knob-value" data-testid="dyn-value-threshold">
              {dbText(shown.threshold)}
            </span>
          </div>
          <div class="dyn-knob">
            <Knob
              scale={DYNAMIC_KNOBS.range}
              size={DYNAMIC_KNOB_SIZE}
              label="Range"
              value={d.range}
              testId="dyn-knob-range"
              session={dynamicKnobSession(band.id, "range", false)}
              colour={colours.range}
              commitIntervalMs={RANGE_COMMIT_MS}
              valueText={dbText}
            />
            <span class="dyn-knob-value" data-testid="dyn-value-range" style={{ color: colours.range }}>
              {dbText(d.range)}
            </span>
          </div>
          <div class="dyn-knob">
            <Knob
              scale={DYNAMIC_KNOBS.attack}
              size={DYNAMIC_KNOB_SIZE}
              label={smart ? "Smart Atk" : "Atk"}
              value={shown.attack}
              testId="dyn-knob-attack"
              session={dynamicKnobSession(band.id, "attack", true)}
              colour={colours.others}
              valueText={msText}
            />
            <span class="dyn-knob-value" data-testid="dyn-value-attack">
              {msText(shown.attack)}
            </span>
          </div>
          <div class="dyn-knob">
            <Knob
              scale={DYNAMIC_KNOBS.release}
              size={DYNAMIC_KNOB_SIZE}
              label={smart ? "Smart Rel" : "Rel"}
              value={shown.release}
              testId="dyn-knob-release"
              session={dynamicKnobSession(band.id, "release", true)}
              colour={colours.others}
              valueText={msText}
            />
            <span class="dyn-knob-value" data-testid="dyn-value-release">
              {msText(shown.release)}
            </span>
          </div>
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
