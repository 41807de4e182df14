// The bottom instance rail: the master list button, the tabs of this instance's cards and of
// the peers, scroll buttons, and the instance count.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { memo } from "preact/compat";
import { pageState } from "../store/store";
import { currentCard, slotList } from "../store/state";
import type { InstanceCard } from "../store/instances";
import { hostStatus } from "../store/hostStatus";
import { openMasterList, switchInstance } from "./instanceActions";
import { railInstanceName, unbypassedBandCount } from "./cardText";
import { InstanceMenu } from "./InstanceMenu";

export const TAB_WIDTH = 132;
export const TAB_GAP = 6;
const KEEP_IN_VIEW_MARGIN = 4;

const Tab = memo(function Tab({ card, current, remote, onMenu }: { card: InstanceCard; current: boolean; remote: boolean; onMenu: (card: InstanceCard, x: number, y: number) => void }) {
  return (
    <li
      class={`tab ${current ? "current" : ""} ${card.bypassed ? "bypassed" : ""} ${remote ? "remote" : ""}`}
      data-testid={`instance-${card.id}`}
      data-instance-card
      data-current={current ? "true" : "false"}
      style={{ "--card-color": card.color }}
      title={remote ? `${card.name} - Live peer` : card.name}
      onClick={() => switchInstance(card.id)}
      onContextMenu={(e) => {
        if (remote) return;
        e.preventDefault();
        const tab = e.currentTarget as HTMLElement;
        onMenu(card, tab.offsetLeft - (tab.parentElement?.scrollLeft ?? 0), 0);
      }}
    >
      <span class="dot" style={{ background: card.color }} />
      <span class="name">{card.name}</span>
      <span class="meta">{remote ? "Live" : `${unbypassedBandCount(card)}B`}</span>
    </li>
  );
});

function MasterListIcon() {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <rect x="2" y="2.5" width="12" height="3" rx="1" fill="none" stroke="currentColor" stroke-width="1.3" />
      <rect x="2" y="6.5" width="12" height="3" rx="1" fill="none" stroke="currentColor" stroke-width="1.3" />
      <rect x="2" y="10.5" width="12" height="3" rx="1" fill="none" stroke="currentColor" stroke-width="1.3" />
    </svg>
  );
}

export function Rail({ faded }: { faded: boolean }) {
  const s = pageState.value;
  const status = hostStatus.value;
  const locals = slotList(s, s.activeSlot);
  const name = railInstanceName(currentCard(s), s.trackName);
  const tabs = useRef<HTMLUListElement>(null);
  const [ends, setEnds] = useState({ atStart: true, atEnd: true });
  const [menu, setMenu] = useState<{ card: InstanceCard; x: number; y: number } | null>(null);
  const openMenu = useCallback((card: InstanceCard, x: number, y: number) => setMenu({ card, x, y }), []);
  const noMenu = useCallback(() => undefined, []);

  const measure = () => {
    const el = tabs.current;
    if (!el) return;
    const atStart = el.scrollLeft <= 0;
    const atEnd = el.scrollLeft + el.clientWidth >= el.scrollWidth - 1;
    setEnds((old) => (old.atStart === atStart && old.atEnd === atEnd ? old : { atStart, atEnd }));
  };

  // The current tab stays in view, a few pixels clear of the rail's edges.
  useLayoutEffect(() => {
    const el = tabs.current;
    const tab = el?.querySelector<HTMLElement>("[data-current=true]");
    if (el && tab) {
      const left = tab.offsetLeft - el.offsetLeft;
      if (left < el.scrollLeft + KEEP_IN_VIEW_MARGIN) el.scrollLeft = Math.max(0, left - KEEP_IN_VIEW_MARGIN);
      else if (left + tab.offsetWidth > el.scrollLeft + el.clientWidth - KEEP_IN_VIEW_MARGIN) el.scrollLeft = left + tab.offsetWidth - el.clientWidth + KEEP_IN_VIEW_MARGIN;
    }
    measure();
  }, [s.currentInstanceId, locals.length, s.peers.length]);

  useEffect(() => {
    const el = tabs.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (e.ctrlKey || el.scrollWidth <= el.clientWidth) return;
      e.preventDefault();
      el.scrollLeft += Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    el.addEventListener("scroll", measure, { passive: true });
    window.addEventListener("resize", measure);
    return () => {
      el.removeEventListener("wheel", onWheel);
      el.removeEventListener("scroll", measure);
      window.removeEventListener("resize", measure);
    };
  }, []);

  const scrollBy = (direction: number) => tabs.current?.scrollBy({ left: direction * (TAB_WIDTH + TAB_GAP), behavior: "smooth" });

  return (
    <footer class={`rail${faded ? " alt-faded" : ""}`} data-testid="bottom-rail" data-panel="rail" aria-label="Instances">
      <button type="button" class="rail-button master-button" data-testid="open-master-list" title="Open Vornel Instance Master List" aria-label="Open Vornel Instance Master List" onClick={openMasterList}>
        <MasterListIcon />
      </button>
      <button type="button" class="rail-button" data-testid="rail-scroll-left" aria-label="Scroll instances left" disabled={ends.atStart} onClick={() => scrollBy(-1)}>
        ‹
      </button>
      <ul class="tabs" data-testid="instance-stack" ref={tabs}>
        {locals.map((card) => (
          <Tab key={card.id} card={card} current={card.id === s.currentInstanceId} remote={false} onMenu={openMenu} />
        ))}
        {s.peers.map((card) => (
          <Tab key={card.id} card={card} current={card.id === s.currentInstanceId} remote onMenu={noMenu} />
        ))}
      </ul>
      <button type="button" class="rail-button" data-testid="rail-scroll-right" aria-label="Scroll instances right" disabled={ends.atEnd} onClick={() => scrollBy(1)}>
        ›
      </button>
      <span class="count" data-testid="instance-count">
        {locals.length + s.peers.length} Instances
      </span>
      <p class="status" data-testid="host-status" data-instance-id={status.instanceId ?? undefined} title={[name, status.backendText].filter(Boolean).join(" · ")}>
        <span data-testid="instance-status">{name}</span>
        {name !== "" && status.backendText !== "" ? (
          <span class="separator" aria-hidden="true">
            ·
          </span>
        ) : null}
        {status.backendText !== "" ? <span data-testid="backend-status">{status.backendText}</span> : null}
      </p>
      {menu ? <InstanceMenu card={menu.card} x={menu.x} y={menu.y} onClose={() => setMenu(null)} /> : null}
    </footer>
  );
}
