import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, openPage, PAGE_URL, type PageSession } from "./harness";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

async function withPage<T>(options: Parameters<typeof openPage>[1], body: (session: PageSession) => Promise<T>): Promise<T> {
  const session = await openPage(browser, options);
  try {
    return await body(session);
  } finally {
    await session.close();
  }
}

describe("the built page", () => {
  it("is one self-contained file: loading it asks for nothing else", async () => {
    await withPage({ instanceId: "inst_01" }, async ({ page, requests }) => {
      await page.getByTestId("title").waitFor();
      // Let late fetches, fonts and icons show up if the page would make any.
      await page.waitForTimeout(300);
      expect(requests).toEqual([PAGE_URL]);
    });
  });

  it("shows the product name on the dark editor background", async () => {
    await withPage({}, async ({ page }) => {
      await expect(page.getByTestId("title").textContent()).resolves.toBe("Vornel EQ");
      const colours = await page.evaluate(() => ({
        body: getComputedStyle(document.body).backgroundColor,
        html: getComputedStyle(document.documentElement).backgroundColor,
      }));
      expect(colours).toEqual({ body: "rgb(6, 10, 15)", html: "rgb(6, 10, 15)" });
    });
  });

  it("fits the smallest editor size without scrolling", async () => {
    await withPage({ viewport: { width: 770, height: 450 } }, async ({ page }) => {
      const size = await page.evaluate(() => ({
        width: document.documentElement.scrollWidth,
        height: document.documentElement.scrollHeight,
      }));
      expect(size).toEqual({ width: 770, height: 450 });
      const box = await page.getByTestId("host-status").boundingBox();
      expect(box).not.toBeNull();
      expect(box!.x).toBeGreaterThanOrEqual(0);
      expect(box!.x + box!.width).toBeLessThanOrEqual(770);
    });
  });

  it.each([
    ["inside the plug-in", { instanceId: "vornelEQ_7f3a", backend: true }, "vornelEQ_7f3a", null],
    ["with a backend but no instance id", { backend: true }, null, null],
    ["outside the plug-in", { backend: false }, null, "not connected to the plug-in"],
    ["with an id but no backend", { instanceId: "vornelEQ_02", backend: false }, "vornelEQ_02", "not connected to the plug-in"],
  ])("names its instance %s, never by its id", async (_case, options, id, backendText) => {
    await withPage(options, async ({ page }) => {
      const status = page.getByTestId("host-status");
      expect(await page.getByTestId("instance-status").textContent()).toBe("VornelEQ");
      expect(await status.getAttribute("data-instance-id")).toBe(id);
      expect(await status.innerText()).not.toContain("vornelEQ_");
      expect(await status.getAttribute("title")).not.toContain("vornelEQ_");
      if (backendText === null) expect(await page.getByTestId("backend-status").count()).toBe(0);
      else expect(await page.getByTestId("backend-status").textContent()).toBe(backendText);
    });
  });
});

// Later page work rests on the stand-in transport behaving like JUCE's, so it is pinned here.
describe("the backend stand-in", () => {
  it("records what the page sends as the native side would receive it", async () => {
    await withPage({}, async (session) => {
      await session.page.evaluate(() => {
        const backend = window.__JUCE__!.backend!;
        backend.emitEvent("__juce__invoke", { name: "ping", params: [1, "two"], resultId: 3 });
        backend.emitEvent("drop", { keep: 1, skip: undefined, fn: () => 0 });
      });
      expect(await session.sent()).toEqual([
        { eventId: "__juce__invoke", payload: { name: "ping", params: [1, "two"], resultId: 3 } },
        { eventId: "drop", payload: { keep: 1 } },
      ]);
    });
  });

  it("delivers raised events to the listeners of that event until they are removed", async () => {
    await withPage({}, async (session) => {
      await session.page.evaluate(() => {
        const seen: unknown[] = ((window as unknown as { seen: unknown[] }).seen = []);
        const backend = window.__JUCE__!.backend!;
        const token = backend.addEventListener("tick", (p) => seen.push(["a", p]));
        backend.addEventListener("tick", (p) => seen.push(["b", p]));
        backend.addEventListener("other", (p) => seen.push(["other", p]));
        (window as unknown as { token: unknown }).token = token;
      });
      await session.raise("tick", { n: 1 });
      await session.page.evaluate(() => {
        window.__JUCE__!.backend!.removeEventListener((window as unknown as { token: unknown }).token);
      });
      await session.raise("tick", '{"n":2}');
      await session.raise("nobody", { n: 3 });
      expect(await session.page.evaluate(() => (window as unknown as { seen: unknown[] }).seen)).toEqual([
        ["a", { n: 1 }],
        ["b", { n: 1 }],
        ["b", { n: 2 }],
      ]);
    });
  });

  it("refuses to raise events into a page without a backend", async () => {
    await withPage({ backend: false }, async (session) => {
      await expect(session.raise("tick", {})).rejects.toThrow(/no backend/);
    });
  });
});
