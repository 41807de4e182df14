// A rotary knob: vertical drag, wheel and keys. While dragging the knob shows every move at once
// and hands values to its owner at most once per commit interval, the last one at release.

import { useEffect, useRef, useState } from "preact/hooks";
import { commitDue, dragStep, keyStep, knobAngle, knobDefault, knobPosition, wheelKnobStep, DEFAULT_COMMIT_INTERVAL_MS, SWEEP_DEGREES, type KnobScale } from "./knob";
import { wheelNotch } from "./numeric";
import { toLayoutPixels, useIdleSession, type EditSession } from "./editSession";

export interface KnobProps {
  scale: KnobScale;
  value: number;
  label: string;
  /** Diameter in layout pixels. */
  size: number;
  testId: string;
  session: EditSession;
  disabled?: boolean;
  commitIntervalMs?: number;
  /** The value as a screen reader should speak it. */
  valueText?: (value: number) => string;
  colour?: string;
}

interface DragState {
  pointerId: number;
  lastY: number;
  value: number;
  committed: number;
  lastCommitAt: number | null;
}

const ARC_START = -SWEEP_DEGREES / 2;

function polar(cx: number, cy: number, r: number, degrees: number): [number, number] {
  const a = ((degrees - 90) * Math.PI) / 180;
  return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
}

function arcPath(cx: number, cy: number, r: number, from: number, to: number): string {
  if (to - from < 0.01) return "";
  const [x0, y0] = polar(cx, cy, r, from);
  const [x1, y1] = polar(cx, cy, r, to);
  return `M ${x0} ${y0} A ${r} ${r} 0 ${to - from > 180 ? 1 : 0} 1 ${x1} ${y1}`;
}

