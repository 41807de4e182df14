// The header's gain scale and output polarity pills. Gain scale: drag up or down, wheel, arrow
// keys, click (or Enter) to type a value, double-click or Alt-click for 100 %. Polarity: a click
// flips it. A peer's editor owns both, so they are shown disabled while a peer is current.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { pageState } from "../store/store";
import { currentCard, isCurrentPeer } from "../store/state";
import { dragStep, keyStep, knobDefault, wheelKnobStep } from "../controls/knob";
import { differs, displayText, editText, parseFieldText } from "../controls/numeric";
import { toLayoutPixels, useSteppedInput, type EditSession } from "../controls/editSession";
import { gainScaleSession, snapScale, togglePhase, SCALE_KNOB } from "./headerGlobals";
import "./headerGlobals.css";

/** Layout pixels a press may wander before it counts as a drag rather than a click. */
export const DRAG_SLOP_PX = 3;
/** A second click this soon after the first opened the text input is a double-click: reset. */
export const DOUBLE_CLICK_MS = 600;

export const SCALE_TITLE = "Gain scale: drag, wheel or type; double-click for 100 %";
export const PEER_SCALE_TITLE = "Gain scale of the instance shown: change it in that instance's own editor";
export const PHASE_TITLE = "Output polarity";
export const PEER_PHASE_TITLE = "Output polarity: change it in that instance's own editor";

interface Press {
  pointerId: number;
  startY: number;
  from: number;
  value: number;
  dragging: boolean;
}

export interface GainScaleProps {
  value: number;
  disabled: boolean;
  session?: EditSession;
}

