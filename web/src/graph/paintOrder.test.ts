import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The module keeps one analyser clock for the page: each test loads a fresh copy.
async function load() {
  vi.resetModules();
  return import("./paintOrder");
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("drawing apart from the analyser", () => {
  it("draws at once while the analyser rests", async () => {
    const { analyserDrew, drawApartFromAnalyser } = await load();
    const draw = vi.fn();
    drawApartFromAnalyser(draw, 1000); // never drew
    analyserDrew(2000);
    drawApartFromAnalyser(draw, 2041); // last frame more than 40 ms ago
    expect(draw).toHaveBeenCalledTimes(2);
  });

  it("while it runs, waits for its next frame and then draws the latest once, in a task of its own", async () => {
    const { analyserDrew, drawApartFromAnalyser } = await load();
    const first = vi.fn();
    const latest = vi.fn();
    analyserDrew(1000);
    drawApartFromAnalyser(first, 1005);
    drawApartFromAnalyser(latest, 1008);
    expect(latest).not.toHaveBeenCalled();
    analyserDrew(1016);
    expect(latest).not.toHaveBeenCalled(); // not inside the analyser's frame
    vi.advanceTimersByTime(0);
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(50);
    expect(latest).toHaveBeenCalledTimes(1);
  });

  it("draws after 20 ms when the analyser stops before its next frame", async () => {
    const { analyserDrew, drawApartFromAnalyser } = await load();
    const draw = vi.fn();
    analyserDrew(1000);
    drawApartFromAnalyser(draw, 1010);
    vi.advanceTimersByTime(19);
    expect(draw).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(draw).toHaveBeenCalledTimes(1);
  });
});
