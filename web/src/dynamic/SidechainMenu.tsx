// The detector source of the band: itself, this editor's own instance, or another instance that
// can share its audio.

import { useRef, useState } from "preact/hooks";
import { useDismiss } from "../controls/useDismiss";
import { pageState } from "../store/store";
import { currentCard, isCurrentPeer, slotList, type PageState } from "../store/state";
import type { Band } from "../store/bands";
import { readHostEnvironment } from "../bridge/host";
import { slug } from "../controls/Menu";
import { chooseSidechain } from "./dynamicActions";
import { SELF_LABEL, sidechainButton, sidechainCandidates, type SidechainContext } from "./sidechain";

function contextOf(s: PageState): SidechainContext {
  const card = currentCard(s);
  const locals = slotList(s, s.activeSlot);
  const own = locals[Math.min(Math.max(0, s.activeInstanceIndex), locals.length - 1)];
  const hostId = readHostEnvironment().instanceId;
  return {
    current: { id: card?.hostInstanceId || card?.id || "", name: card?.name ?? "", supportsPeerAudio: card?.supportsPeerAudio !== false, isPeer: isCurrentPeer(s) },
    own: { id: typeof hostId === "string" && hostId !== "" ? hostId : own?.hostInstanceId || own?.id || "", name: own?.name ?? "" },
    peers: s.peers.map((p) => ({ id: p.hostInstanceId || p.id, name: p.name, supportsPeerAudio: p.supportsPeerAudio })),
  };
}

export function SidechainMenu({ band }: { band: Band }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const ctx = contextOf(pageState.value);
  const button = sidechainButton(ctx, band.dynamic.sidechainSource);
  const candidates = open ? sidechainCandidates(ctx) : [];

  useDismiss(open, root, () => setOpen(false));

  const choose = (source: string) => {
    setOpen(false);
    chooseSidechain(band.id, source);
  };

  return (
    <div class={`dyn-sidechain ${open ? "open" : ""}`} ref={root}>
      <button
        type="button"
        class={`dyn-button dyn-sidechain-button ${button.missing ? "missing" : ""} ${band.dynamic.sidechainSource ? "keyed" : ""}`}
        data-testid="dyn-sidechain"
        title={button.title}
        disabled={button.disabled}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span class="dyn-sidechain-text">{button.text}</span>
        <span class="menu-caret" aria-hidden="true" />
      </button>
      {open ? (
        <div class="dyn-sidechain-list" role="menu" data-testid="dyn-sidechain-list" onKeyDown={(e) => e.key === "Escape" && setOpen(false)}>
          <button type="button" role="menuitemradio" aria-checked={band.dynamic.sidechainSource === ""} class="menu-item" data-testid="dyn-sidechain-self" onClick={() => choose("")}>
            <span class="menu-item-label">{SELF_LABEL}</span>
          </button>
          {candidates.map((c) => (
            <button type="button" role="menuitemradio" aria-checked={band.dynamic.sidechainSource === c.source} class="menu-item" data-testid={`dyn-sidechain-${slug(c.source)}`} onClick={() => choose(c.source)}>
              <span class="menu-item-label">{c.label}</span>
            </button>
          ))}
          {button.stale ? (
            <div class="dyn-sidechain-stale" data-testid="dyn-sidechain-stale">
              <span>{button.stale}</span>
              <button type="button" class="dyn-button" data-testid="dyn-sidechain-reset" onClick={() => choose("")}>
                Reset
              </button>
            </div>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
