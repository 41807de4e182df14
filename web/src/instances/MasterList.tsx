// The instance master list: every card of this instance's displayed slot ("Vornel Stack") and
// every peer ("DAW Network") with their state and quick controls. Mounted once; while closed it
// renders nothing and follows no state.

import { useEffect, useRef, useState } from "preact/hooks";
import { memo } from "preact/compat";
import { signal } from "@preact/signals";
import { pageState } from "../store/store";
import { slotList } from "../store/state";
import type { InstanceCard } from "../store/instances";
import { closeMasterList, masterListOpen, renameCard, reorderLocalCards, reorderPeerCards, setTargetLocked, switchInstance, updateCard } from "./instanceActions";
import "./masterList.css";
import { CHARACTER_NAMES, activeBandCount, bandCells, bandTypeShort, dynamicBandCount, formatBandAmount, formatFreq, masterCounts, matchesFilter, MAX_NAME_LENGTH, mixLabel, monitorControl, soloControl, statusWord } from "./cardText";

type Scope = "local" | "remote";

// Cards are reordered with the pointer captured by the grip rather than with the browser's
// drag and drop: embedded in a host's window, the web view's drag sessions look for their drop
// target among the host's top-level windows and end before they reach the page.
const cardDrag = signal<{ id: string; scope: Scope; over: string | null } | null>(null);

function startCardDrag(e: PointerEvent, id: string, scope: Scope): void {
  if (e.button !== 0) return;
  e.preventDefault();
  (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
  cardDrag.value = { id, scope, over: null };
}

/** The card of the dragged card's own section under the pointer, if any. */
function cardUnder(e: PointerEvent): string | null {
  const drag = cardDrag.peek();
  const el = document.elementFromPoint(e.clientX, e.clientY)?.closest<HTMLElement>("[data-card-id]");
  return drag && el && el.dataset.cardScope === drag.scope ? (el.dataset.cardId ?? null) : null;
}

function followCardDrag(e: PointerEvent): void {
  const drag = cardDrag.peek();
  if (!drag) return;
  const over = cardUnder(e);
  if (over !== drag.over) cardDrag.value = { ...drag, over };
}

function endCardDrag(e: PointerEvent): void {
  const drag = cardDrag.peek();
  if (!drag) return;
  const target = cardUnder(e);
  cardDrag.value = null;
  if (target && target !== drag.id) dropCard(drag.id, target, drag.scope);
}

function cancelCardDrag(): void {
  cardDrag.value = null;
}

function InlineName({ card }: { card: InstanceCard }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(card.name);
  const input = useRef<HTMLInputElement>(null);
  // Leaving the field commits, but the blur that follows Enter or Escape must not act again.
  const done = useRef(false);
  useEffect(() => {
    if (editing) input.current?.select();
  }, [editing]);
  if (!editing) {
    return (
      <button type="button" class="mcard-name" data-testid={`master-name-${card.id}`} title="Rename" onClick={() => ((done.current = false), setText(card.name), setEditing(true))}>
        {card.name}
      </button>
    );
  }
  const commit = () => {
    if (done.current) return;
    done.current = true;
    setEditing(false);
    renameCard(card.id, text);
  };
  return (
    <input
      ref={input}
      class="mcard-name-input"
      data-testid={`master-name-input-${card.id}`}
      value={text}
      maxLength={MAX_NAME_LENGTH}
      onInput={(e) => setText((e.target as HTMLInputElement).value)}
      onBlur={commit}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") commit();
        if (e.key === "Escape") {
          e.preventDefault();
          done.current = true;
          setEditing(false);
        }
      }}
    />
  );
}

interface CardProps {
  card: InstanceCard;
  scope: Scope;
  current: boolean;
  someoneSoloed: boolean;
  monitorExists: boolean;
  locked: boolean;
  canDrag: boolean;
}

/** A card dragged onto another card of its own section takes that card's place. */
function dropCard(dragged: string, target: string, scope: Scope): void {
  const s = pageState.peek();
  const ids = movedOrder(scope === "local" ? slotList(s, s.activeSlot) : s.peers, dragged, target);
  if (!ids) return;
  if (scope === "local") reorderLocalCards(ids);
  else reorderPeerCards(ids);
}

