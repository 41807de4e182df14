/**
 * Band editing on the graph in the built page, hydrated through the real injected bridge and
 * driven with real pointer events: what reaches the native side (gestures, parameter writes and
 * their pacing, recorded with the page's clock as they leave) for drags, lost pointers, cycling
 * through overlapping handles, band creation and Alt-clicks.
 */
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, type PageSession } from "./harness";
import { withHydratedPage } from "./fullState";
import { freqToX, gainToY, xToFreq, yToGain } from "../../src/graph/axes";
import { responseDb } from "../../src/graph/response";
import { BAND_TYPES, normaliseBand, SLOPES } from "../../src/store/bands";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const VIEWPORT = { width: 1078, height: 630 };
const COMMIT_MS = 32;
/** Timers may fire a little early against performance.now(). */
const TIMER_SLACK_MS = 1.5;

type Params = Record<number, Record<string, number>>;

// Band 2: a +3 dB bell at 1 kHz. Band 5: a flat bell at 4 kHz. Bands 7 and 8: two bells on top
// of each other near 300 Hz. Band 9: a low cut at 30 Hz.
const BANDS: Params = {
  2: { freq: 1000, gain: 3, q: 1, type: 2, bypass: 0 },
  5: { freq: 4000, gain: 0, q: 2, type: 2, bypass: 0 },
  7: { freq: 300, gain: -6, q: 1.5, type: 2, bypass: 0 },
  8: { freq: 305, gain: -5.6, q: 3, type: 2, bypass: 0 },
  9: { freq: 30, type: 0, slope: 2, bypass: 0 },
};

/** Installed after the stand-in transport and before the bridge: every message with its time. */
const timedRecorder = `
  window.__timed = [];
  (function () {
    var backend = window.__JUCE__.backend;
    var emit = backend.emitEvent;
    backend.emitEvent = function (eventId, payload) {
      window.__timed.push({ at: performance.now(), eventId: eventId, payload: JSON.parse(JSON.stringify(payload)) });
      return emit.apply(this, arguments);
    };
  })();
`;

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(resultsDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

function withEditor<T>(bands: Params, globals: Record<string, number>, body: (session: PageSession) => Promise<T>): Promise<T> {
  const readyTestId = `band-handle-${Object.keys(bands)[0]}`;
  return withHydratedPage(browser, { viewport: VIEWPORT, bands, globals, instanceId: "inst_drag", readyTestId, scriptsBefore: [timedRecorder] }, body);
}

interface Timed {
  at: number;
  eventId: string;
  payload: unknown;
}

interface Call {
  at: number;
  kind: "set" | "begin" | "end";
  id: string;
  value?: number;
}

/** The native calls since `from`: parameter writes and gesture begins and ends. */
async function calls(page: Page, from = 0): Promise<Call[]> {
  const timed = (await page.evaluate(() => (window as unknown as { __timed: Timed[] }).__timed.slice())) as Timed[];
  const out: Call[] = [];
  for (const t of timed.slice(from)) {
    if (t.eventId === "vornelEqSetParameter") {
      const p = t.payload as { paramId: string; value: number };
      out.push({ at: t.at, kind: "set", id: p.paramId, value: p.value });
    } else if (t.eventId === "__juce__invoke") {
      const p = t.payload as { name: string; params: unknown[] };
      if (p.name === "beginParameterGesture") out.push({ at: t.at, kind: "begin", id: String(p.params[0]) });
      if (p.name === "endParameterGesture") out.push({ at: t.at, kind: "end", id: String(p.params[0]) });
    }
  }
  return out;
}

const mark = (page: Page) => page.evaluate(() => (window as unknown as { __timed: unknown[] }).__timed.length);

interface StageBox {
  left: number;
  top: number;
  /** Layout size and layout px per screen px. */
  width: number;
  height: number;
  ratio: number;
}

async function stageBox(page: Page): Promise<StageBox> {
  return page.getByTestId("eq-stage").evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, width: el.clientWidth, height: el.clientHeight, ratio: el.clientWidth / r.width };
  });
}

/** A handle element's centre on screen, rounded to whole pixels. */
async function handleCentre(page: Page, id: number): Promise<{ x: number; y: number }> {
  const box = (await page.getByTestId(`band-handle-${id}`).boundingBox())!;
  return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
}

/** Moves the pressed mouse along a straight line in `steps` moves, `pauseMs` apart. */
async function glide(page: Page, from: { x: number; y: number }, to: { x: number; y: number }, steps: number, pauseMs: number): Promise<void> {
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    if (pauseMs > 0) await page.waitForTimeout(pauseMs);
  }
}