export function Knob({ scale, value, label, size, testId, session, disabled = false, commitIntervalMs = DEFAULT_COMMIT_INTERVAL_MS, valueText, colour }: KnobProps) {
  const [dragValue, setDragValue] = useState<number | null>(null);
  const drag = useRef<DragState | null>(null);
  const trailing = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const heldKeys = useRef(new Set<string>());
  const latestValue = useRef(value);
  latestValue.current = value;
  const latestSession = useRef(session);
  latestSession.current = session;
  // Wheel runs step from their own last value: the store's echo arrives a render later.
  const wheelValue = useRef<number | null>(null);
  const wheel = useIdleSession({
    begin: () => latestSession.current.begin(),
    change: (v) => latestSession.current.change(v),
    end: () => {
      wheelValue.current = null;
      latestSession.current.end();
    },
  });
  const keyValue = useRef<number | null>(null);

  const commit = (d: DragState) => {
    clearTimeout(trailing.current);
    trailing.current = undefined;
    if (d.value === d.committed) return;
    d.committed = d.value;
    d.lastCommitAt = performance.now();
    latestSession.current.change(d.value);
  };

  const finishDrag = () => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    commit(d);
    setDragValue(null);
    latestSession.current.end();
  };

  const endKeys = () => {
    if (keyValue.current === null) return;
    keyValue.current = null;
    heldKeys.current.clear();
    latestSession.current.end();
  };

  // A knob that goes away mid-interaction still closes what it opened.
  useEffect(
    () => () => {
      finishDrag();
      endKeys();
    },
    [],
  );

  const setOnce = (v: number) => {
    const s = latestSession.current;
    s.begin();
    s.change(v);
    s.end();
  };

  const onPointerDown = (e: PointerEvent) => {
    if (disabled || e.button !== 0) return;
    const el = e.currentTarget as HTMLElement;
    el.focus();
    e.preventDefault();
    if (e.altKey) {
      setOnce(knobDefault(scale));
      return;
    }
    wheel.finish();
    el.setPointerCapture(e.pointerId);
    drag.current = { pointerId: e.pointerId, lastY: e.clientY, value: latestValue.current, committed: latestValue.current, lastCommitAt: null };
    latestSession.current.begin();
  };

  const onPointerMove = (e: PointerEvent) => {
    const d = drag.current;
    if (!d || e.pointerId !== d.pointerId) return;
    // A move with no button held means the release was lost (outside the window).
    if (e.buttons === 0) {
      finishDrag();
      return;
    }
    const pixelsUp = toLayoutPixels(d.lastY - e.clientY);
    d.lastY = e.clientY;
    d.value = dragStep(scale, d.value, pixelsUp, e.shiftKey);
    setDragValue(d.value);
    const now = performance.now();
    if (commitDue(d.lastCommitAt, now, commitIntervalMs)) commit(d);
    else if (trailing.current === undefined) {
      // A pause mid-drag still reaches the store once the interval has passed.
      trailing.current = setTimeout(() => drag.current && commit(drag.current), commitIntervalMs - (now - (d.lastCommitAt ?? now)));
    }
  };

  const onPointerUp = (e: PointerEvent) => {
    if (drag.current && e.pointerId === drag.current.pointerId) finishDrag();
  };

  const onWheel = (e: WheelEvent) => {
    if (disabled) return;
    e.preventDefault();
    const notch = wheelNotch(e.deltaY);
    if (notch === 0 || drag.current) return;
    const from = wheelValue.current ?? latestValue.current;
    const next = wheelKnobStep(scale, from, notch, e.shiftKey);
    wheel.touch();
    if (next === from) return;
    wheelValue.current = next;
    latestSession.current.change(next);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (disabled || drag.current) return;
    const from = keyValue.current ?? latestValue.current;
    const next = keyStep(scale, from, e.key, e.shiftKey);
    if (next === null) return;
    e.preventDefault();
    e.stopPropagation();
    if (keyValue.current === null) latestSession.current.begin();
    heldKeys.current.add(e.key);
    keyValue.current = next;
    if (next !== from) latestSession.current.change(next);
  };

  const onKeyUp = (e: KeyboardEvent) => {
    if (!heldKeys.current.delete(e.key)) return;
    if (heldKeys.current.size === 0) endKeys();
  };

  const shown = dragValue ?? value;
  const angle = knobAngle(scale, shown);
  const r = size / 2;
  const track = r - 3;
  const face = r - 8;
  const [ix0, iy0] = polar(r, r, face * 0.25, angle);
  const [ix1, iy1] = polar(r, r, face - 3, angle);
  // Bipolar knobs (a range around 0) fill from their centre, the others from the start.
  const fromAngle = scale.min < 0 && scale.max > 0 ? knobAngle(scale, 0) : ARC_START;
  const accent = colour ?? "var(--accent)";
  return (
    <div class={`knob ${disabled ? "disabled" : ""} ${dragValue !== null ? "dragging" : ""}`} style={{ width: `${size + 16}px` }}>
      <div
        class="knob-dial"
        role="slider"
        tabIndex={disabled ? -1 : 0}
        aria-label={label}
        aria-valuemin={scale.min}
        aria-valuemax={scale.max}
        aria-valuenow={shown}
        aria-valuetext={valueText?.(shown)}
        aria-disabled={disabled}
        data-testid={testId}
        data-position={knobPosition(scale, shown).toFixed(4)}
        style={{ width: `${size}px`, height: `${size}px` }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onLostPointerCapture={onPointerUp}
        onDblClick={() => !disabled && setOnce(knobDefault(scale))}
        onWheel={onWheel}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        onBlur={() => {
          endKeys();
          wheel.finish();
        }}
      >
        <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
          <path class="knob-track" d={arcPath(r, r, track, ARC_START, -ARC_START)} />
          <path class="knob-fill" style={{ stroke: accent }} d={arcPath(r, r, track, Math.min(fromAngle, angle), Math.max(fromAngle, angle))} />
          <circle class="knob-face" cx={r} cy={r} r={face} />
          <line class="knob-pointer" x1={ix0} y1={iy0} x2={ix1} y2={iy1} />
        </svg>
      </div>
      <span class="knob-label">{label}</span>
    </div>
  );
}
