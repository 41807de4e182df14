/**
 * The analyser and the output meter in the built page, fed through the real injected bridge
 * (editor/scripts/Bridge.js) or its hooks, on Playwright's fake clock so that every animation
 * frame is one the test asked for. What the analyser drew is read back from its own canvas.
 */
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, openPage, type PageSession } from "./harness";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const bridgeText = readFileSync(resolve(repoRoot, "editor/scripts/Bridge.js"), "utf8");
const userScript = "window.__vstInstanceId = 'inst_analyser';window.__vornelEqEditorRuntimeId = 'rt_analyser';" + bridgeText;

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

async function withAnalyser<T>(body: (session: PageSession) => Promise<T>): Promise<T> {
  const session = await openPage(browser, { initScripts: [userScript], clockTime: 0, viewport: { width: 1078, height: 630 } });
  try {
    // Effects mount on animation frames, which the paused clock holds back.
    await session.page.clock.runFor(300);
    await session.page.getByTestId("analyser-canvas").waitFor();
    return await body(session);
  } finally {
    await session.close();
  }
}

/** 128 spectrum bytes, silent except the given bins, as the editor's 8-bit base64 text. */
function spectrumText(bumps: Record<number, number>): string {
  const bytes = new Uint8Array(128);
  for (const [bin, value] of Object.entries(bumps)) bytes[Number(bin)] = Math.round(value * 255);
  return Buffer.from(bytes).toString("base64");
}

let tickSequence = 0;
const tick = (session: PageSession, payload: Record<string, unknown>) => session.raise("tickUpdate", { sequence: ++tickSequence, ...payload });
const ownSpectrum = (bumps: Record<number, number>) => ({ spectrum: { bins: spectrumText(bumps), pre: spectrumText({}), routedPre: spectrumText({}), routedPreRoute: 0 } });

interface Trace {
  /** Layout size of the stage and backing pixels per layout pixel. */
  width: number;
  height: number;
  scale: number;
  /** Per backing column, the first row from the top whose alpha reaches the threshold (height when none). */
  tops: number[];
  /** Sum of every pixel's alpha. */
  ink: number;
}

/**
 * Reads the analyser canvas's own pixels. Alpha 100 and up is the trace's line, not its glow or
 * fill; the line is thinner than 1.85 backing px once the frame scales the page down, so its
 * anti-aliased apex never reaches full alpha.
 */
function readTrace(session: PageSession, threshold = 100): Promise<Trace> {
  return session.page.evaluate((min) => {
    const canvas = document.querySelector<HTMLCanvasElement>("[data-testid=analyser-canvas]")!;
    const { width, height } = canvas;
    const data = canvas.getContext("2d")!.getImageData(0, 0, width, height).data;
    const tops = new Array<number>(width).fill(height);
    let ink = 0;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const a = data[(y * width + x) * 4 + 3];
        ink += a;
        if (a >= min && tops[x] === height) tops[x] = y;
      }
    }
    return { width: canvas.clientWidth, height: canvas.clientHeight, scale: width / canvas.clientWidth, tops, ink };
  }, threshold);
}

/** Highest point of the line (layout px from the top) within `radius` layout px of a bin's x. */
function topNearBin(trace: Trace, bin: number, radius = 1.5): number {
  const x = ((bin * trace.width) / 127) * trace.scale;
  let top = Infinity;
  for (let c = Math.max(0, Math.floor(x - radius * trace.scale)); c <= Math.min(trace.tops.length - 1, Math.ceil(x + radius * trace.scale)); c++) top = Math.min(top, trace.tops[c]);
  return top / trace.scale;
}

/** Highest point of the line anywhere farther than `bins` bins from every given bin. */
function topAwayFrom(trace: Trace, bumps: number[], bins: number): number {
  let top = Infinity;
  trace.tops.forEach((row, c) => {
    const bin = (c / trace.scale / trace.width) * 127;
    if (bumps.every((b) => Math.abs(bin - b) > bins)) top = Math.min(top, row);
  });
  return top / trace.scale;
}