const lastValue = (list: Call[], id: string) => list.filter((c) => c.kind === "set" && c.id === id).at(-1)?.value;
const gestureCalls = (list: Call[]) => list.filter((c) => c.kind !== "set").map((c) => `${c.kind} ${c.id}`);

describe("dragging a handle", () => {
  it("sends one gesture per parameter, paced writes and the exact release value", async () => {
    await withEditor(BANDS, {}, async ({ page }) => {
      const stage = await stageBox(page);
      const press = await handleCentre(page, 2);
      const release = { x: press.x + 150, y: press.y - 40 };
      const from = await mark(page);
      await page.mouse.move(press.x, press.y);
      await page.mouse.down();
      const midway = { x: press.x + 120, y: press.y - 30 };
      await glide(page, press, midway, 32, 6);
      await page.screenshot({ path: resolve(resultsDir, "band-drag.png") });
      // The last stretch at full speed, the final move and the release sent together: the last
      // paced write was only just sent, so the release has to send the rest.
      await glide(page, midway, { x: release.x - 4, y: release.y - 1 }, 7, 0);
      await Promise.all([page.mouse.move(release.x, release.y), page.mouse.up()]);
      await expect.poll(async () => gestureCalls(await calls(page, from)).length).toBe(4);
      const list = await calls(page, from);

      expect(gestureCalls(list).sort()).toEqual(["begin band2_freq", "begin band2_gain", "end band2_freq", "end band2_gain"]);
      const sets = list.filter((c) => c.kind === "set");
      expect(new Set(sets.map((c) => c.id))).toEqual(new Set(["band2_freq", "band2_gain"]));
      // Every write lies between the gestures.
      const begins = list.filter((c) => c.kind === "begin").map((c) => c.at);
      const ends = list.filter((c) => c.kind === "end").map((c) => c.at);
      expect(Math.min(...sets.map((c) => c.at))).toBeGreaterThanOrEqual(Math.max(...begins));
      expect(Math.max(...sets.map((c) => c.at))).toBeLessThanOrEqual(Math.min(...ends));

      // A drag of 40 moves over about a second: a steady stream, never closer than 32 ms, except the release.
      for (const id of ["band2_freq", "band2_gain"]) {
        const times = sets.filter((c) => c.id === id).map((c) => c.at);
        expect(times.length).toBeGreaterThan(4);
        expect(times.length).toBeLessThan(40);
        const paced = times.slice(0, -1);
        for (let i = 1; i < paced.length; i++) expect(paced[i] - paced[i - 1]).toBeGreaterThanOrEqual(COMMIT_MS - TIMER_SLACK_MS);
      }

      // The handle moved by the pointer's movement in layout px, from 1 kHz and +3 dB.
      const x = freqToX(1000, stage.width) + (release.x - press.x) * stage.ratio;
      const y = gainToY(3, stage.height) + (release.y - press.y) * stage.ratio;
      expect(lastValue(list, "band2_freq")).toBeCloseTo(xToFreq(x, stage.width), 6);
      expect(lastValue(list, "band2_gain")).toBeCloseTo(yToGain(y, stage.height), 9);
      // And the element stands there.
      const after = (await page.getByTestId("band-handle-2").boundingBox())!;
      expect(after.x + after.width / 2).toBeCloseTo(stage.left + x / stage.ratio, 0);
      expect(after.y + after.height / 2).toBeCloseTo(stage.top + y / stage.ratio, 0);
    });
  });

  it.each([
    ["a mouse move with no button held", "no-button"],
    ["a release outside the window", "outside"],
  ])("ends cleanly on %s", async (_, how) => {
    await withEditor(BANDS, {}, async ({ page }) => {
      const press = await handleCentre(page, 5);
      const from = await mark(page);
      await page.mouse.move(press.x, press.y);
      await page.mouse.down();
      await glide(page, press, { x: press.x + 60, y: press.y + 30 }, 10, 5);
      if (how === "no-button") {
        await page.getByTestId("eq-stage").evaluate((el, p) => {
          el.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, pointerId: 1, pointerType: "mouse", isPrimary: true, buttons: 0, clientX: p.x, clientY: p.y }));
        }, { x: press.x + 70, y: press.y + 30 });
      } else {
        await glide(page, { x: press.x + 60, y: press.y + 30 }, { x: VIEWPORT.width + 40, y: press.y + 30 }, 5, 5);
        await page.mouse.up();
      }
      await expect.poll(async () => gestureCalls(await calls(page, from))).toEqual(["begin band5_freq", "begin band5_gain", "end band5_freq", "end band5_gain"]);
      const settled = await mark(page);
      // Whatever the mouse does next is not a drag any more.
      await page.mouse.move(press.x - 200, press.y - 100, { steps: 5 });
      await page.waitForTimeout(80);
      if (how === "no-button") await page.mouse.up();
      expect((await calls(page, settled)).filter((c) => c.id.startsWith("band5_"))).toEqual([]);
      expect(await page.getByTestId("eq-stage").evaluate((el) => el.classList.contains("dragging-handle"))).toBe(false);
    });
  });

  it("keeps a cut band on 0 dB and leaves its gain alone", async () => {
    await withEditor(BANDS, {}, async ({ page }) => {
      const press = await handleCentre(page, 9);
      const from = await mark(page);
      await page.mouse.move(press.x, press.y);
      await page.mouse.down();
      await glide(page, press, { x: press.x + 40, y: press.y + 120 }, 12, 5);
      await page.mouse.up();
      await expect.poll(async () => gestureCalls(await calls(page, from))).toEqual(["begin band9_freq", "end band9_freq"]);
      const list = await calls(page, from);
      expect(list.some((c) => c.id === "band9_gain")).toBe(false);
      expect(lastValue(list, "band9_freq")).toBeGreaterThan(30);
      const stage = await stageBox(page);
      const box = (await page.getByTestId("band-handle-9").boundingBox())!;
      expect(box.y + box.height / 2).toBeCloseTo(stage.top + gainToY(0, stage.height) / stage.ratio, 0);
    });
  });
});

