// Handle animation: the disc grows smoothly when a band gets attention and greys out smoothly
// when it is bypassed. Each frame moves every handle a step; the canvas keeps its loop running
// only while some handle is still on its way.

export const HANDLE_RADIUS = { idle: 10.4, hovered: 12.1, selected: 13.4, dragged: 16.5 } as const;
/** Share of the remaining distance the radius covers per frame. */
export const RADIUS_EASE = 0.22;
/** Closer than this the radius jumps onto its target. */
export const RADIUS_SNAP = 0.015;
/** A full bypass fade takes this long whatever the frame rate. */
export const FADE_MS = 180;

export interface HandleTarget {
  id: number;
  radius: number;
  /** 1 when the band (or the whole instance) is bypassed, else 0. */
  fade: number;
}

export interface HandleMotion {
  radius: number;
  fade: number;
}

export function targetRadius(dragged: boolean, selected: boolean, hovered: boolean): number {
  return dragged ? HANDLE_RADIUS.dragged : selected ? HANDLE_RADIUS.selected : hovered ? HANDLE_RADIUS.hovered : HANDLE_RADIUS.idle;
}

export function easeRadius(current: number, target: number): number {
  const next = current + (target - current) * RADIUS_EASE;
  return Math.abs(target - next) <= RADIUS_SNAP ? target : next;
}

export function stepFade(current: number, target: number, frameMs: number): number {
  const step = Math.max(0, frameMs) / FADE_MS;
  return target > current ? Math.min(target, current + step) : Math.max(target, current - step);
}

export class HandleAnimator {
  private states = new Map<number, HandleMotion>();

  get(id: number): HandleMotion | undefined {
    return this.states.get(id);
  }

  /**
   * Moves every handle one frame towards its target; a handle seen for the first time starts at
   * its target (nothing animates in on load). Handles no longer listed are forgotten. Answers
   * whether any handle is still moving.
   */
  step(targets: readonly HandleTarget[], frameMs: number): boolean {
    let moving = false;
    const seen = new Set<number>();
    for (const t of targets) {
      seen.add(t.id);
      const s = this.states.get(t.id);
      if (!s) {
        this.states.set(t.id, { radius: t.radius, fade: t.fade });
        continue;
      }
      s.radius = easeRadius(s.radius, t.radius);
      s.fade = stepFade(s.fade, t.fade, frameMs);
      if (s.radius !== t.radius || s.fade !== t.fade) moving = true;
    }
    for (const id of [...this.states.keys()]) if (!seen.has(id)) this.states.delete(id);
    return moving;
  }

  /** Whether this handle's radius has not yet reached the given target. */
  easing(id: number, target: number): boolean {
    const s = this.states.get(id);
    return s !== undefined && s.radius !== target;
  }
}