// A peer's delta changes one card; the others keep their props and are not rendered again.
const MasterCard = memo(function MasterCard({ card, scope, current, someoneSoloed, monitorExists, locked, canDrag }: CardProps) {
  const { cells, more, flat } = bandCells(card);
  const solo = soloControl(card, monitorExists);
  const monitor = monitorControl(card);
  const dyn = dynamicBandCount(card);
  const dim = card.bypassed ? "bypassed" : someoneSoloed && !card.isGlobalSolo ? "muted" : "";
  const trim = (delta: number) => updateCard(card.id, { outputGain: Math.min(24, Math.max(-24, Math.round((card.outputGain + delta) * 10) / 10)) });
  const drag = cardDrag.value;
  const over = drag !== null && drag.over === card.id && drag.id !== card.id;
  return (
    <li class={`mcard ${current ? "current" : ""} ${dim} ${over ? "drop-target" : ""} ${drag?.id === card.id ? "dragging" : ""}`} data-testid={`master-card-${card.id}`} data-instance-card data-card-id={card.id} data-card-scope={scope} style={{ "--card-color": card.color }}>
      <div class="mcard-top">
        <span
          class={`mcard-grip ${canDrag ? "" : "disabled"}`}
          data-testid={`master-grip-${card.id}`}
          title={canDrag ? "Drag to reorder" : "Clear filter to reorder"}
          onPointerDown={(e) => canDrag && startCardDrag(e, card.id, scope)}
          onPointerMove={followCardDrag}
          onPointerUp={endCardDrag}
          onPointerCancel={cancelCardDrag}
        >
          ⋮⋮
        </span>
        <span class="mcard-mark" style={{ background: card.color }} />
        <InlineName card={card} />
        <span class={`mcard-status status-${statusWord(card, current).toLowerCase()}`} data-testid={`master-status-${card.id}`}>
          {statusWord(card, current)}
        </span>
      </div>
      <div class="mcard-meta">
        <span>{mixLabel(card, scope === "remote")}</span>
        <span>{activeBandCount(card)} bands</span>
        {dyn > 0 ? <span class="mcard-dyn">{dyn} dyn</span> : null}
        <span class="mcard-character">{CHARACTER_NAMES[card.characterMode] ?? "Pure"}</span>
      </div>
      <div class="mcard-bands">
        {flat ? <span class="mcard-cell flat">Flat EQ</span> : null}
        {cells.map((b) => (
          <span class="mcard-cell" key={b.id}>
            <span class="cell-type">{bandTypeShort(b)}</span>
            <span class="cell-freq">{formatFreq(b.freq)}</span>
            <span class="cell-amount">{formatBandAmount(b)}</span>
          </span>
        ))}
        {more > 0 ? (
          <span class="mcard-cell more">
            <span class="cell-type">+{more}</span>
            <span class="cell-freq">Bands</span>
          </span>
        ) : null}
      </div>
      <div class="mcard-controls">
        <span class="mcard-out">
          <span class="label">Out</span>
          <button type="button" class="trim" data-testid={`master-trim-down-${card.id}`} aria-label="Output -0.5 dB" onClick={() => trim(-0.5)}>
            −
          </button>
          <span class="out-value" data-testid={`master-out-${card.id}`}>
            {`${card.outputGain > 0 ? "+" : ""}${card.outputGain.toFixed(1)} dB`}
          </span>
          <button type="button" class="trim" data-testid={`master-trim-up-${card.id}`} aria-label="Output +0.5 dB" onClick={() => trim(0.5)}>
            +
          </button>
        </span>
        <button type="button" class={`toggle ${card.bypassed ? "on warn" : ""}`} data-testid={`master-bypass-${card.id}`} aria-pressed={card.bypassed} title={card.bypassed ? "Enable" : "Bypass"} onClick={() => updateCard(card.id, { bypassed: !card.bypassed })}>
          Byp
        </button>
        <button
          type="button"
          class={`toggle ${card.isGlobalSolo ? "on solo" : ""}`}
          data-testid={`master-solo-${card.id}`}
          aria-pressed={card.isGlobalSolo}
          disabled={!solo.enabled}
          title={solo.title}
          onClick={() => updateCard(card.id, { isGlobalSolo: !card.isGlobalSolo })}
        >
          S
        </button>
        <button
          type="button"
          class={`toggle ${card.isVornelMonitor ? "on monitor" : ""}`}
          data-testid={`master-monitor-${card.id}`}
          aria-pressed={card.isVornelMonitor}
          aria-label={monitor.label}
          disabled={!monitor.enabled}
          title={monitor.title}
          onClick={() => updateCard(card.id, { isVornelMonitor: !card.isVornelMonitor })}
        >
          M
        </button>
        <button
          type="button"
          class="open"
          data-testid={`master-open-${card.id}`}
          disabled={locked && !current}
          title={locked && !current ? "Target Locked" : `Open ${card.name}`}
          onClick={() => {
            if (switchInstance(card.id)) closeMasterList();
          }}
        >
          Open
        </button>
      </div>
    </li>
  );
});