describe("pressing handles", () => {
  const selected = (page: Page) => page.locator(".band-handle.selected").getAttribute("data-band-id");

  it("cycles through overlapping handles on repeated clicks, and starts from the nearest later", async () => {
    await withEditor(BANDS, {}, async ({ page }) => {
      const a = await handleCentre(page, 7);
      const b = await handleCentre(page, 8);
      // Between the two, a little nearer to 7.
      const at = { x: Math.round(a.x + (b.x - a.x) * 0.3), y: Math.round(a.y + (b.y - a.y) * 0.3) };
      await page.mouse.click(at.x, at.y);
      expect(await selected(page)).toBe("7");
      await page.mouse.click(at.x, at.y);
      expect(await selected(page)).toBe("8");
      await page.mouse.click(at.x + 1, at.y);
      expect(await selected(page)).toBe("7");
      await page.waitForTimeout(950);
      await page.mouse.click(at.x, at.y);
      expect(await selected(page)).toBe("7");
    });
  });

  it("right-click selects the band without moving it; a double-click on a handle does nothing", async () => {
    await withEditor(BANDS, {}, async ({ page }) => {
      const five = await handleCentre(page, 5);
      const two = await handleCentre(page, 2);
      const from = await mark(page);
      await page.mouse.click(five.x, five.y, { button: "right" });
      expect(await selected(page)).toBe("5");
      await page.mouse.dblclick(two.x, two.y);
      expect(await selected(page)).toBe("2");
      await page.waitForTimeout(100);
      expect(await calls(page, from)).toEqual([]);
      expect(await page.locator("[data-testid^=band-handle-]").count()).toBe(5);
    });
  });

  it("Alt-click zeroes a bell's gain without a drag, and leaves a cut alone", async () => {
    await withEditor(BANDS, {}, async ({ page }) => {
      const bell = await handleCentre(page, 2);
      const cut = await handleCentre(page, 9);
      const from = await mark(page);
      await page.keyboard.down("Alt");
      await page.mouse.click(bell.x, bell.y);
      await page.mouse.click(cut.x, cut.y);
      await page.keyboard.up("Alt");
      await expect.poll(async () => (await calls(page, from)).map((c) => `${c.kind} ${c.id} ${c.value}`)).toEqual(["set band2_gain 0"]);
      await page.waitForTimeout(100);
      expect((await calls(page, from)).length).toBe(1);
    });
  });

  it("wheel over a handle changes q inside one gesture and never scrolls the page", async () => {
    await withEditor(BANDS, {}, async ({ page }) => {
      const at = await handleCentre(page, 2);
      await page.evaluate(() => {
        const seen: boolean[] = ((window as unknown as { __wheel: boolean[] }).__wheel = []);
        document.addEventListener("wheel", (e) => seen.push(e.defaultPrevented));
      });
      const from = await mark(page);
      await page.mouse.move(at.x, at.y);
      for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -120);
      await expect.poll(async () => gestureCalls(await calls(page, from))).toEqual(["begin band2_q", "end band2_q"]);
      expect(lastValue(await calls(page, from), "band2_q")).toBeCloseTo(Math.exp(3 * 0.18), 9);
      // Every wheel event over the handle had its default (scrolling) prevented.
      expect(await page.evaluate(() => (window as unknown as { __wheel: boolean[] }).__wheel)).toEqual([true, true, true]);
    });
  });
});

