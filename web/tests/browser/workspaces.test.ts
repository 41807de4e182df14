/**
 * The profiles (workspaces) in the built page with the real injected bridge: the header button
 * and its menu, creating a profile and entering it, switching between profiles with their slot
 * and preset name, deleting, and the uploaded profile picture with its size limit. Screenshots of
 * the menu and the dialog at the default and the smallest editor size land in web/test-results.
 */
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { crc32, deflateSync } from "node:zlib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, type PageSession } from "./harness";
import { withHydratedPage } from "./fullState";
import { measureLegibility } from "./legibility";

const resultsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../test-results");
const WINDOW = { width: 1078, height: 630 };
const SMALLEST = { width: 770, height: 450 };
type Size = typeof WINDOW;

// Band 3 is selected when the page starts (the first band).
const BANDS = { 3: { freq: 1000, gain: 6, q: 1.2, type: 2, bypass: 0 } };

const DEFAULT_PROFILE = { id: "1", name: "Default Profile", icon: "profile-master" };
const VOCAL = { id: "1700000000000", name: "Vocal Booth", icon: "profile-vocal" };
const MB = 1024 * 1024;

const ICON_LABELS = ["Mastering", "Mixing", "Vocals", "Guitar", "Keys", "Drums", "Monitor", "Studio", "Headphones", "Creative"];

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(resultsDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

/** Local storage as another session of the page left it, written before the page starts. */
const seed = (entries: Record<string, unknown>) =>
  `(() => { const e = ${JSON.stringify(entries)}; for (const k of Object.keys(e)) localStorage.setItem(k, typeof e[k] === "string" ? e[k] : JSON.stringify(e[k])); })();`;

function withEditor<T>(body: (session: PageSession) => Promise<T>, stored: Record<string, unknown> = {}, viewport: Size = WINDOW): Promise<T> {
  return withHydratedPage(browser, { viewport, bands: BANDS, instanceId: "inst_profiles", readyTestId: "band-handle-3", scriptsBefore: [seed(stored)] }, (session) => {
    // A step that cannot happen fails at that step, not at the test's time limit.
    session.page.setDefaultTimeout(5000);
    return body(session);
  });
}

/**
 * A real PNG of `side` x `side` pixels (a teal to violet blend), padded with a private chunk to
 * exactly `bytes` when given, so its size can sit right at the limit and it still shows.
 */
function png(side: number, bytes?: number): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 8; // bits per sample
  header[9] = 2; // RGB
  const raw = Buffer.alloc(side * (1 + side * 3));
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const t = (x + y) / (2 * side - 2);
      raw.set([Math.round(0 + 167 * t), Math.round(200 - 61 * t), Math.round(232 + 18 * t)], y * (1 + side * 3) + 1 + x * 3);
    }
  }
  const parts = [Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", deflateSync(raw))];
  const end = chunk("IEND", Buffer.alloc(0));
  const size = parts.reduce((n, p) => n + p.length, end.length);
  if (bytes !== undefined) parts.push(chunk("paDd", Buffer.alloc(bytes - size - 12)));
  return Buffer.concat([...parts, end]);
}

const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);
const storedJson = async (page: Page, key: string) => JSON.parse((await stored(page, key)) ?? "null");

async function openMenu(page: Page): Promise<void> {
  await page.getByTestId("workspace-button").click();
  await page.getByTestId("workspace-menu").waitFor();
}

async function closeMenu(page: Page): Promise<void> {
  await page.keyboard.press("Escape");
  await page.getByTestId("workspace-menu").waitFor({ state: "detached" });
}

/** The menu's profile rows as "name" with a leading "* " on the checked one. */
async function menuRows(page: Page): Promise<string[]> {
  return page.locator("[data-testid^=workspace-row-]").evaluateAll((els) => els.map((el) => (el.getAttribute("aria-checked") === "true" ? "* " : "") + el.querySelector(".ws-row-name")!.textContent));
}

async function menuHead(page: Page): Promise<string[]> {
  return Promise.all(["workspace-count", "workspace-active-name"].map((id) => page.getByTestId(id).textContent().then((t) => t ?? "")));
}