/** The ids of `list` with `dragged` moved to where `target` is. */
function movedOrder(list: readonly InstanceCard[], dragged: string, target: string): string[] | null {
  const from = list.findIndex((c) => c.id === dragged);
  const to = list.findIndex((c) => c.id === target);
  if (from < 0 || to < 0 || from === to) return null;
  const ids = list.map((c) => c.id);
  ids.splice(from, 1);
  ids.splice(to, 0, dragged);
  return ids;
}

function MasterListBody() {
  const s = pageState.value;
  const [filter, setFilter] = useState("");
  const locals = slotList(s, s.activeSlot);
  const visibleLocals = locals.filter((c) => matchesFilter(c, filter));
  const visiblePeers = s.peers.filter((c) => matchesFilter(c, filter));
  const all = [...locals, ...s.peers];
  const monitor = all.find((c) => c.isVornelMonitor);
  const someoneSoloed = all.some((c) => c.isGlobalSolo);
  const locked = s.settings.targetLocked;
  const canDrag = filter.trim() === "";
  const card = (c: InstanceCard, scope: Scope) => (
    <MasterCard key={c.id} card={c} scope={scope} current={c.id === s.currentInstanceId} someoneSoloed={someoneSoloed} monitorExists={!!monitor} locked={locked} canDrag={canDrag} />
  );

  return (
    <div class="master-backdrop" data-testid="master-list-backdrop" onClick={(e) => e.target === e.currentTarget && closeMasterList()}>
      <section class="master-list" data-testid="master-list" data-panel="master-list" role="dialog" aria-modal="true" aria-label="VORNEL INSTANCES">
        <header class="master-head">
          <h2 class="master-title">
            VORNEL <span>INSTANCES</span>
          </h2>
          <span class="master-counts" data-testid="master-counts">
            {masterCounts([...visibleLocals, ...visiblePeers], s.peers.length)}
          </span>
          <input class="master-filter" data-testid="master-filter" type="search" placeholder="Filter instances..." value={filter} onInput={(e) => setFilter((e.target as HTMLInputElement).value)} />
          <span class={`master-monitor ${monitor ? "active" : ""}`} data-testid="master-monitor-status" title={monitor ? monitor.name : undefined}>
            {monitor ? "Vornel Monitor Active" : "Vornel Monitor Inactive"}
          </span>
          <button type="button" class={`master-lock ${locked ? "on" : ""}`} data-testid="master-lock" aria-pressed={locked} onClick={() => setTargetLocked(!locked)}>
            {locked ? "Target Locked" : "Lock Target"}
          </button>
          <button type="button" class="master-close" data-testid="master-close" aria-label="Close" onClick={closeMasterList}>
            ×
          </button>
        </header>
        <div class="master-sections">
          <section class="master-section" data-testid="master-section-stack">
            <header>
              <h3>Vornel Stack</h3>
              <span class="section-count">{visibleLocals.length} cards</span>
              <span class="section-hint">{canDrag ? "Drag the grip to organize" : "Clear filter to reorder"}</span>
            </header>
            <ul class="mcards">{visibleLocals.map((c) => card(c, "local"))}</ul>
          </section>
          <section class="master-section" data-testid="master-section-network">
            <header>
              <h3>DAW Network</h3>
              <span class="section-count">{visiblePeers.length} peers</span>
              <span class="section-hint">Order is saved across editors</span>
            </header>
            {visiblePeers.length > 1 ? <div class="section-divider">Linked DAW peers</div> : null}
            <ul class="mcards">{visiblePeers.map((c) => card(c, "remote"))}</ul>
          </section>
        </div>
      </section>
    </div>
  );
}

export function MasterList() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !masterListOpen.peek()) return;
      if (e.target instanceof HTMLInputElement && e.target.classList.contains("mcard-name-input")) return;
      e.preventDefault();
      e.stopPropagation();
      closeMasterList();
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, []);
  return masterListOpen.value ? <MasterListBody /> : null;
}
