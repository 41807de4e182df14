// A panel laid over the EQ stage (settings pages and the like): a title bar with a close
// button, Escape to close, and text that grows in small editor windows the way the graph's
// labels do, so the page stays readable when the whole editor is scaled down.

import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { VIEWPORT_SCALE_EVENT, viewportScale } from "../frame/viewport";
import { labelZoom } from "../graph/eqGeometry";

/** The window's current scale; re-renders when the window is resized. */
export function useViewportScale(): number {
  const [scale, setScale] = useState(viewportScale);
  useEffect(() => {
    const onScale = () => setScale(viewportScale());
    document.addEventListener(VIEWPORT_SCALE_EVENT, onScale);
    onScale();
    return () => document.removeEventListener(VIEWPORT_SCALE_EVENT, onScale);
  }, []);
  return scale;
}

/** The current text zoom for the window's scale; re-renders when the window is resized. */
export function useTextZoom(): number {
  return labelZoom(useViewportScale());
}

export interface OverlayPanelProps {
  title: string;
  caption?: string;
  testId: string;
  onClose: () => void;
  /** Gets Escape first; returns true when it used it (the panel then stays open). */
  onEscape?: () => boolean;
  class?: string;
  children: ComponentChildren;
}

export function OverlayPanel({ title, caption, testId, onClose, onEscape, class: extra, children }: OverlayPanelProps) {
  const zoom = useTextZoom();
  // The handlers change every render; the key listener is installed once and reads the latest.
  const handlers = useRef({ onClose, onEscape });
  handlers.current = { onClose, onEscape };

  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      // The panel is modal over the stage: the graph's own Escape handling must not also run.
      e.preventDefault();
      e.stopPropagation();
      if (handlers.current.onEscape?.()) return;
      handlers.current.onClose();
    };
    // On the document, so that a menu opened over the panel (listening on the window, which
    // the key reaches first) can take Escape for itself.
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, []);

  return (
    <div class="overlay-backdrop">
      <section class={`overlay-panel ${extra ?? ""}`} data-testid={testId} data-panel={testId} role="dialog" aria-modal="true" aria-label={title} style={{ "--zoom": String(zoom) }}>
        <header class="overlay-head">
          <div class="overlay-titles">
            <h2 class="overlay-title">{title}</h2>
            {caption ? <p class="overlay-caption">{caption}</p> : null}
          </div>
          <button class="overlay-close" data-testid="overlay-close" title="Close (Esc)" aria-label="Close" onClick={onClose}>
            <svg viewBox="0 0 16 16" width="1em" height="1em" aria-hidden="true">
              <path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" />
            </svg>
          </button>
        </header>
        {children}
      </section>
    </div>
  );
}
