// A band value that reads as text and turns into a text input when clicked. Typing commits on
// Enter or when the field is left; the wheel steps the value without opening the input.

import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { differs, displayText, editText, parseFieldText, wheelNotch, wheelStep, type FieldKind } from "./numeric";
import { useIdleSession, type EditSession } from "./editSession";

export interface NumericFieldProps {
  kind: FieldKind;
  value: number;
  label: string;
  testId: string;
  session: EditSession;
  disabled?: boolean;
  /** Text shown instead of the value (a locked field of a cut band). */
  placeholder?: string;
  class?: string;
}

export function NumericField({ kind, value, label, testId, session, disabled = false, placeholder, class: extra = "" }: NumericFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  // Escape and Enter close the input themselves; the blur that follows must not commit again.
  const closed = useRef(false);
  // The wheel steps from the last value it produced: the store's echo arrives a render later.
  const wheelValue = useRef<number | null>(null);
  const wheel = useIdleSession({
    begin: () => session.begin(),
    change: (v) => session.change(v),
    end: () => {
      wheelValue.current = null;
      session.end();
    },
  });

  useLayoutEffect(() => {
    if (draft === null || !input.current || document.activeElement === input.current) return;
    input.current.focus();
    input.current.select();
  }, [draft !== null]);

  const open = () => {
    if (disabled) return;
    wheel.finish();
    closed.current = false;
    setDraft(editText(kind, value));
  };

  const close = (commit: boolean) => {
    if (closed.current) return;
    closed.current = true;
    const text = input.current?.value ?? draft ?? "";
    setDraft(null);
    if (!commit) return;
    const parsed = parseFieldText(kind, text);
    if (parsed === null || !differs(value, parsed)) return;
    session.begin();
    session.change(parsed);
    session.end();
  };

  const onWheel = (e: WheelEvent) => {
    if (disabled || draft !== null) return;
    const notch = wheelNotch(e.deltaY);
    e.preventDefault();
    if (notch === 0) return;
    const next = wheelStep(kind, wheelValue.current ?? value, notch, { shift: e.shiftKey, alt: e.altKey });
    wheel.touch();
    if (!differs(wheelValue.current ?? value, next)) return;
    wheelValue.current = next;
    session.change(next);
  };

  const shown = placeholder ?? displayText(kind, value);
  return (
    <div class={`num-field ${extra} ${disabled ? "disabled" : ""}`} onWheel={onWheel}>
      <span class="num-label">{label}</span>
      {draft === null ? (
        <button type="button" class="num-value" data-testid={testId} disabled={disabled} title={`${label}: click to type, wheel to adjust`} onClick={open}>
          {shown}
        </button>
      ) : (
        <input
          ref={input}
          class="num-input"
          data-testid={testId}
          aria-label={label}
          spellcheck={false}
          autocomplete="off"
          value={draft}
          onInput={(e) => setDraft((e.currentTarget as HTMLInputElement).value)}
          onBlur={() => close(true)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Enter") close(true);
            else if (e.key === "Escape") close(false);
          }}
        />
      )}
    </div>
  );
}
