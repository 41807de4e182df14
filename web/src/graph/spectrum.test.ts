import { afterEach, describe, expect, it, vi } from "vitest";
import { SPECTRUM_RESET_EVENT, SPECTRUM_WAKE_EVENT, invalidFrameCounts, selectedPeerTarget, spectrumRoute, subscribeSpectrum, type SpectrumFrame } from "./spectrum";

type W = Record<string, unknown>;
const w = window as unknown as W;
type Hook = (...args: unknown[]) => void;
const hook = (name: string) => w[name] as Hook;

const level = (v: number) => new Float32Array(128).fill(v);
const unsubscribers: (() => void)[] = [];

function subscribe(): SpectrumFrame[] {
  const frames: SpectrumFrame[] = [];
  // Frames carry the shared buffers; keep what they showed at the time.
  unsubscribers.push(
    subscribeSpectrum((f) =>
      frames.push({ ...f, live: f.live.slice(), pre: f.pre?.slice() ?? null, remote: f.remote?.slice() ?? null, routedPre: f.routedPre?.slice() ?? null }),
    ),
  );
  return frames;
}

afterEach(() => {
  if (typeof w.setVornelEQSelectedSpectrumTarget === "function") hook("setVornelEQSelectedSpectrumTarget")("", 0);
  if (typeof w.resetVornelEQSpectrumCache === "function") hook("resetVornelEQSpectrumCache")();
  unsubscribers.splice(0).forEach((u) => u());
  for (const key of ["__vornelEqPendingSelectedPeerSpectrum", "__vornelEqSelectedPeerSpectrumTarget", "__vornelEqSelectedPeerRequestToken", "__vornelEqVisualRenderingSuspended"]) delete w[key];
});

const HOOKS = ["updateSpectrumData", "updateSelectedPeerSpectrum", "setVornelEQSelectedSpectrumTarget", "resetVornelEQSpectrumCache"];

describe("the hooks' lifetime", () => {
  it("installs the hooks with the first subscriber and removes them with the last", () => {
    expect(HOOKS.map((h) => typeof w[h])).toEqual(HOOKS.map(() => "undefined"));
    const first = subscribeSpectrum(() => undefined);
    const second = subscribeSpectrum(() => undefined);
    expect(HOOKS.map((h) => typeof w[h])).toEqual(HOOKS.map(() => "function"));
    first();
    first();
    expect(typeof w.updateSpectrumData).toBe("function");
    second();
    expect(HOOKS.map((h) => w[h])).toEqual(HOOKS.map(() => undefined));
  });

  it("replays the selected-peer frame the bridge queued, for the selection the bridge recorded", () => {
    w.__vornelEqSelectedPeerSpectrumTarget = "peer_2";
    w.__vornelEqSelectedPeerRequestToken = 7;
    w.__vornelEqPendingSelectedPeerSpectrum = { instanceId: "peer_2", bins: level(0.6), pre: level(0.3), routedPre: undefined, routedPreRoute: 2, sequence: 11, requestToken: 7 };
    const frames = subscribe();
    expect(w.__vornelEqPendingSelectedPeerSpectrum).toBeNull();
    expect(frames[0]).toMatchObject({ cached: true, route: 2, peerId: "peer_2", token: 7 });
    expect(frames[0].live[5]).toBeCloseTo(0.6, 6);
    expect(frames[0].pre![5]).toBeCloseTo(0.3, 6);
    expect(selectedPeerTarget()).toEqual({ id: "peer_2", token: 7, lastSequence: 11, lastAcceptedPeerId: "peer_2" });
  });

  it("drops a queued frame of another selection", () => {
    w.__vornelEqSelectedPeerSpectrumTarget = "peer_2";
    w.__vornelEqSelectedPeerRequestToken = 8;
    w.__vornelEqPendingSelectedPeerSpectrum = { instanceId: "peer_2", bins: level(0.6), sequence: 11, requestToken: 7 };
    const frames = subscribe();
    expect(w.__vornelEqPendingSelectedPeerSpectrum).toBeNull();
    expect(Math.max(...frames[0].live)).toBe(0);
  });
});

