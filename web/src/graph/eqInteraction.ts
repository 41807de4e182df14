// The pointer's part in what the EQ canvas shows. Band editing fills these in (hovered handle,
// drag with its live preview); the canvas only reads them.

import { signal } from "@preact/signals";
import type { EqDrag } from "./eqScene";

export interface EqInteraction {
  hoveredId: number | null;
  drag: EqDrag | null;
  handlesHidden: boolean;
}

export const eqInteraction = signal<EqInteraction>({ hoveredId: null, drag: null, handlesHidden: false });

const immediateDrawers = new Set<() => void>();

/** Drags call this so the curve follows the pointer without waiting for the frame pace. */
export function requestEqDrawNow(): void {
  for (const draw of [...immediateDrawers]) draw();
}

export function onEqDrawNow(draw: () => void): () => void {
  immediateDrawers.add(draw);
  return () => immediateDrawers.delete(draw);
}
