import { afterEach, describe, expect, it, vi } from "vitest";
import { INTERACTION_TIMEOUT_MS, onPointerDownCapture, realtime, setPageSetting, updateInteractionHydrationReady } from "./sync";
import { pageState } from "../store/store";
import { initialState } from "../store/state";

type W = Record<string, unknown>;
const w = window as unknown as W;

afterEach(() => {
  delete w.VSTBridge;
  realtime.visualFocus = null;
  pageState.value = initialState();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

function press(target: Element): boolean {
  const event = new Event("pointerdown", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "target", { value: target });
  onPointerDownCapture(event);
  return event.defaultPrevented;
}

describe("click gating", () => {
  it("asks for hydration when not the visual owner, holds marked presses and replays the last one on the answer", () => {
    const request = vi.fn(() => Promise.resolve(true));
    w.VSTBridge = { requestInteractionHydration: request };
    document.body.innerHTML = `<div data-requires-hydration><button id="b">x</button></div><span id="free"></span>`;
    const button = document.getElementById("b")!;
    const clicks = vi.fn();
    button.addEventListener("click", clicks);
    realtime.visualFocus = [false, "other"];

    expect(press(document.getElementById("free")!)).toBe(false);
    expect(request).toHaveBeenCalledTimes(1);
    const [token] = request.mock.calls[0] as unknown as [number];
    expect(pageState.peek().interactionPending).toBe(true);

    expect(press(button)).toBe(true);
    updateInteractionHydrationReady(token - 1);
    expect(clicks).not.toHaveBeenCalled();
    updateInteractionHydrationReady(token);
    expect(clicks).toHaveBeenCalledTimes(1);
    expect(pageState.peek().interactionPending).toBe(false);
    updateInteractionHydrationReady(token);
    expect(clicks).toHaveBeenCalledTimes(1);
  });

  it("lets presses through when this editor owns the visuals, and ends a pending state on timeout", () => {
    vi.useFakeTimers();
    const request = vi.fn(() => new Promise(() => undefined));
    w.VSTBridge = { requestInteractionHydration: request };
    press(document.body);
    expect(request).not.toHaveBeenCalled();
    realtime.visualFocus = [false];
    press(document.body);
    expect(pageState.peek().interactionPending).toBe(true);
    vi.advanceTimersByTime(INTERACTION_TIMEOUT_MS);
    expect(pageState.peek().interactionPending).toBe(false);
  });
});

describe("page settings the native side acts on", () => {
  it.each([
    ["editorSize", "large", ["resizeEditor", 0.78]],
    ["meterHidden", true, ["setMeterVisible", false]],
    ["bandSoloMode", "context", ["setBandSoloMode", 1]],
  ] as const)("%s %j calls %j", (key, value, [method, arg]) => {
    const fn = vi.fn();
    w.VSTBridge = { [method]: fn };
    setPageSetting(key, value as never);
    expect(fn).toHaveBeenCalledWith(arg);
    expect(pageState.peek().settings[key]).toBe(value);
  });
});