async function switchTo(page: Page, id: string): Promise<void> {
  await openMenu(page);
  await page.getByTestId(`workspace-row-${id}`).click();
  await page.getByTestId("workspace-menu").waitFor({ state: "detached" });
}

/** The history menu's rows as "marker label", or its empty text. */
async function historyRows(page: Page): Promise<string[]> {
  await page.getByTestId("history-menu").click();
  await page.getByTestId("history-list").waitFor();
  const rows = await page.locator("[data-testid^=history-entry-]").evaluateAll((els) => els.map((el) => `${el.querySelector(".history-marker")!.textContent} ${el.querySelector(".history-label")!.textContent}`));
  const empty = await page.getByTestId("history-empty").count();
  await page.keyboard.press("Escape");
  await page.getByTestId("history-list").waitFor({ state: "detached" });
  return empty ? ["No undoable edits yet"] : rows;
}

/** One interaction on band 3: two arrow presses on the dock's gain knob. */
async function nudgeBand3(page: Page): Promise<void> {
  await page.getByTestId("dock-knob-gain").focus();
  await page.keyboard.down("ArrowUp");
  await page.keyboard.down("ArrowUp");
  await page.keyboard.up("ArrowUp");
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
}

const shownSlot = async (page: Page) => ((await page.getByTestId("ab-a").getAttribute("aria-pressed")) === "true" ? "A" : "B");
const pressedIcons = (page: Page) => page.locator(".profile-icon-choice[aria-pressed=true]").evaluateAll((els) => els.map((el) => el.getAttribute("aria-label")));

describe("the profile button and its menu", () => {
  it("lists the default profile as the only and active one, and closes on Escape or a press elsewhere", async () => {
    await withEditor(async ({ page }) => {
      expect(await page.getByTestId("workspace-button").getAttribute("title")).toBe("Workspaces: Default Profile");
      expect(await page.locator("[data-testid=workspace-button] svg").getAttribute("data-icon")).toBe("profile-master");
      await openMenu(page);
      expect(await page.locator(".ws-menu-title").textContent()).toBe("Workspaces");
      expect(await menuHead(page)).toEqual(["01", "Default Profile"]);
      expect(await menuRows(page)).toEqual(["* Default Profile"]);
      expect(await page.getByTestId("workspace-row-1").getByTestId("workspace-active-check").count()).toBe(1);
      expect(await page.getByTestId("workspace-edit-1").getAttribute("title")).toBe("Edit Default Profile");
      expect(await page.getByTestId("workspace-delete-1").getAttribute("title")).toBe("Delete Default Profile");
      expect(await page.getByTestId("workspace-new").textContent()).toBe("New Workspace");
      await closeMenu(page);

      await openMenu(page);
      const stage = (await page.getByTestId("eq-stage").boundingBox())!;
      await page.mouse.click(stage.x + 40, stage.y + stage.height / 2);
      await page.getByTestId("workspace-menu").waitFor({ state: "detached" });
    });
  });
});

