// The band context menu, opened on a handle: quick actions, shapes and (for cuts) slopes. Every
// choice applies, becomes one history step and closes the menu.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { pageState } from "../store/store";
import { currentCard, liveBands } from "../store/state";
import { ROUTINGS, SLOPES, isCutType, type Band, type BandType, type Routing, type Slope } from "../store/bands";
import { displayText } from "../controls/numeric";
import { slug } from "../controls/Menu";
import { viewportScale } from "../frame/viewport";
import { bandColour } from "../graph/colours";
import { bandContextMenu } from "./ui";
import { removeBandWithHistory } from "./actions";
import { applyChoice, BAND_TYPE_ORDER, dynamicOnChange, zeroGainChange } from "./bandEdit";
import { contextMenuPlacement, CONTEXT_MENU_WIDTH } from "./placement";

export const SHAPE_CAPTIONS: Record<BandType, string> = {
  Peak: "Bell curve",
  "Low Cut": "High pass",
  "Low Shelf": "Low shelf",
  "High Shelf": "High shelf",
  "Hi Cut": "Low pass",
};

type Tab = "actions" | "shapes" | "slopes";

const close = () => {
  bandContextMenu.value = null;
};

/** "12 dB/oct" -> "12", "Wall" -> "wall", for the slope choices' test ids. */
const slopeId = (slope: Slope) => slug(slope.replace(" dB/oct", ""));

function Row({ testId, label, value, disabled = false, active = false, onClick }: { testId: string; label: string; value: string; disabled?: boolean; active?: boolean; onClick: () => void }) {
  return (
    <button type="button" role="menuitem" class={`band-menu-row ${active ? "active" : ""}`} data-testid={testId} disabled={disabled} onClick={onClick}>
      <span class="row-label">{label}</span>
      <span class="row-value">{value}</span>
    </button>
  );
}

function Actions({ band }: { band: Band }) {
  const [routingOpen, setRoutingOpen] = useState(false);
  const [deleteArmed, setDeleteArmed] = useState(false);
  const cut = isCutType(band.type);
  const d = band.dynamic;
  const choose = (change: Parameters<typeof applyChoice>[1]) => {
    applyChoice(band.id, change);
    close();
  };
  return (
    <div class="band-menu-list" role="menu">
      <Row testId="band-menu-bypass" label={band.bypass ? "Enable" : "Bypass"} value={band.bypass ? "Disabled" : "Active"} onClick={() => choose({ bypass: !band.bypass })} />
      <Row testId="band-menu-invert" label="Invert Gain" value={cut ? "Cut locked" : displayText("gain", -band.gain)} disabled={cut} onClick={() => choose({ gain: -band.gain })} />
      <Row
        testId="band-menu-dynamic"
        label={d.enabled ? "Make Static" : "Dynamic EQ"}
        value={cut ? "Cut disabled" : d.enabled ? "Enabled" : "Manual"}
        disabled={cut}
        onClick={() => choose(d.enabled ? { dynamic: { enabled: false } } : dynamicOnChange(band))}
      />
      <Row testId="band-menu-zero" label="Zero Gain" value="0.0 dB" onClick={() => choose(zeroGainChange())} />
      <Row testId="band-menu-routing" label="Routing" value={band.routing} active={routingOpen} onClick={() => setRoutingOpen(!routingOpen)} />
      {routingOpen ? (
        <div class="band-menu-routes" role="group" aria-label="Routing">
          {ROUTINGS.map((r: Routing) => (
            <button type="button" class={r === band.routing ? "current" : ""} data-testid={`band-menu-route-${r.toLowerCase()}`} aria-pressed={r === band.routing} onClick={() => (r === band.routing ? close() : choose({ routing: r }))}>
              {r}
            </button>
          ))}
        </div>
      ) : null}
      <Row
        testId="band-menu-delete"
        label="Delete"
        value={deleteArmed ? "Click to confirm" : "Confirm"}
        active={deleteArmed}
        onClick={() => {
          if (!deleteArmed) {
            setDeleteArmed(true);
            return;
          }
          removeBandWithHistory(band.id);
          close();
        }}
      />
    </div>
  );
}

/** A list of values for one band field; the chosen one applies, and the menu closes. */
function ChoiceList<V extends string>({ values, current, testId, caption, choose }: { values: readonly V[]; current: V; testId: (v: V) => string; caption?: (v: V) => string; choose: (v: V) => void }) {
  return (
    <div class="band-menu-list" role="menu">
      {values.map((value) => (
        <button
          type="button"
          role="menuitemradio"
          aria-checked={value === current}
          class={`band-menu-row ${value === current ? "current" : ""}`}
          data-testid={testId(value)}
          onClick={() => {
            if (value !== current) choose(value);
            close();
          }}
        >
          <span class="row-label">{value}</span>
          {caption ? <span class="row-value">{caption(value)}</span> : null}
        </button>
      ))}
    </div>
  );
}

function Shapes({ band }: { band: Band }) {
  return <ChoiceList values={BAND_TYPE_ORDER} current={band.type} testId={(t) => `band-menu-shape-${slug(t)}`} caption={(t) => SHAPE_CAPTIONS[t]} choose={(type) => applyChoice(band.id, { type })} />;
}