/**
 * Where a lone bump of value v at an interior bin settles: its two silent neighbours are level
 * with each other (gentle, k = 0.26), so it keeps 74 % of its height: y = H - 0.74 v H.
 */
const settledBumpY = (v: number, height: number) => height - 0.74 * v * height;

/** The line is 1.85 px wide and anti-aliased: its first solid row lies within 2 px of the curve. */
function expectLineAt(top: number, y: number): void {
  expect(Math.abs(top - y)).toBeLessThanOrEqual(2);
}

const frames = (session: PageSession, ms: number) => session.page.clock.runFor(ms);

describe("the analyser canvas", () => {
  it("fills the stage, ignores the pointer, screens onto the graph and sizes its backing store to the pixels shown", async () => {
    await withAnalyser(async (session) => {
      const facts = await session.page.evaluate(() => {
        const canvas = document.querySelector<HTMLCanvasElement>("[data-testid=analyser-canvas]")!;
        const stage = canvas.parentElement!;
        const style = getComputedStyle(canvas);
        return {
          sameBox: canvas.offsetLeft === 0 && canvas.offsetTop === 0 && canvas.clientWidth === stage.clientWidth && canvas.clientHeight === stage.clientHeight,
          pointer: style.pointerEvents,
          blend: style.mixBlendMode,
          backing: [canvas.width, canvas.height],
          layout: [canvas.clientWidth, canvas.clientHeight],
          // What the frame's transform makes of the layout: the pixels the user really sees.
          shown: [Math.round(canvas.getBoundingClientRect().width), Math.round(canvas.getBoundingClientRect().height)],
          title: canvas.title,
        };
      });
      expect(facts).toMatchObject({ sameBox: true, pointer: "none", blend: "screen" });
      expect(facts.shown[0]).toBeLessThan(facts.layout[0]); // 1078 x 630 shows the canvas at 0.7
      facts.backing.forEach((v, i) => expect(Math.abs(v - facts.shown[i])).toBeLessThanOrEqual(1));
      expect(facts.shown[0]).toBeGreaterThan(700);
      expect(facts.title).toBe("Live spectrum analyzer: post-EQ (cyan) and pre-EQ ghost (slate). Visual dB scale: -30 (bottom) to +30 (top). This is not the -60..0 dB output meter.");

      await session.page.setViewportSize({ width: 1300, height: 760 });
      // The resize event reaches the page in real time; the frame applies it on a (fake) frame.
      const measure = async () => {
        await frames(session, 50);
        return session.page.evaluate(() => {
          const canvas = document.querySelector<HTMLCanvasElement>("[data-testid=analyser-canvas]")!;
          return [canvas.width, Math.round(canvas.getBoundingClientRect().width)];
        });
      };
      await expect.poll(async () => (await measure())[1], { timeout: 5000 }).toBeGreaterThan(facts.shown[0]);
      const [backing, shown] = await measure();
      expect(Math.abs(backing - shown)).toBeLessThanOrEqual(1);
    });
  });

  it("draws a bump at one bin at that bin's x and height, and nowhere else above the floor", async () => {
    await withAnalyser(async (session) => {
      for (let k = 0; k < 30; k++) {
        await tick(session, ownSpectrum({ 40: 0.8 }));
        await frames(session, 1000 / 60);
      }
      const trace = await readTrace(session);
      expectLineAt(topNearBin(trace, 40), settledBumpY(0.8, trace.height));
      // Bins 39 and 41 are lifted by the smoothing; three bins away the line lies on the floor.
      expect(topAwayFrom(trace, [40], 3)).toBeGreaterThan(trace.height - 4);
    });
  });

  it("keeps the trace through seven invalid arrays and clears it on the eighth", async () => {
    await withAnalyser(async (session) => {
      const send = (bins: string) => session.page.evaluate(`window.updateSpectrumData(${bins}, undefined, undefined, undefined, 0)`);
      const good = `Array.from({ length: 128 }, (_, i) => (i === 90 ? 0.7 : 0))`;
      for (let k = 0; k < 30; k++) {
        await send(good);
        await frames(session, 1000 / 60);
      }
      const expected = settledBumpY(0.7, (await readTrace(session)).height);
      for (const invalid of ["[0.1, NaN]", "new Float32Array(8193)", "[]", "'0.5'", "[0.2, '0.3']", "[Infinity]", "[0.4, null]"]) {
        await send(invalid);
        await frames(session, 1000 / 60);
      }
      expect(await session.page.evaluate(() => (window as unknown as { __vorneleqAnalyzerHealth: { invalidFrames: { live: number } } }).__vorneleqAnalyzerHealth.invalidFrames.live)).toBe(7);
      expectLineAt(topNearBin(await readTrace(session), 90), expected);

      await send("[NaN]");
      // Payloads keep coming (so nothing sinks for want of them); the zeroed buffer releases the trace.
      for (let k = 0; k < 60; k++) {
        await send("[NaN]");
        await frames(session, 1000 / 60);
      }
      const cleared = await readTrace(session, 1);
      expect(cleared.ink).toBe(0);
      // A valid frame brings it back.
      for (let k = 0; k < 30; k++) {
        await send(good);
        await frames(session, 1000 / 60);
      }
      expectLineAt(topNearBin(await readTrace(session), 90), expected);
    });
  });

  it("shows only the selected peer's current frames while a peer is selected", async () => {
    await withAnalyser(async (session) => {
      // Selected twice: the second selection's token is the current one, the first's is stale.
      await session.page.evaluate(() => {
        const bridge = (window as unknown as { VSTBridge: { setSelectedPeerSpectrumTarget(id: string): void } }).VSTBridge;
        bridge.setSelectedPeerSpectrumTarget("remote_peer_7");
        bridge.setSelectedPeerSpectrumTarget("remote_peer_7");
      });
      const token = await session.page.evaluate(() => (window as unknown as Record<string, number>).__vornelEqSelectedPeerRequestToken);
      expect(token).toBe(2);
      let sequence = 10;
      const peerFrame = (bumps: Record<number, number>, frameSequence = ++sequence, requestToken = token, instanceId = "peer_7") => ({
        selectedPeerSpectrum: { instanceId, bins: spectrumText(bumps), pre: spectrumText({}), routedPre: spectrumText({}), routedPreRoute: 0, sourceBins: 128, payloadBins: 128, sequence: frameSequence, requestToken },
      });
      const send = async (count: number, payload: () => Record<string, unknown>) => {
        for (let k = 0; k < count; k++) {
          await tick(session, payload());
          await frames(session, 1000 / 60);
        }
      };

      await send(30, () => peerFrame({ 30: 0.8 }));
      const peer = await readTrace(session);
      expectLineAt(topNearBin(peer, 30), settledBumpY(0.8, peer.height));

      // An older sequence, an earlier selection's token, another peer, and this instance's own
      // spectrum: none of them replaces the peer's trace. (Eight frames: 133 ms, too short for
      // the trace to start sinking for want of payloads.)
      const ignored: [string, () => Record<string, unknown>][] = [
        ["an older sequence", () => peerFrame({ 90: 0.8 }, 3)],
        ["an earlier token", () => peerFrame({ 100: 0.8 }, ++sequence, token - 1)],
        ["another peer", () => peerFrame({ 110: 0.8 }, ++sequence, token, "peer_8")],
        ["the own spectrum", () => ownSpectrum({ 120: 0.8 })],
      ];
      for (const [, payload] of ignored) {
        await send(1, () => peerFrame({ 30: 0.8 }));
        await send(8, payload);
        const trace = await readTrace(session);
        expectLineAt(topNearBin(trace, 30), settledBumpY(0.8, trace.height));
        expect(topAwayFrom(trace, [30], 3)).toBeGreaterThan(trace.height - 4);
      }

      // The next frames of the current selection are shown; in one second the old bump has
      // released (0.8 exp(-1000 / 129) is far below a pixel).
      await send(60, () => peerFrame({ 90: 0.6 }));
      const moved = await readTrace(session);
      expectLineAt(topNearBin(moved, 90), settledBumpY(0.6, moved.height));
      expect(topAwayFrom(moved, [90], 3)).toBeGreaterThan(moved.height - 4);
    });
  });

  it("clears at once on a cache reset and stays empty", async () => {
    await withAnalyser(async (session) => {
      for (let k = 0; k < 20; k++) {
        await tick(session, ownSpectrum({ 60: 0.9, 61: 0.9, 62: 0.9 }));
        await frames(session, 1000 / 60);
      }
      expect((await readTrace(session, 1)).ink).toBeGreaterThan(0);
      await session.page.evaluate(() => (window as unknown as { resetVornelEQSpectrumCache(): void }).resetVornelEQSpectrumCache());
      await frames(session, 1000 / 60);
      expect((await readTrace(session, 1)).ink).toBe(0);
      await frames(session, 500);
      expect((await readTrace(session, 1)).ink).toBe(0);
    });
  });
});

