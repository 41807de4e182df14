// The band dock's "Instances" list: every card of the displayed slot and every peer, one click
// to edit another one.

import { useEffect, useRef } from "preact/hooks";
import { pageState } from "../store/store";
import { slotList } from "../store/state";
import { dockTargetListOpen, switchInstance } from "./instanceActions";
import "./dockTargets.css";
import { dockTargetSummary, dockTargetTag, unbypassedBandCount } from "./cardText";

export function DockTargetList() {
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      const t = e.target as Element | null;
      if (!root.current?.contains(t) && !t?.closest?.("[data-testid=dock-instances]")) dockTargetListOpen.value = false;
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") dockTargetListOpen.value = false;
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, []);
  const s = pageState.value;
  const locals = slotList(s, s.activeSlot);
  const rows = [...locals.map((c, i) => ({ card: c, tag: dockTargetTag(false, i + 1) })), ...s.peers.map((c) => ({ card: c, tag: dockTargetTag(true, 0) }))];
  const [total, dot, linked] = dockTargetSummary(rows.length, s.peers.length);
  return (
    <div class="dock-targets" role="menu" ref={root} data-testid="dock-target-list">
      <div class="dock-targets-head">
        <span class="dock-targets-title">Vornel Instances</span>
        <span class="dock-targets-summary">
          {total} <span aria-hidden="true">{dot}</span> {linked}
        </span>
      </div>
      {rows.map(({ card, tag }) => (
        <button
          type="button"
          role="menuitem"
          key={card.id}
          class={`dock-target ${card.id === s.currentInstanceId ? "current" : ""}`}
          data-testid={`dock-target-${card.id}`}
          onClick={() => {
            if (switchInstance(card.id)) dockTargetListOpen.value = false;
          }}
        >
          <span class="dot" style={{ background: card.color }} />
          <span class="dock-target-name">{card.name}</span>
          <span class="dock-target-tag">{tag}</span>
          <span class="dock-target-bands">{unbypassedBandCount(card)} BANDS</span>
        </button>
      ))}
    </div>
  );
}