function Slopes({ band }: { band: Band }) {
  return <ChoiceList values={SLOPES} current={band.slope} testId={(s) => `band-menu-slope-${slopeId(s)}`} choose={(slope) => applyChoice(band.id, { slope })} />;
}

function Panel({ band, anchor }: { band: Band; anchor: { x: number; y: number } }) {
  const [tab, setTab] = useState<Tab>("actions");
  const root = useRef<HTMLDivElement>(null);
  const cut = isCutType(band.type);
  const shownTab = tab === "slopes" && !cut ? "actions" : tab;

  // Placed after every render: the height depends on the tab and the open routing row.
  useLayoutEffect(() => {
    const el = root.current;
    const stage = el?.parentElement;
    if (!el || !stage) return;
    const canvas = el.closest<HTMLElement>(".design-canvas");
    const scale = viewportScale() || 1;
    const s = stage.getBoundingClientRect();
    const c = canvas?.getBoundingClientRect();
    const originX = c ? (s.left - c.left) / scale : 0;
    const originY = c ? (s.top - c.top) / scale : 0;
    // Inside the stage, so that it never lies over the header or the rail.
    const p = contextMenuPlacement(anchor.x, anchor.y, stage.clientWidth, stage.clientHeight, el.offsetHeight, el.offsetWidth);
    el.style.left = `${originX + p.left}px`;
    el.style.top = `${originY + p.top}px`;
    el.dataset.placement = p.below ? "below" : "above";
    el.style.visibility = "visible";
  });

  useLayoutEffect(() => root.current?.focus({ preventScroll: true }), []);

  const tabButton = (id: Tab, label: string, disabled = false) => (
    <button type="button" role="tab" class={`band-menu-tab ${shownTab === id ? "current" : ""}`} aria-selected={shownTab === id} data-testid={`band-menu-tab-${id}`} disabled={disabled} onClick={() => setTab(id)}>
      {label}
    </button>
  );

  // Arrow keys walk the menu's enabled buttons, tabs included, wrapping at the ends.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const buttons = Array.from(root.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? []);
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = at < 0 ? (e.key === "ArrowDown" ? 0 : buttons.length - 1) : (at + (e.key === "ArrowDown" ? 1 : -1) + buttons.length) % buttons.length;
    buttons[next]?.focus();
  };

  const detail = `${displayText("freq", band.freq)} · ${cut ? band.slope : displayText("gain", band.gain)} · ${band.routing}`;
  return (
    <div ref={root} class="band-menu" data-testid="band-context-menu" data-panel="band-menu" data-band-id={band.id} data-eq-control-surface role="dialog" aria-label={`Band ${band.id} menu`} tabIndex={-1} onKeyDown={onKeyDown} style={{ width: `max(${CONTEXT_MENU_WIDTH}px, calc(var(--min-text) * 22))`, visibility: "hidden", "--band": bandColour(band) }}>
      <div class="band-menu-head">
        <span class="band-menu-swatch" aria-hidden="true" />
        <div class="band-menu-titles">
          <div class="band-menu-title">{`Band ${band.id} · ${band.type}`}</div>
          <div class="band-menu-detail">{detail}</div>
        </div>
      </div>
      <div class="band-menu-tabs" role="tablist">
        {tabButton("actions", "Actions")}
        {tabButton("shapes", "Shapes")}
        {tabButton("slopes", cut ? "Slopes" : "Slopes · Cuts only", !cut)}
      </div>
      {shownTab === "actions" ? <Actions band={band} /> : shownTab === "shapes" ? <Shapes band={band} /> : <Slopes band={band} />}
    </div>
  );
}

// The press that opened a menu must not close it again through its own context-menu event, so
// the menu remembers which press it was opened by (counted synchronously, as the signal changes).
let pressCount = 0;
let lastPressAt = -Infinity;
let openedByPress = -1;
bandContextMenu.subscribe((menu) => {
  if (menu) openedByPress = pressCount;
});

export function ContextMenu() {
  const menu = bandContextMenu.value;
  const s = pageState.value;
  const card = currentCard(s);
  const band = menu && card ? liveBands(card.bands).find((b) => b.id === menu.bandId) : undefined;

  useEffect(() => {
    if (menu && !band) close();
  }, [menu, band]);

  // Installed once: presses are counted whether or not a menu is open, so a menu opened by a
  // press is known as such when that press's context-menu event follows.
  useEffect(() => {
    const inside = (e: Event) => e.target instanceof Node && !!document.querySelector("[data-testid=band-context-menu]")?.contains(e.target);
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !bandContextMenu.peek()) return;
      e.preventDefault();
      e.stopPropagation();
      close();
    };
    const onPress = (e: PointerEvent) => {
      pressCount++;
      lastPressAt = performance.now();
      if (bandContextMenu.peek() && !inside(e)) close();
    };
    const onContext = (e: MouseEvent) => {
      if (!bandContextMenu.peek()) return;
      if (inside(e)) {
        e.preventDefault();
        return;
      }
      const openedByThisPress = openedByPress === pressCount && performance.now() - lastPressAt < 1000;
      if (!openedByThisPress) close();
    };
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("contextmenu", onContext, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("contextmenu", onContext, true);
    };
  }, []);

  if (!menu || !band) return null;
  return <Panel key={`${menu.bandId}:${menu.x}:${menu.y}`} band={band} anchor={menu} />;
}