describe("the output meter", () => {
  const readout = (session: PageSession) => session.page.getByTestId("meter-readout").textContent();
  const clip = (session: PageSession, side: "left" | "right") => session.page.getByTestId(`meter-clip-${side}`).getAttribute("data-lit");
  /** The 0-1 meter value of a level in dB (-60…0 dB linearly). */
  const level = (db: number) => (db + 60) / 60;

  it("reads -inf at silence, lights a clip light at -0.1 dB for 900 ms, and lets the readout fall at 12 dB/s", async () => {
    await withAnalyser(async (session) => {
      await tick(session, { meter: { peakL: 0, peakR: 0, rmsL: 0, rmsR: 0 } });
      await frames(session, 100);
      expect(await readout(session)).toBe("-inf");
      expect([await clip(session, "left"), await clip(session, "right")]).toEqual(["false", "false"]);

      await tick(session, { meter: { peakL: level(-0.1), peakR: level(-12), rmsL: level(-8), rmsR: level(-20) } });
      await frames(session, 1000 / 60);
      expect(await readout(session)).toBe("-0.1");
      expect([await clip(session, "left"), await clip(session, "right")]).toEqual(["true", "false"]);

      await tick(session, { meter: { peakL: level(-40), peakR: level(-40), rmsL: level(-45), rmsR: level(-45) } });
      await frames(session, 850);
      expect(await clip(session, "left")).toBe("true");
      await frames(session, 100);
      expect(await clip(session, "left")).toBe("false");
      // About 0.95 s after the clip the readout has fallen 12 dB/s x 0.95 s.
      expect(Number(await readout(session))).toBeCloseTo(-0.1 - 12 * 0.95, 0);
    });
  });

  it("shows levels as they arrive, without waiting for an animation frame", async () => {
    await withAnalyser(async (session) => {
      // The fake clock holds every animation frame back: only a draw on arrival can show these.
      await tick(session, { meter: { peakL: level(-6), peakR: level(-9), rmsL: level(-12), rmsR: level(-15) } });
      expect(await readout(session)).toBe("-6.0");
      await tick(session, { meter: { peakL: level(-0.1), peakR: level(-9), rmsL: level(-12), rmsR: level(-15) } });
      expect([await readout(session), await clip(session, "left")]).toEqual(["-0.1", "true"]);
    });
  });

  it("plays the walkthrough's synthetic levels until a real value arrives", async () => {
    await withAnalyser(async (session) => {
      await session.page.evaluate(() => window.dispatchEvent(new Event("wt-play-meter")));
      await frames(session, 400);
      const playing = await readout(session);
      expect(playing).not.toBe("-inf");
      expect(Number(playing)).toBeLessThan(-4.5);
      await tick(session, { meter: { peakL: 0, peakR: 0, rmsL: 0, rmsR: 0 } });
      // The readout falls from the synthetic peak at 12 dB/s; within 5 s it is back at -inf.
      await frames(session, 5000);
      expect(await readout(session)).toBe("-inf");
    });
  });
});