describe("clicking empty graph", () => {
  const writes = (list: Call[], slot: number) => Object.fromEntries(list.filter((c) => c.kind === "set" && c.id.startsWith(`band${slot}_`)).map((c) => [c.id.slice(`band${slot}_`.length), c.value]));

  it("creates a bell in the lowest free slot through which the curve passes the click", async () => {
    // Gain scale 80 %: band 2 draws 2.4 dB at 1 kHz.
    await withEditor(BANDS, { gain_scale: 80 }, async ({ page }) => {
      const stage = await stageBox(page);
      // Below 0 dB and above the dock: band 2 is selected on arrival, and its inline editor
      // floats above its handle, where a press edits the band instead of creating one.
      const click = { x: Math.round(stage.left + 0.62 * (stage.width / stage.ratio)), y: Math.round(stage.top + 0.62 * (stage.height / stage.ratio)) };
      const pill = await page.getByTestId("inline-editor").boundingBox();
      expect(pill && click.x >= pill.x && click.x <= pill.x + pill.width && click.y >= pill.y && click.y <= pill.y + pill.height).toBeFalsy();
      const from = await mark(page);
      await page.mouse.click(click.x, click.y);
      await expect.poll(async () => (await calls(page, from)).length).toBeGreaterThan(0);
      await page.waitForTimeout(50);
      const w = writes(await calls(page, from), 1);

      const x = (click.x - stage.left) * stage.ratio;
      const y = (click.y - stage.top) * stage.ratio;
      const freq = xToFreq(x, stage.width);
      const stereo = Object.entries(BANDS).map(([id, p]) => normaliseBand({ id: Number(id), type: BAND_TYPES[p.type], slope: SLOPES[p.slope ?? 1], freq: p.freq, gain: p.gain ?? 0, q: p.q ?? 0.707, bypass: false }));
      const drawn = responseDb(stereo, freq, { sampleRate: 96000, gainScale: 80 });
      expect(w.freq).toBeCloseTo(freq, 6);
      expect(w.gain).toBeCloseTo((yToGain(y, stage.height) - drawn) / 0.8, 6);
      // Peak, q 0.98, 12 dB/oct, Stereo, on, not soloed.
      expect(w).toMatchObject({ type: 2, q: 0.98, slope: 0, routing: 0, bypass: 0, solo: 0 });
      expect(await page.getByTestId("band-handle-1").count()).toBe(1);
      expect(await page.locator(".band-handle.selected").getAttribute("data-band-id")).toBe("1");
    });
  });

  it("creates a 96 dB/oct cut near a side, and shows the side's tag while hovering there", async () => {
    await withEditor(BANDS, {}, async ({ page }) => {
      const stage = await stageBox(page);
      const right = stage.left + stage.width / stage.ratio;
      const y = Math.round(stage.top + 80);
      await page.mouse.move(right - 12, y);
      await expect(page.getByTestId("edge-indicator-high").textContent()).resolves.toBe("Hi Cut");
      expect(await page.getByTestId("edge-indicator-low").count()).toBe(0);
      await page.screenshot({ path: resolve(resultsDir, "band-edge-tag.png") });
      const from = await mark(page);
      await page.mouse.click(Math.round(right - 12), y);
      await expect.poll(async () => writes(await calls(page, from), 1).type).toBe(4);
      const w = writes(await calls(page, from), 1);
      expect(w).toMatchObject({ type: 4, slope: 3, routing: 0, bypass: 0, solo: 0 });
      expect(w.freq).toBeCloseTo(xToFreq((Math.round(right - 12) - stage.left) * stage.ratio, stage.width), 6);
    });
  });

  it("a double-click makes one band, even where the new handle lands far from the pointer", async () => {
    await withEditor(BANDS, {}, async ({ page }) => {
      const stage = await stageBox(page);
      // Near the left side and high up: a low cut, whose handle sits on 0 dB far below.
      const from = await mark(page);
      await page.mouse.dblclick(Math.round(stage.left + 10), Math.round(stage.top + 30));
      await expect.poll(async () => writes(await calls(page, from), 1).type).toBe(0);
      await page.waitForTimeout(150);
      const created = (await calls(page, from)).filter((c) => c.id === "band1_type" || c.id === "band3_type");
      expect(created.map((c) => c.id)).toEqual(["band1_type"]);
      expect(await page.locator("[data-testid^=band-handle-]").count()).toBe(6);
    });
  });

  it("at twelve bands creates nothing and shows the band-limit toast", async () => {
    const twelve: Params = {};
    for (let n = 1; n <= 12; n++) twelve[n] = { freq: 40 * Math.pow(1.7, n), gain: n % 2 ? 2 : -2, q: 4, type: 2, bypass: 0 };
    await withEditor(twelve, {}, async ({ page }) => {
      const stage = await stageBox(page);
      const from = await mark(page);
      await page.mouse.click(Math.round(stage.left + 0.5 * (stage.width / stage.ratio)), Math.round(stage.top + 40));
      await expect(page.getByTestId("toast").textContent()).resolves.toBe("Band limit reached — delete one to add more");
      expect((await calls(page, from)).filter((c) => c.kind === "set")).toEqual([]);
    });
  });
});