export function GainScaleControl({ value, disabled, session = gainScaleSession }: GainScaleProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const [dragValue, setDragValue] = useState<number | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const press = useRef<Press | null>(null);
  // The click that ends a drag (or an Alt-click) must not open the input.
  const swallowClick = useRef(false);
  const openedAt = useRef(-Infinity);
  // Escape and Enter close the input themselves; the blur that follows must not commit again.
  const closed = useRef(false);
  const latest = useRef(value);
  latest.current = value;
  const latestSession = useRef(session);
  latestSession.current = session;
  const stepped = useSteppedInput(session, value, {
    idle: () => disabled || draft !== null,
    busy: () => press.current !== null,
    wheelStep: (from, notch, fine) => snapScale(wheelKnobStep(SCALE_KNOB, from, notch, fine), fine),
    keyStep: (from, key, fine) => {
      const step = keyStep(SCALE_KNOB, from, key, fine);
      return step === null ? null : snapScale(step, fine);
    },
    differ: differs,
  });
  const { setOnce, endKeys } = stepped;

  useLayoutEffect(() => {
    if (draft === null || !input.current || document.activeElement === input.current) return;
    input.current.focus();
    input.current.select();
  }, [draft !== null]);

  const finishDrag = () => {
    const p = press.current;
    press.current = null;
    if (!p?.dragging) return;
    swallowClick.current = true;
    setDragValue(null);
    latestSession.current.end();
  };

  // A pill that goes away mid-drag still closes what it opened.
  useEffect(() => finishDrag, []);

  const open = () => {
    if (disabled) return;
    stepped.finishWheel();
    endKeys();
    closed.current = false;
    openedAt.current = performance.now();
    setDraft(editText("percent", latest.current));
  };

  const close = (commit: boolean, refocus: boolean) => {
    if (closed.current) return;
    closed.current = true;
    const text = input.current?.value ?? draft ?? "";
    setDraft(null);
    if (refocus) root.current?.focus();
    if (!commit) return;
    const parsed = parseFieldText("percent", text);
    if (parsed === null || !differs(latest.current, parsed)) return;
    setOnce(parsed);
  };

  const reset = () => {
    if (disabled) return;
    if (draft !== null) {
      // The first click of the double-click opened the input; the second takes it back.
      if (performance.now() - openedAt.current > DOUBLE_CLICK_MS) return;
      close(false, true);
    }
    if (differs(latest.current, knobDefault(SCALE_KNOB))) setOnce(knobDefault(SCALE_KNOB));
  };

  const onPointerDown = (e: PointerEvent) => {
    if (disabled || draft !== null || e.button !== 0) return;
    const el = e.currentTarget as HTMLElement;
    el.focus();
    e.preventDefault();
    swallowClick.current = false;
    if (e.altKey) {
      swallowClick.current = true;
      reset();
      return;
    }
    stepped.finishWheel();
    endKeys();
    el.setPointerCapture(e.pointerId);
    press.current = { pointerId: e.pointerId, startY: e.clientY, from: latest.current, value: latest.current, dragging: false };
  };

  const onPointerMove = (e: PointerEvent) => {
    const p = press.current;
    if (!p || e.pointerId !== p.pointerId) return;
    // A move with no button held means the release was lost (outside the window).
    if (e.buttons === 0) {
      finishDrag();
      return;
    }
    const pixelsUp = toLayoutPixels(p.startY - e.clientY);
    if (!p.dragging) {
      if (Math.abs(pixelsUp) < DRAG_SLOP_PX) return;
      p.dragging = true;
      latestSession.current.begin();
    }
    // Measured from the press, so the slop is not lost and the value follows the hand exactly.
    const next = snapScale(dragStep(SCALE_KNOB, p.from, pixelsUp, e.shiftKey), e.shiftKey);
    if (next === p.value) return;
    p.value = next;
    setDragValue(next);
    latestSession.current.change(next);
  };

  const onPointerUp = (e: PointerEvent) => {
    if (press.current && e.pointerId === press.current.pointerId) finishDrag();
  };

  const onClick = () => {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    // The second click of a double-click lands on the input it opened (or closes it first, and
    // the double-click then takes the new one back).
    if (disabled || draft !== null) return;
    open();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (disabled || draft !== null || press.current) return;
    if (e.key === "Enter") {
      e.preventDefault();
      e.stopPropagation();
      open();
      return;
    }
    stepped.onKeyDown(e);
  };

  const shown = dragValue ?? value;
  return (
    <div
      ref={root}
      class={`pill header-global gain-scale ${disabled ? "disabled" : ""} ${dragValue !== null ? "dragging" : ""} ${draft !== null ? "typing" : ""}`}
      role="slider"
      tabIndex={disabled ? -1 : 0}
      aria-label="Gain scale"
      aria-valuemin={SCALE_KNOB.min}
      aria-valuemax={SCALE_KNOB.max}
      aria-valuenow={shown}
      aria-valuetext={displayText("percent", shown)}
      aria-disabled={disabled}
      data-testid="gain-scale"
      title={disabled ? PEER_SCALE_TITLE : SCALE_TITLE}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onLostPointerCapture={onPointerUp}
      onClick={onClick}
      onDblClick={reset}
      onWheel={stepped.onWheel}
      onKeyDown={onKeyDown}
      onKeyUp={stepped.onKeyUp}
      onBlur={(e) => {
        // Focus moving into the control's own input is not leaving it.
        if (e.relatedTarget instanceof Node && root.current?.contains(e.relatedTarget)) return;
        endKeys();
        stepped.finishWheel();
      }}
    >
      <span class="label">Scale</span>{" "}
      {draft === null ? (
        <span class="header-global-value" data-testid="gain-scale-value">
          <span>{displayText("percent", shown)}</span>
        </span>
      ) : (
        <input
          ref={input}
          class="header-global-input"
          data-testid="gain-scale-input"
          aria-label="Gain scale in percent"
          spellcheck={false}
          autocomplete="off"
          value={draft}
          onInput={(e) => setDraft((e.currentTarget as HTMLInputElement).value)}
          onBlur={() => close(true, false)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Enter") close(true, true);
            else if (e.key === "Escape") close(false, true);
          }}
        />
      )}
    </div>
  );
}

export function PhaseToggle({ inverted, disabled }: { inverted: boolean | null; disabled: boolean }) {
  return (
    <button
      type="button"
      class={`pill header-global phase ${inverted ? "on" : ""}`}
      data-testid="phase"
      data-requires-hydration
      aria-pressed={inverted ?? undefined}
      disabled={disabled}
      title={disabled ? PEER_PHASE_TITLE : PHASE_TITLE}
      onClick={togglePhase}
    >
      <span class="label">Phase</span>{" "}
      <span class="header-global-value">
        <span>{inverted === null ? "—" : inverted ? "Inverted" : "Normal"}</span>
      </span>
    </button>
  );
}

/** Both pills for the instance shown: a peer's gain scale is shown, its polarity is not known here. */
export function HeaderGlobals() {
  const s = pageState.value;
  const peer = isCurrentPeer(s);
  const scale = peer ? currentCard(s)?.gainScale ?? 100 : s.gainScale;
  return (
    <>
      <GainScaleControl value={scale} disabled={peer} />
      <PhaseToggle inverted={peer ? null : s.phaseInvert} disabled={peer} />
    </>
  );
}
