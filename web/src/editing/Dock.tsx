// The selected-band dock at the bottom of the stage: the band's header with its exact values,
// its shape, slope and routing, three knobs, and the way into Dynamic EQ.

import { pageState } from "../store/store";
import { slotList } from "../store/state";
import { isCutType, type Band, type BandType, type Routing, type Slope } from "../store/bands";
import { NumericField } from "../controls/NumericField";
import { Knob } from "../controls/Knob";
import { Menu } from "../controls/Menu";
import type { KnobScale } from "../controls/knob";
import { displayText } from "../controls/numeric";
import { bandColour } from "../graph/colours";
import { lowerPanelsFaded } from "./ui";
import { selectBand } from "./actions";
import { applyChoice, dynEqFace, fieldSession, ROUTING_ITEMS, selectedBand, SLOPE_ITEMS, slopeButtonText, TYPE_ITEMS, typeButtonText } from "./bandEdit";
import { PowerIcon } from "./icons";
import { useEffect } from "preact/hooks";
import { DynamicFace } from "../dynamic/DynamicFace";
import { dynamicFaceBand, presetListOpen } from "../dynamic/faceState";
import { openDynamicFace } from "../dynamic/dynamicActions";
import { dockTargetListOpen } from "../instances/instanceActions";
import { DockTargetList } from "../instances/DockTargetList";


export const DOCK_KNOBS: Record<"freq" | "gain" | "width", KnobScale & { size: number }> = {
  freq: { min: 20, max: 20000, log: true, sensitivity: 0.68, defaultValue: 20, size: 54 },
  gain: { min: -30, max: 30, sensitivity: 0.68, size: 62 },
  width: { min: 0.025, max: 40, log: true, sensitivity: 0.68, defaultValue: 0.025, size: 54 },
};

function BandControls({ band }: { band: Band }) {
  const cut = isCutType(band.type);
  const colour = bandColour(band);
  return (
    <>
      <div class="dock-head">
        <button type="button" class={`dock-bypass ${band.bypass ? "" : "on"}`} data-testid="dock-bypass" aria-pressed={band.bypass} title={band.bypass ? "Enable band" : "Bypass band"} onClick={() => applyChoice(band.id, { bypass: !band.bypass })}>
          <PowerIcon />
        </button>
        <span class="dock-band" data-testid="dock-band">
          BAND <b>{String(band.id).padStart(2, "0")}</b>
        </span>
        <NumericField kind="freq" label="Freq" value={band.freq} testId="dock-freq" session={fieldSession(band.id, "freq")} class="inline-label" />
        <NumericField kind="gain" label="Gain" value={band.gain} testId="dock-gain" session={fieldSession(band.id, "gain")} disabled={cut} class="inline-label" />
        <NumericField kind="q" label="Q" value={band.q} testId="dock-q" session={fieldSession(band.id, "q")} disabled={cut} class="inline-label" />
        <button type="button" class="dock-close" data-testid="dock-close" title="Deselect band" aria-label="Deselect band" onClick={() => selectBand(0)}>
          <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
            <path d="M3 3l6 6M9 3l-6 6" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
          </svg>
        </button>
      </div>
      <div class="dock-body">
        <div class="dock-menus">
          <Menu testId="dock-type" class="dock-menu" title="Band shape" items={TYPE_ITEMS} value={band.type} direction="up" onSelect={(type) => applyChoice(band.id, { type: type as BandType })}>
            {typeButtonText(band.type)}
          </Menu>
          <Menu testId="dock-slope" class="dock-menu" title={cut ? "Slope" : "Slope (cut bands only)"} items={SLOPE_ITEMS} value={band.slope} direction="up" disabled={!cut} onSelect={(slope) => applyChoice(band.id, { slope: slope as Slope })}>
            {cut ? slopeButtonText(band.slope) : "Slope"}
          </Menu>
          <Menu testId="dock-routing" class="dock-menu" title="Routing" items={ROUTING_ITEMS} value={band.routing} direction="up" onSelect={(routing) => applyChoice(band.id, { routing: routing as Routing })} />
        </div>
        <div class="dock-knobs">
          <Knob scale={DOCK_KNOBS.freq} size={DOCK_KNOBS.freq.size} label="Freq" value={band.freq} testId="dock-knob-freq" session={fieldSession(band.id, "freq")} colour={colour} valueText={(v) => displayText("freq", v)} />
          <Knob scale={DOCK_KNOBS.gain} size={DOCK_KNOBS.gain.size} label="Gain" value={band.gain} testId="dock-knob-gain" session={fieldSession(band.id, "gain")} colour={colour} disabled={cut} valueText={(v) => displayText("gain", v)} />
          <Knob scale={DOCK_KNOBS.width} size={DOCK_KNOBS.width.size} label="Width" value={band.q} testId="dock-knob-width" session={fieldSession(band.id, "q")} colour={colour} disabled={cut} valueText={(v) => displayText("q", v)} />
        </div>
      </div>
    </>
  );
}

export function Dock() {
  const s = pageState.value;
  const band = selectedBand(s);
  const instanceCount = slotList(s, s.activeSlot).length + s.peers.length;
  const dyn = dynEqFace(band);
  const faceBand = dynamicFaceBand.value;
  // The face belongs to one band: selecting another, or the band becoming a cut, closes it.
  const faceOpen = band !== undefined && faceBand === band.id && !isCutType(band.type);
  useEffect(() => {
    if (faceBand !== null && !faceOpen) dynamicFaceBand.value = null;
  }, [faceBand, faceOpen]);
  return (
    <div class={`band-dock ${lowerPanelsFaded.value ? "faded" : ""} ${faceOpen && presetListOpen.value ? "raised" : ""}`} data-testid="band-dock" data-panel="dock" data-eq-control-surface style={band ? { "--band": bandColour(band) } : undefined}>
      <div class="dock-side">
        <button
          type="button"
          class="dock-side-button"
          data-testid="dock-instances"
          aria-haspopup="menu"
          aria-expanded={dockTargetListOpen.value}
          title="Instances"
          onClick={() => (dockTargetListOpen.value = !dockTargetListOpen.peek())}
        >
          <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
            <rect x="3" y="4" width="11" height="8" rx="2" fill="none" stroke="currentColor" stroke-width="1.5" />
            <rect x="6" y="8" width="11" height="8" rx="2" fill="var(--panel-raised)" stroke="currentColor" stroke-width="1.5" />
          </svg>
          <span class="dock-side-label">Instances</span>
          <span class="dock-count" data-testid="dock-instance-count">
            {instanceCount}
          </span>
        </button>
        {dockTargetListOpen.value ? <DockTargetList /> : null}
      </div>
      <div class="dock-main">{band ? faceOpen ? <DynamicFace band={band} /> : <BandControls band={band} /> : <div class="dock-empty">No Band Selected</div>}</div>
      <div class="dock-side">
        <button
          type="button"
          class={`dock-side-button dyn ${band?.dynamic.enabled ? "on" : ""}`}
          data-testid="dock-dyn-eq"
          aria-disabled={!dyn.available}
          title={dyn.title}
          onClick={() => {
            if (band && dyn.available) openDynamicFace(band.id);
          }}
        >
          <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
            <path d="M2 13h4l2-7 3 10 2-6h5" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" />
          </svg>
          <span class="dock-side-label">Dyn EQ</span>
          <span class="dock-caption">{dyn.caption}</span>
        </button>
      </div>
    </div>
  );
}
