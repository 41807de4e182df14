// The selected band's floating pill on the graph: its values to type or wheel, its shape, slope
// and routing, solo and bypass. It keeps clear of the handle and of the lower panels.

import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { pageState } from "../store/store";
import { isCutType, type Band, type BandType, type Routing, type Slope } from "../store/bands";
import { NumericField } from "../controls/NumericField";
import { Menu } from "../controls/Menu";
import { bandColour } from "../graph/colours";
import { bandContextMenu, inlineEditorCollapsed } from "./ui";
import { applyChoice, fieldSession, handlePoint, ROUTING_ITEMS, selectedBand, SLOPE_ITEMS, slopeButtonText, TYPE_ITEMS, typeButtonText } from "./bandEdit";
import { Chevron, PowerIcon } from "./icons";
import { inlineEditorPlacement, smartPanelColumn } from "./placement";
import { useTextZoom } from "../controls/OverlayPanel";
import { smartPanelOpen } from "../smart/smartRun";
import { useStageSize } from "./useStageSize";
import { BandSolo } from "./BandSolo";

function setCollapsed(id: number, collapsed: boolean): void {
  inlineEditorCollapsed.value = { ...inlineEditorCollapsed.value, [id]: collapsed };
}

function Pill({ band, direction, collapsed, soloMode }: { band: Band; direction: "up" | "down"; collapsed: boolean; soloMode: "isolate" | "context" }) {
  const cut = isCutType(band.type);
  const badge = (
    <span
      class="pill-badge"
      title={`Band ${band.id}${band.bypass ? " (bypassed)" : ""}: right-click for more`}
      onContextMenu={(e) => {
        e.preventDefault();
        const stage = (e.currentTarget as HTMLElement).closest<HTMLElement>("[data-testid=eq-stage]");
        if (!stage) return;
        const p = handlePoint(band, stage.clientWidth, stage.clientHeight);
        bandContextMenu.value = { bandId: band.id, x: p.x, y: p.y };
      }}
    >
      <span class="pill-id" data-testid="inline-id">
        {band.id}
      </span>
      <span class={`pill-light ${band.bypass ? "" : "on"}`} data-testid="inline-light" aria-label={band.bypass ? "Bypassed" : "Active"} />
    </span>
  );
  const freq = <NumericField kind="freq" label="Freq" value={band.freq} testId="inline-freq" session={fieldSession(band.id, "freq")} />;
  const gain = <NumericField kind="gain" label="Gain" value={band.gain} testId="inline-gain" session={fieldSession(band.id, "gain")} disabled={cut} />;
  if (collapsed) {
    return (
      <>
        {badge}
        {freq}
        {gain}
        <button type="button" class="pill-icon" data-testid="inline-collapse" title="Show all band controls" aria-expanded={false} onClick={() => setCollapsed(band.id, false)}>
          <Chevron left={false} />
        </button>
      </>
    );
  }
  return (
    <>
      {badge}
      {freq}
      {gain}
      {/* A cut has no width to set: its slope takes the Q's place. */}
      {cut ? null : <NumericField kind="q" label="Q" value={band.q} testId="inline-q" session={fieldSession(band.id, "q")} />}
      <span class="pill-divider" aria-hidden="true" />
      <Menu testId="inline-type" class="pill-menu type" title="Band shape" items={TYPE_ITEMS} value={band.type} direction={direction} onSelect={(type) => applyChoice(band.id, { type: type as BandType })}>
        {typeButtonText(band.type)}
      </Menu>
      {cut ? (
        <Menu testId="inline-slope" class="pill-menu slope" title="Slope" items={SLOPE_ITEMS} value={band.slope} direction={direction} onSelect={(slope) => applyChoice(band.id, { slope: slope as Slope })}>
          {slopeButtonText(band.slope)}
        </Menu>
      ) : null}
      <Menu testId="inline-routing" class="pill-menu routing" title="Routing" items={ROUTING_ITEMS} value={band.routing} direction={direction} onSelect={(routing) => applyChoice(band.id, { routing: routing as Routing })} />
      <BandSolo band={band} mode={soloMode} />
      <button type="button" class={`pill-icon bypass ${band.bypass ? "" : "on"}`} data-testid="inline-bypass" aria-pressed={band.bypass} title={band.bypass ? "Enable band" : "Bypass band"} onClick={() => applyChoice(band.id, { bypass: !band.bypass })}>
        <PowerIcon />
      </button>
      <button type="button" class="pill-icon" data-testid="inline-collapse" title="Show fewer controls" aria-expanded={true} onClick={() => setCollapsed(band.id, true)}>
        <Chevron left={true} />
      </button>
    </>
  );
}

export function InlineEditor() {
  const s = pageState.value;
  const band = selectedBand(s);
  const menuOpen = bandContextMenu.value !== null;
  const collapsed = band ? inlineEditorCollapsed.value[band.id] === true : false;
  const visible = !!band && !menuOpen;
  const root = useRef<HTMLDivElement>(null);
  const stage = useStageSize(root, visible);
  // The pill stays left of the Smart panel while that is open over the stage's right side.
  const textZoom = useTextZoom();
  const clearRight = smartPanelOpen.value ? smartPanelColumn(textZoom) : 0;
  // Its width as laid out (wider in a small window, with its texts at the floor), for the
  // placement to keep all of it on the stage; measured after each render, settled in one more.
  const [width, setWidth] = useState<number | undefined>(undefined);
  useLayoutEffect(() => {
    const measured = root.current?.offsetWidth;
    if (measured && measured !== width) setWidth(measured);
  });
  if (!band || !visible) return null;

  let style: Record<string, string> = { visibility: "hidden" };
  let direction: "up" | "down" = "down";
  if (stage) {
    const handle = handlePoint(band, stage.width, stage.height);
    const p = inlineEditorPlacement({
      handleX: handle.x,
      handleY: handle.y,
      gain: band.gain,
      dynamic: band.dynamic.enabled,
      stageWidth: stage.width,
      stageHeight: stage.height,
      collapsed,
      width,
      clearRight,
    });
    direction = p.y > stage.height / 2 ? "up" : "down";
    style = { left: `${p.x}px`, top: `${p.y}px`, transform: p.anchor === "centre" ? "translate(-50%, -50%)" : "translate(-50%, 0)" };
  }
  return (
    <div
      ref={root}
      class={`inline-editor ${collapsed ? "collapsed" : ""} ${band.bypass ? "bypassed" : ""}`}
      data-testid="inline-editor"
      data-panel="band-pill"
      data-band-id={band.id}
      data-eq-control-surface
      style={{ ...style, "--band": bandColour(band) }}
    >
      <Pill band={band} direction={direction} collapsed={collapsed} soloMode={s.settings.bandSoloMode} />
    </div>
  );
}