describe("bands out of reach", () => {
  // Band 3 at -20 dB and 1 kHz sits behind the dock (the lowest 175 layout px, stage centre
  // ± 286 px); band 4 at -20 dB and 40 Hz is just as low but left of the dock, in the open.
  const LOW: Params = {
    3: { freq: 1000, gain: -20, q: 1, type: 2, bypass: 0 },
    4: { freq: 40, gain: -20, q: 1, type: 2, bypass: 0 },
    6: { freq: 6000, gain: 4, q: 1, type: 2, bypass: 0, solo: 1 },
  };
  const faded = (page: Page) => page.locator(".handles-layer").getAttribute("data-lower-panels-faded");

  it("get a rescue handle above the panels that drags the band like its own handle", async () => {
    await withEditor(LOW, {}, async ({ page }) => {
      const stage = await stageBox(page);
      await page.getByTestId("band-rescue-3").waitFor({ state: "attached" });
      await page.screenshot({ path: resolve(resultsDir, "band-rescue.png") });
      expect(await page.locator("[data-testid^=band-rescue-]").count()).toBe(1);
      const dot = (await page.locator("[data-testid=band-rescue-3] .band-rescue-dot").boundingBox())!;
      const at = { x: Math.round(dot.x + dot.width / 2), y: Math.round(dot.y + dot.height / 2) };
      // 24 px above the panels, over the band's frequency.
      expect((at.y - stage.top) * stage.ratio).toBeCloseTo(stage.height - 175 - 24, -0.5);
      expect((at.x - stage.left) * stage.ratio).toBeCloseTo(freqToX(1000, stage.width), -0.5);

      const from = await mark(page);
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      // Down first (the panels step aside for a cut dragged behind them), then well up.
      await glide(page, at, { x: at.x, y: at.y + 10 }, 4, 5);
      expect(await faded(page)).toBe("true");
      await glide(page, { x: at.x, y: at.y + 10 }, { x: at.x, y: at.y - 100 }, 12, 5);
      await page.mouse.up();
      await expect.poll(async () => gestureCalls(await calls(page, from))).toEqual(["begin band3_freq", "begin band3_gain", "end band3_freq", "end band3_gain"]);
      expect(await faded(page)).toBe("false");
      // The band moved by the pointer's 100 px up, from where its handle was.
      const y = gainToY(-20, stage.height) - 100 * stage.ratio;
      expect(lastValue(await calls(page, from), "band3_gain")).toBeCloseTo(yToGain(y, stage.height), 9);
      // Straight up: the frequency is not written at all.
      expect((await calls(page, from)).some((c) => c.kind === "set" && c.id === "band3_freq")).toBe(false);
      // Out in the open now: no rescue handle.
      await expect.poll(() => page.locator("[data-testid^=band-rescue-]").count()).toBe(0);
    });
  });

  it("while a band is soloed the other handles are dimmed to 32 %", async () => {
    await withEditor(LOW, {}, async ({ page }) => {
      const opacity = (id: number) => page.getByTestId(`band-handle-${id}`).evaluate((el) => getComputedStyle(el).opacity);
      expect(await opacity(6)).toBe("1");
      expect(await opacity(4)).toBe("0.32");
      expect(await opacity(3)).toBe("0.32");
    });
  });
});
