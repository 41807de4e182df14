// A rotary knob: vertical drag, wheel and keys. While dragging the knob shows every move at once
// and hands values to its owner at most once per commit interval, the last one at release.

import { useEffect, useRef, useState } from "preact/hooks";
import { commitDue, dragStep, keyStep, knobAngle, knobDefault, knobPosition, wheelKnobStep, DEFAULT_COMMIT_INTERVAL_MS, SWEEP_DEGREES, type KnobScale } from "./knob";
import { toLayoutPixels, useSteppedInput, type EditSession } from "./editSession";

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
  const latestValue = useRef(value);
  latestValue.current = value;
  const latestSession = useRef(session);
  latestSession.current = session;
  const stepped = useSteppedInput(session, value, {
    idle: () => disabled,
    busy: () => drag.current !== null,
    wheelStep: (from, notch, fine) => wheelKnobStep(scale, from, notch, fine),
    keyStep: (from, key, fine) => keyStep(scale, from, key, fine),
    differ: (a, b) => a !== b,
  });
  const { setOnce } = stepped;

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

  // A knob that goes away mid-drag still closes what it opened.
  useEffect(() => finishDrag, []);

  const onPointerDown = (e: PointerEvent) => {
    if (disabled || e.button !== 0) return;
    const el = e.currentTarget as HTMLElement;
    el.focus();
    e.preventDefault();
    if (e.altKey) {
      setOnce(knobDefault(scale));
      return;
    }
    stepped.finishWheel();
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
        onWheel={stepped.onWheel}
        onKeyDown={stepped.onKeyDown}
        onKeyUp={stepped.onKeyUp}
        onBlur={() => {
          stepped.endKeys();
          stepped.finishWheel();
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