describe("creating a profile", () => {
  it("needs a name, enters the new profile, stores it and starts both histories again", async () => {
    await withEditor(async ({ page }) => {
      await nudgeBand3(page);
      expect(await historyRows(page)).toEqual(["Undo Native state", "Now Move band 3"]);

      await openMenu(page);
      await page.getByTestId("workspace-new").click();
      const dialog = page.getByTestId("profile-dialog");
      await dialog.waitFor();
      expect(await page.getByTestId("workspace-menu").count()).toBe(0);
      expect(await dialog.locator("h2").textContent()).toBe("Create New Profile");
      expect(await dialog.locator("label.field").textContent()).toBe("Profile Name");
      expect(await page.getByTestId("profile-name").getAttribute("placeholder")).toBe("e.g. DJ Mastering");
      expect(await dialog.locator(".profile-icons-label").textContent()).toBe("Choose Icon");
      expect(await dialog.locator("[data-testid^=profile-icon-profile-]").evaluateAll((els) => els.map((el) => el.getAttribute("aria-label")))).toEqual(ICON_LABELS);
      expect(await pressedIcons(page)).toEqual(["Mastering"]);
      expect(await page.getByTestId("profile-dialog-submit").textContent()).toBe("Create");
      expect(await page.getByTestId("profile-dialog-cancel").textContent()).toBe("Cancel");

      // Blank names cannot be created.
      for (const name of ["", "   "]) {
        await page.getByTestId("profile-name").fill(name);
        expect(await page.getByTestId("profile-dialog-submit").isDisabled(), JSON.stringify(name)).toBe(true);
      }
      await page.getByTestId("profile-name").fill("DJ Mastering");
      await page.getByTestId("profile-icon-profile-drums").click();
      expect(await pressedIcons(page)).toEqual(["Drums"]);

      const before = await page.evaluate(() => Date.now());
      await page.getByTestId("profile-dialog-submit").click();
      const after = await page.evaluate(() => Date.now());
      await dialog.waitFor({ state: "detached" });

      const profiles = await storedJson(page, "vornelEQ_profiles");
      expect(profiles).toHaveLength(2);
      expect(profiles[0]).toEqual(DEFAULT_PROFILE);
      expect(profiles[1]).toMatchObject({ name: "DJ Mastering", icon: "profile-drums" });
      // Its id is the time of creation in milliseconds.
      const id = Number(profiles[1].id);
      expect(id).toBeGreaterThanOrEqual(before);
      expect(id).toBeLessThanOrEqual(after);
      expect(await stored(page, "vornelEQ_active_profile")).toBe(profiles[1].id);
      expect(await page.getByTestId("workspace-button").getAttribute("title")).toBe("Workspaces: DJ Mastering");
      expect(await page.locator("[data-testid=workspace-button] svg").getAttribute("data-icon")).toBe("profile-drums");

      await openMenu(page);
      expect(await menuHead(page)).toEqual(["02", "DJ Mastering"]);
      expect(await menuRows(page)).toEqual(["Default Profile", "* DJ Mastering"]);
      await closeMenu(page);

      // Both slots start again from "Initial state".
      expect(await page.getByTestId("undo").isDisabled()).toBe(true);
      expect(await historyRows(page)).toEqual(["No undoable edits yet"]);
      await nudgeBand3(page);
      expect(await historyRows(page)).toEqual(["Undo Initial state", "Now Move band 3"]);
      // Slot B holds no band to move; pasting A into it is its edit.
      await page.getByTestId("copy-slot").click();
      await page.getByTestId("ab-b").click();
      await expect.poll(() => shownSlot(page)).toBe("B");
      expect(await historyRows(page)).toEqual(["No undoable edits yet"]);
      await page.getByTestId("paste-slot").click();
      expect(await historyRows(page)).toEqual(["Undo Initial state", "Now Paste slot"]);
    });
  });

  it("Cancel and Escape leave everything as it was", async () => {
    await withEditor(async ({ page }) => {
      for (const leave of [() => page.getByTestId("profile-dialog-cancel").click(), () => page.keyboard.press("Escape")]) {
        await openMenu(page);
        await page.getByTestId("workspace-new").click();
        await page.getByTestId("profile-name").fill("Never Made");
        await leave();
        await page.getByTestId("profile-dialog").waitFor({ state: "detached" });
      }
      expect(await stored(page, "vornelEQ_profiles")).toBeNull();
      await openMenu(page);
      expect(await menuRows(page)).toEqual(["* Default Profile"]);
    });
  });
});

describe("switching profiles", () => {
  it("keeps the slot of the profile left and brings back the slot and preset name of the one entered", async () => {
    const states = { [VOCAL.id]: { activeSlot: "A", presetName: "Warm Vocal" } };
    await withEditor(
      async ({ page }) => {
        expect(await page.getByTestId("preset-name").textContent()).toBe("Default Setting");
        await page.getByTestId("ab-b").click();
        await expect.poll(() => shownSlot(page)).toBe("B");

        await switchTo(page, VOCAL.id);
        await expect.poll(() => shownSlot(page)).toBe("A");
        expect(await page.getByTestId("preset-name").textContent()).toBe("Warm Vocal");
        expect(await stored(page, "vornelEQ_active_profile")).toBe(VOCAL.id);
        expect(await storedJson(page, "vornelEQ_profiles_state_v2")).toEqual({ ...states, 1: { activeSlot: "B", presetName: "Default Setting" } });

        await switchTo(page, "1");
        await expect.poll(() => shownSlot(page)).toBe("B");
        expect(await page.getByTestId("preset-name").textContent()).toBe("Default Setting");
        expect(await stored(page, "vornelEQ_active_profile")).toBe("1");
        expect(await storedJson(page, "vornelEQ_profiles_state_v2")).toEqual({ 1: { activeSlot: "B", presetName: "Default Setting" }, [VOCAL.id]: { activeSlot: "A", presetName: "Warm Vocal" } });
      },
      { vornelEQ_profiles: [DEFAULT_PROFILE, VOCAL], vornelEQ_active_profile: "1", vornelEQ_profiles_state_v2: states },
    );
  });
});