describe("frames to subscribers", () => {
  it("gives a new subscriber copies of what is there, then each frame with what was fresh", () => {
    subscribe();
    hook("updateSpectrumData")(level(0.4), level(0.2), undefined, undefined, 1);
    const frames = subscribe();
    expect(frames[0]).toMatchObject({ cached: true, route: 1 });
    frames[0].live[0] = 9;
    const wakes = vi.fn();
    document.addEventListener(SPECTRUM_WAKE_EVENT, wakes);
    hook("updateSpectrumData")([0.1, 0.3], [NaN], [0.5], undefined, NaN);
    document.removeEventListener(SPECTRUM_WAKE_EVENT, wakes);

    expect(wakes).toHaveBeenCalledTimes(1);
    const frame = frames[1];
    expect(frame.cached).toBe(false);
    expect(frame.fresh).toEqual({ live: true, pre: false, remote: true, routedPre: false });
    // Two values stretched over 128 bins; the invalid pre-EQ array left its buffer as it was.
    expect(frame.live[0]).toBeCloseTo(0.1, 6);
    expect(frame.live[127]).toBeCloseTo(0.3, 6);
    expect(frame.pre![3]).toBeCloseTo(0.2, 6);
    expect(frame.remote![3]).toBeCloseTo(0.5, 6);
    expect(frame.routedPre).toBeNull();
    // A route that is not a finite number keeps the last one.
    expect(frame.route).toBe(1);
    expect(invalidFrameCounts()).toEqual({ live: 0, pre: 1, remote: 0, routedPre: 0 });
  });

  it("one throwing subscriber does not keep the frame from the others", () => {
    unsubscribers.push(
      subscribeSpectrum((f) => {
        if (!f.cached) throw new Error("broken view");
      }),
    );
    const frames = subscribe();
    hook("updateSpectrumData")(level(0.5));
    expect(frames).toHaveLength(2);
  });

  it("ignores payloads while rendering is suspended", () => {
    const frames = subscribe();
    w.__vornelEqVisualRenderingSuspended = true;
    hook("updateSpectrumData")(level(0.5));
    hook("setVornelEQSelectedSpectrumTarget")("p", 1);
    hook("updateSelectedPeerSpectrum")("p", level(0.5), null, null, 0, 1, 1);
    expect(frames).toHaveLength(1);
    w.__vornelEqVisualRenderingSuspended = false;
    hook("updateSelectedPeerSpectrum")("p", level(0.5), null, null, 0, 1, 1);
    expect(frames).toHaveLength(2);
  });

  it("zeroes every buffer on reset and tells the views", () => {
    const frames = subscribe();
    hook("updateSpectrumData")(level(0.5), level(0.5), level(0.5), level(0.5), 3);
    hook("updateSpectrumData")([NaN]);
    const resets = vi.fn();
    document.addEventListener(SPECTRUM_RESET_EVENT, resets);
    hook("resetVornelEQSpectrumCache")();
    document.removeEventListener(SPECTRUM_RESET_EVENT, resets);
    expect(resets).toHaveBeenCalledTimes(1);
    expect(invalidFrameCounts().live).toBe(0);
    const after = subscribe();
    for (const source of ["live", "pre", "remote", "routedPre"] as const) expect(Math.max(...after[0][source]!)).toBe(0);
    expect(frames).toHaveLength(3);
    expect(spectrumRoute()).toBe(3);
  });
});

describe("the own spectrum and a selected peer's", () => {
  it("ignores own frames while a peer is selected, and takes the peer's newest frames of the current token", () => {
    const frames = subscribe();
    hook("setVornelEQSelectedSpectrumTarget")("remote_peer", 4);
    hook("updateSpectrumData")(level(0.9));
    expect(frames).toHaveLength(1);

    const peer = hook("updateSelectedPeerSpectrum");
    peer("peer", level(0.5), level(0.25), level(0.75), 2, 10, 4);
    peer("peer", level(0.1), null, null, 2, 9, 4); // older
    peer("peer", level(0.1), null, null, 2, 11, 3); // an earlier selection's token
    peer("other", level(0.1), null, null, 2, 12, 4); // another peer
    expect(frames).toHaveLength(2);
    expect(frames[1]).toMatchObject({ peerId: "peer", token: 4, route: 2, fresh: { live: true, pre: true, remote: false, routedPre: true } });
    expect(frames[1].routedPre![0]).toBeCloseTo(0.75, 6);

    // Selecting again with a new token starts the sequence over.
    hook("setVornelEQSelectedSpectrumTarget")("peer", 5);
    peer("peer", level(0.2), null, null, 2, 1, 5);
    expect(frames).toHaveLength(3);
    expect(selectedPeerTarget()).toMatchObject({ id: "peer", token: 5, lastSequence: 1 });

    // Back to the own instance: own frames count again, peer frames no longer.
    hook("setVornelEQSelectedSpectrumTarget")("", 9);
    peer("peer", level(0.3), null, null, 2, 2, 5);
    hook("updateSpectrumData")(level(0.6));
    expect(frames).toHaveLength(4);
    expect(frames[3].peerId).toBeUndefined();
    expect(frames[3].live[0]).toBeCloseTo(0.6, 6);
  });
});
