// The header's Undo and Redo buttons with the history menu between them.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useDismiss } from "../controls/useDismiss";
import { pageState } from "../store/store";
import { isCurrentPeer } from "../store/state";
import { canRedo, canUndo, historyMarkers } from "../frame/historySteps";
import { jumpToEntry, redo, undo } from "../actions/commands";

function UndoIcon({ flip = false }: { flip?: boolean }) {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" style={flip ? { transform: "scaleX(-1)" } : undefined}>
      <path d="M6 3L2.5 6.5 6 10" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" />
      <path d="M3 6.5h6.5a3.5 3.5 0 010 7H7" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
    </svg>
  );
}

function HistoryMenu({ disabled }: { disabled: boolean }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLOListElement>(null);
  const s = pageState.value;
  const h = s.history[s.activeSlot];
  const entries = historyMarkers(h);

  useDismiss(open, root, () => setOpen(false), true);

  // The newest entries are at the bottom, where the list opens.
  useLayoutEffect(() => {
    if (open && list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [open]);

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  return (
    <div class={`history ${open ? "open" : ""}`} ref={root}>
      <button type="button" class="history-button" data-testid="history-menu" aria-haspopup="menu" aria-expanded={open} title="Undo history" disabled={disabled} onClick={() => setOpen(!open)}>
        <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
          <circle cx="7" cy="7" r="5.5" fill="none" stroke="currentColor" stroke-width="1.4" />
          <path d="M7 4v3.2l2 1.3" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" />
        </svg>
        <span class="menu-caret" aria-hidden="true" />
      </button>
      {open ? (
        <div class="history-list" role="menu" data-testid="history-list">
          <div class="history-head">Undo History (most recent at bottom)</div>
          {entries.length <= 1 ? (
            <p class="history-empty" data-testid="history-empty">
              No undoable edits yet
            </p>
          ) : (
            <ol ref={list}>
              {entries.map((e, i) => (
                <li key={i}>
                  <button
                    type="button"
                    role="menuitem"
                    class={`history-entry ${e.marker.toLowerCase()}`}
                    data-testid={`history-entry-${i}`}
                    aria-current={e.marker === "Now" ? "true" : undefined}
                    onClick={() => {
                      setOpen(false);
                      jumpToEntry(i);
                    }}
                  >
                    <span class="history-label">{e.label}</span>
                    <span class="history-marker">{e.marker}</span>
                  </button>
                </li>
              ))}
            </ol>
          )}
        </div>
      ) : null}
    </div>
  );
}

export function HistoryControls() {
  const s = pageState.value;
  const peer = isCurrentPeer(s);
  const h = s.history[s.activeSlot];
  return (
    <div class="history-controls" role="group" aria-label="Edit history">
      <button type="button" class="icon-button" data-testid="undo" title="Undo (Ctrl+Z)" aria-label="Undo" disabled={peer || !canUndo(h)} onClick={() => undo()}>
        <UndoIcon />
        <span>Undo</span>
      </button>
      <HistoryMenu disabled={peer} />
      <button type="button" class="icon-button" data-testid="redo" title="Redo (Ctrl+Shift+Z)" aria-label="Redo" disabled={peer || !canRedo(h)} onClick={() => redo()}>
        <span>Redo</span>
        <UndoIcon flip />
      </button>
    </div>
  );
}
