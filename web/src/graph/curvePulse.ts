// The curve's short pulse that confirms a whole band list arrived at once (a paste, a slot
// paste, a Smart curve), so the user sees the change even where the curve barely moved.

import { signal } from "@preact/signals";

export const CURVE_PULSE_MS = 800;

/** While true the curve shows the pulse. */
export const curvePulse = signal(false);
let pulseTimer: ReturnType<typeof setTimeout> | undefined;

export function pulseCurve(): void {
  clearTimeout(pulseTimer);
  curvePulse.value = false;
  // A new paste during a pulse starts it again from the beginning.
  requestAnimationFrame(() => {
    curvePulse.value = true;
    pulseTimer = setTimeout(() => (curvePulse.value = false), CURVE_PULSE_MS);
  });
}