describe("deleting a profile", () => {
  it("refuses to delete the last one and changes nothing", async () => {
    await withEditor(async ({ page }) => {
      await openMenu(page);
      await page.getByTestId("workspace-delete-1").click();
      expect(await page.getByTestId("toast").textContent()).toBe("Cannot delete the last profile: VornelEQ requires at least one profile");
      expect(await page.getByTestId("confirm-dialog").count()).toBe(0);
      expect(await stored(page, "vornelEQ_profiles")).toBeNull();
      await openMenu(page);
      expect(await menuHead(page)).toEqual(["01", "Default Profile"]);
      expect(await menuRows(page)).toEqual(["* Default Profile"]);
    });
  });

  const cases = [
    { what: "the active one: the first remaining becomes active", remove: VOCAL, keep: DEFAULT_PROFILE, activeBefore: VOCAL.id },
    { what: "another one: the active one stays", remove: DEFAULT_PROFILE, keep: VOCAL, activeBefore: VOCAL.id },
  ];
  it.each(cases)("asks first, and on Delete removes $what", async ({ remove, keep, activeBefore }) => {
    await withEditor(
      async ({ page }) => {
        const ask = async () => {
          await openMenu(page);
          await page.getByTestId(`workspace-delete-${remove.id}`).click();
          const confirm = page.getByTestId("confirm-dialog");
          await confirm.waitFor();
          expect(await confirm.locator("h2").textContent()).toBe(`Delete profile "${remove.name}"?`);
          expect(await confirm.locator(".dialog-text").textContent()).toBe("Custom presets and EQ settings on this profile will be lost. The plugin's other profiles are unaffected.");
          expect(await page.getByTestId("confirm-dialog-submit").textContent()).toBe("Delete");
          expect(await page.getByTestId("confirm-dialog-cancel").textContent()).toBe("Cancel");
          return confirm;
        };

        const first = await ask();
        await page.getByTestId("confirm-dialog-cancel").click();
        await first.waitFor({ state: "detached" });
        await openMenu(page);
        expect(await menuRows(page)).toEqual([DEFAULT_PROFILE, VOCAL].map((w) => (w.id === activeBefore ? "* " : "") + w.name));
        await closeMenu(page);

        const second = await ask();
        await page.getByTestId("confirm-dialog-submit").click();
        await second.waitFor({ state: "detached" });
        expect(await storedJson(page, "vornelEQ_profiles")).toEqual([keep]);
        expect(await stored(page, "vornelEQ_active_profile")).toBe(keep.id);
        expect(await page.getByTestId("workspace-button").getAttribute("title")).toBe(`Workspaces: ${keep.name}`);
        await openMenu(page);
        expect(await menuHead(page)).toEqual(["01", keep.name]);
        expect(await menuRows(page)).toEqual([`* ${keep.name}`]);
      },
      { vornelEQ_profiles: [DEFAULT_PROFILE, VOCAL], vornelEQ_active_profile: activeBefore },
    );
  });
});

describe("the profile picture", () => {
  it("refuses an image over 1 MB with the message and takes one of exactly 1 MB as the icon", async () => {
    const tooLarge = png(48, MB + 1);
    const atLimit = png(48, MB);
    expect([tooLarge.length, atLimit.length]).toEqual([MB + 1, MB]);

    await withEditor(async ({ page }) => {
      await openMenu(page);
      await page.getByTestId("workspace-edit-1").click();
      const dialog = page.getByTestId("profile-dialog");
      await dialog.waitFor();
      expect(await dialog.locator("h2").textContent()).toBe("Edit Profile");
      expect(await page.getByTestId("profile-name").inputValue()).toBe("Default Profile");
      expect(await page.getByTestId("profile-dialog-submit").textContent()).toBe("Save Changes");
      expect(await page.getByTestId("profile-image-input").getAttribute("accept")).toBe("image/*");

      await page.getByTestId("profile-image-input").setInputFiles({ name: "big.png", mimeType: "image/png", buffer: tooLarge });
      expect(await page.getByTestId("profile-image-error").textContent()).toBe("Profile image must be 1 MB or smaller");
      expect(await pressedIcons(page)).toEqual(["Mastering"]);

      // The picker's filter is only a hint: what is not an image is refused too.
      await page.getByTestId("profile-image-input").setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("not a picture") });
      await expect.poll(() => page.getByTestId("profile-image-error").textContent()).toBe("Choose an image file");
      expect(await pressedIcons(page)).toEqual(["Mastering"]);

      await page.getByTestId("profile-image-input").setInputFiles({ name: "limit.png", mimeType: "image/png", buffer: atLimit });
      const preview = page.getByTestId("profile-icon-upload").locator("img");
      await preview.waitFor();
      expect(await page.getByTestId("profile-image-error").count()).toBe(0);
      expect(await pressedIcons(page)).toEqual(["Uploaded image"]);
      expect(await preview.evaluate((img: HTMLImageElement) => img.decode().then(() => img.naturalWidth))).toBe(48);

      await page.getByTestId("profile-name").fill("Mastering Desk");
      await page.getByTestId("profile-dialog-submit").click();
      await dialog.waitFor({ state: "detached" });
      const dataUrl = `data:image/png;base64,${atLimit.toString("base64")}`;
      expect(await storedJson(page, "vornelEQ_profiles")).toEqual([{ id: "1", name: "Mastering Desk", icon: dataUrl }]);
      // Editing keeps the profile where it is: still active, nothing restarted.
      expect(await stored(page, "vornelEQ_active_profile")).toBeNull();
      expect(await page.locator("[data-testid=workspace-button] img").getAttribute("src")).toBe(dataUrl);
      expect(await page.getByTestId("workspace-button").getAttribute("title")).toBe("Workspaces: Mastering Desk");
    });
  });
});

describe.each([WINDOW, SMALLEST])("at $width x $height", (size) => {
  const picture = `data:image/png;base64,${png(48).toString("base64")}`;
  const profiles = [DEFAULT_PROFILE, VOCAL, { id: "1700000000001", name: "Late Night Broadcast Mastering Chain", icon: picture }, { id: "1700000000002", name: "Drum Bus", icon: "profile-drums" }];

  it("the menu and the dialog fit in the window and read", async () => {
    await withEditor(
      async ({ page }) => {
        const inside = async (testId: string) => {
          const box = (await page.getByTestId(testId).boundingBox())!;
          expect(box.x, testId).toBeGreaterThanOrEqual(0);
          expect(box.y, testId).toBeGreaterThanOrEqual(0);
          expect(box.x + box.width, testId).toBeLessThanOrEqual(size.width);
          expect(box.y + box.height, testId).toBeLessThanOrEqual(size.height);
        };
        const readable = async (what: string) => {
          const report = await measureLegibility(page);
          expect(report.small, what).toEqual([]);
          expect(report.clipped, what).toEqual([]);
          expect(report.overlapping, what).toEqual([]);
        };

        await openMenu(page);
        await inside("workspace-menu");
        await readable("menu");
        await page.screenshot({ path: resolve(resultsDir, `workspaces-menu-${size.width}x${size.height}.png`) });

        await page.getByTestId(`workspace-edit-${profiles[2].id}`).click();
        await page.getByTestId("profile-dialog").waitFor();
        await page.getByTestId("profile-image-input").setInputFiles({ name: "big.png", mimeType: "image/png", buffer: png(8, MB + 1) });
        await page.getByTestId("profile-image-error").waitFor();
        await inside("profile-dialog");
        await readable("dialog");
        await page.screenshot({ path: resolve(resultsDir, `workspaces-dialog-${size.width}x${size.height}.png`) });
      },
      { vornelEQ_profiles: profiles, vornelEQ_active_profile: VOCAL.id },
      size,
    );
  });
});
