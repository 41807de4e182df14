/**
 * Measures the rendered page the way a reader meets it: how large every text is on the screen,
 * whether any text is cut off or runs into another within its panel, and whether any panel
 * covers another panel's controls. Nothing here knows the panels' contents, so panels and texts
 * added later are measured too: a panel is any element marked `data-panel="name"`.
 *
 *   const session = await openPage(browser, { initScripts: [CANVAS_TEXT_PROBE, ...] });
 *   const report = await measureLegibility(session.page);
 *   expect(report.small).toEqual([]);
 *
 * Screen pixels are CSS pixels of the window: a text's computed font size times every scale
 * transform above it (the design canvas is scaled into the window). Canvas texts are caught as
 * they are drawn (CANVAS_TEXT_PROBE) and measured through the canvas's transform and the ratio
 * of its box on the screen to its backing store.
 */
import type { Page } from "playwright-core";

/** The smallest text, in screen pixels, that the page may show. */
export const MIN_TEXT_SCREEN_PX = 8;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface TextReport {
  text: string;
  /** Font size on the screen, px. */
  px: number;
  /** The element that holds the text, as "tag.class[data-testid]". */
  where: string;
  panel: string | null;
  box: Box;
}

export interface CanvasText {
  canvas: string;
  text: string;
  px: number;
  /** The glyphs' box in the canvas's backing pixels. */
  box: Box;
}

export interface Covered {
  control: string;
  panel: string | null;
  /** What the pointer would reach instead, and the panel that belongs to. */
  by: string;
  byPanel: string | null;
}

export interface PanelReport {
  name: string;
  modal: boolean;
  box: Box;
}

export interface LegibilityReport {
  /** The design canvas's scale. */
  scale: number;
  texts: TextReport[];
  canvasTexts: CanvasText[];
  panels: PanelReport[];
  /** Texts below MIN_TEXT_SCREEN_PX, DOM and canvas. */
  small: string[];
  /** Texts partly cut off by a box that clips them (or by the window), without an ellipsis. */
  clipped: string[];
  /** Pairs of texts of one panel whose glyphs run into each other. */
  overlapping: string[];
  /** Controls that the pointer cannot reach at their centre or near their corners. */
  covered: Covered[];
  /** Pairs of panels whose overlap holds a control of either. */
  panelOverlaps: string[];
}

/**
 * Installed before the page's scripts: remembers every text drawn on a canvas since the last
 * full clear of that canvas (each frame starts with one), with its size on the screen.
 */
export const CANVAS_TEXT_PROBE = `(() => {
  const frames = new WeakMap();
  const all = new Set();
  window.__canvasTexts = () => {
    const out = [];
    for (const canvas of all) {
      if (!canvas.isConnected) continue;
      const rect = canvas.getBoundingClientRect();
      const k = canvas.width > 0 ? rect.width / canvas.width : 0;
      const name = canvas.getAttribute("data-testid") || canvas.className || "canvas";
      for (const t of frames.get(canvas) || []) out.push({ canvas: name, text: t.text, px: t.backingPx * k, box: t.box });
    }
    return out;
  };
  const proto = CanvasRenderingContext2D.prototype;
  const clearRect = proto.clearRect;
  proto.clearRect = function (x, y, w, h) {
    const m = this.getTransform();
    if (x <= 0 && y <= 0 && (x + w) * Math.hypot(m.a, m.b) >= this.canvas.width - 1) frames.set(this.canvas, []);
    return clearRect.call(this, x, y, w, h);
  };
  const record = (ctx, text, x, y) => {
    const size = /([0-9.]+)px/.exec(ctx.font);
    if (!size || String(text).trim() === "") return;
    const m = ctx.getTransform();
    const ink = ctx.measureText(String(text));
    // The glyphs' box in backing pixels (no rotation is ever used).
    const box = {
      left: m.e + m.a * (x - ink.actualBoundingBoxLeft),
      right: m.e + m.a * (x + ink.actualBoundingBoxRight),
      top: m.f + m.d * (y - ink.actualBoundingBoxAscent),
      bottom: m.f + m.d * (y + ink.actualBoundingBoxDescent),
    };
    all.add(ctx.canvas);
    if (!frames.has(ctx.canvas)) frames.set(ctx.canvas, []);
    frames.get(ctx.canvas).push({ text: String(text), backingPx: parseFloat(size[1]) * Math.hypot(m.a, m.b), box });
  };
  for (const name of ["fillText", "strokeText"]) {
    const original = proto[name];
    proto[name] = function (text, x, y, ...rest) {
      record(this, text, x, y);
      return original.call(this, text, x, y, ...rest);
    };
  }
})();`;

/** Everything the report needs, measured inside the page in one go. */
function measureInPage(minPx: number): LegibilityReport {
  type Rect = { left: number; top: number; right: number; bottom: number };
  const CONTROLS = "button, input, select, textarea, a[href], [role=slider], [role=radio], [role=tab], [role=menuitem], [role=menuitemradio], [role=option], [role=switch], [role=checkbox]";
  // Popups (menus, lists, the band menu) lie over whatever is under them while they are open,
  // by design; their own texts and controls are measured like any other.
  const POPUPS = "[role=menu], [role=listbox], [role=dialog]:not([aria-modal=true])";
  // Graph items: the stage's panels float over the graph by design, so the handles and rings
  // under them are the graph's business (rescue handles, see-through on drag).
  const GRAPH_ITEMS = "[data-band-handle], [data-band-rescue], .range-ring";

  const describe = (el: Element | null): string => {
    if (!el) return "nothing";
    const id = el.getAttribute("data-testid");
    const cls = typeof el.className === "string" && el.className.trim() ? "." + el.className.trim().split(/\s+/).join(".") : "";
    return `${el.tagName.toLowerCase()}${cls}${id ? `[${id}]` : ""}`;
  };
  const panelOf = (el: Element | null): Element | null => el?.closest("[data-panel]") ?? null;
  const panelName = (el: Element | null): string | null => panelOf(el)?.getAttribute("data-panel") ?? null;
  const box = (r: Rect): Rect => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  const intersects = (a: Rect, b: Rect, slack = 0) => a.left < b.right - slack && b.left < a.right - slack && a.top < b.bottom - slack && b.top < a.bottom - slack;

  const scaleCache = new Map<Element, number>();
  const scaleOf = (el: Element | null): number => {
    if (!el) return 1;
    const known = scaleCache.get(el);
    if (known !== undefined) return known;
    const t = getComputedStyle(el).transform;
    let k = 1;
    if (t && t !== "none") {
      const m = new DOMMatrixReadOnly(t);
      k = Math.hypot(m.a, m.b);
    }
    const total = k * scaleOf(el.parentElement);
    scaleCache.set(el, total);
    return total;
  };
  const visible = (el: Element) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true });

  // The boxes that clip an element's content: its ancestors with overflow other than visible
  // (their padding boxes), and the window. A positioned box escapes the ancestors between it and
  // its containing block (the nearest positioned ancestor, or for a fixed one the nearest
  // transformed one: the design canvas).
  const containsFixed = (cs: CSSStyleDeclaration) => cs.transform !== "none" || cs.filter !== "none" || cs.perspective !== "none" || /paint|layout|strict|content/.test(cs.contain);
  type Clip = { rect: Rect; scrolls: boolean; scrollable: boolean; ellipsis: boolean; by: Element };
  const clipsOf = (el: Element): Clip[] => {
    const clips: Clip[] = [];
    let escaping: "absolute" | "fixed" | null = null;
    for (let e: Element | null = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (e !== el && escaping !== null) {
        const block = escaping === "fixed" ? containsFixed(cs) : cs.position !== "static" || containsFixed(cs);
        if (!block) continue;
      }
      escaping = cs.position === "fixed" ? "fixed" : cs.position === "absolute" ? "absolute" : null;
      if (cs.overflowX === "visible" && cs.overflowY === "visible") continue;
      const r = e.getBoundingClientRect();
      const k = scaleOf(e);
      const he = e as HTMLElement;
      const left = r.left + (he.clientLeft ?? 0) * k;
      const top = r.top + (he.clientTop ?? 0) * k;
      const width = he.clientWidth ? he.clientWidth * k : r.width;
      const height = he.clientHeight ? he.clientHeight * k : r.height;
      const scrolls = /auto|scroll/.test(cs.overflowY) && he.scrollHeight > he.clientHeight + 1;
      const scrollable = /auto|scroll/.test(cs.overflowX + cs.overflowY);
      clips.push({ rect: { left, top, right: left + width, bottom: top + height }, scrolls, scrollable, ellipsis: cs.textOverflow === "ellipsis", by: e });
    }
    clips.push({ rect: { left: 0, top: 0, right: innerWidth, bottom: innerHeight }, scrolls: false, scrollable: false, ellipsis: false, by: document.documentElement });
    return clips;
  };

  const modal = document.querySelector("[aria-modal=true]");
  const inert = (el: Element) => modal !== null && !modal.contains(el);

  // ---- Texts ----
  const texts: Array<TextReport & { node: Text; group: Element | null; lines: Rect[] }> = [];
  const clipped: string[] = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const text = node.data.replace(/\s+/g, " ").trim();
    const holder = node.parentElement;
    if (!text || !holder || holder.closest("script, style, noscript, title") || inert(holder)) continue;
    if (!visible(holder)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0.5 && r.height > 0.5);
    if (rects.length === 0) continue;
    const cs = getComputedStyle(holder);
    const px = parseFloat(cs.fontSize) * scaleOf(holder);
    const all = rects.reduce((a, r) => ({ left: Math.min(a.left, r.left), top: Math.min(a.top, r.top), right: Math.max(a.right, r.right), bottom: Math.max(a.bottom, r.bottom) }), box(rects[0]));
    const clips = clipsOf(holder);
    const where = describe(holder);
    // Scrolled wholly out of view: not shown, and the reader scrolls to it. Wholly hidden by a
    // box that does not scroll (one squeezed to nothing, say): lost.
    const hiddenBy = clips.find((c) => !intersects(all, c.rect));
    if (hiddenBy) {
      if (!hiddenBy.scrollable) clipped.push(`"${text}" (${where} in ${panelName(holder) ?? "page"}) is hidden by ${describe(hiddenBy.by)} ${JSON.stringify(box(hiddenBy.rect))}`);
      continue;
    }
    // What shows of it: an ellipsis cuts a long text at its box.
    const cut = (r: Rect): Rect => clips.reduce((a, c) => (c.ellipsis ? { left: Math.max(a.left, c.rect.left), top: a.top, right: Math.min(a.right, c.rect.right), bottom: a.bottom } : a), box(r));
    const shown = cut(all);
    const lines = rects.map(cut);
    const popup = holder.closest(POPUPS);
    texts.push({ node, text, px, where, panel: panelName(holder), group: popup ?? panelOf(holder), box: shown, lines });
    // A text must stay inside the control that holds it and inside its popup or panel.
    const owners = [holder.closest(CONTROLS), popup ?? panelOf(holder)].filter((e): e is Element => e !== null);
    // (Up and down, a text in a box that scrolls is the scrolling's business.)
    const scrollsY = clips.some((c) => c.scrolls);
    for (const owner of owners) {
      const o = owner.getBoundingClientRect();
      if (shown.left < o.left - 0.75 || shown.right > o.right + 0.75 || (!scrollsY && (shown.top < o.top - 0.75 || shown.bottom > o.bottom + 0.75))) {
        clipped.push(`"${text}" (${where} in ${panelName(holder) ?? "page"}) runs out of ${describe(owner)} ${JSON.stringify(box(o))}: ${JSON.stringify(shown)}`);
        break;
      }
    }
    for (const r of rects) {
      for (const c of clips) {
        const inside = r.left >= c.rect.left - 0.75 && r.right <= c.rect.right + 0.75 && (c.scrolls || (r.top >= c.rect.top - 0.75 && r.bottom <= c.rect.bottom + 0.75));
        // An ellipsis is a deliberate cut (names that may be long); the text says so itself.
        if (!inside && !c.ellipsis && !clips.some((o) => o.ellipsis)) {
          clipped.push(`"${text}" (${where} in ${panelName(holder) ?? "page"}) is cut off at ${JSON.stringify(box(c.rect))}: ${JSON.stringify(box(r))}`);
          break;
        }
      }
    }
  }

  const small = texts.filter((t) => t.px < minPx - 0.01).map((t) => `"${t.text}" (${t.where} in ${t.panel ?? "page"}) at ${t.px.toFixed(2)} px`);
  const canvasTexts = ((window as unknown as { __canvasTexts?: () => CanvasText[] }).__canvasTexts?.() ?? []);
  for (const t of canvasTexts) if (t.px < minPx - 0.01) small.push(`"${t.text}" (drawn on ${t.canvas}) at ${t.px.toFixed(2)} px`);

  // ---- Texts running into each other within a panel ----
  // Compared by their glyphs' core (the middle of the line box: the x-height band), so lines
  // set close together do not count while letters that touch do.
  const overlapping: string[] = [];
  const core = (r: Rect): Rect => {
    const h = r.bottom - r.top;
    return { left: r.left + 0.5, right: r.right - 0.5, top: r.top + 0.22 * h, bottom: r.bottom - 0.22 * h };
  };
  for (let i = 0; i < texts.length; i++) {
    for (let j = i + 1; j < texts.length; j++) {
      const a = texts[i];
      const b = texts[j];
      if (a.group !== b.group || a.node.parentElement === b.node.parentElement) continue;
      if (a.lines.some((la) => b.lines.some((lb) => intersects(core(la), core(lb))))) overlapping.push(`"${a.text}" (${a.where}) and "${b.text}" (${b.where}) in ${a.panel ?? "page"}`);
    }
  }

  // ---- Controls the pointer cannot reach ----
  const covered: Covered[] = [];
  for (const control of Array.from(document.querySelectorAll(CONTROLS))) {
    if (control.closest(GRAPH_ITEMS) || inert(control) || !visible(control)) continue;
    const r = control.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    // Scrolled out of view (a tab out of the rail): not on the screen; hidden by a box that does
    // not scroll: out of reach.
    const clips = clipsOf(control.parentElement ?? control);
    const hiddenBy = clips.find((c) => !intersects(r, c.rect));
    if (hiddenBy) {
      if (!hiddenBy.scrollable) covered.push({ control: describe(control), panel: panelName(control), by: describe(hiddenBy.by), byPanel: panelName(hiddenBy.by) });
      continue;
    }
    const points = [
      [0.5, 0.5],
      [0.2, 0.25],
      [0.8, 0.25],
      [0.2, 0.75],
      [0.8, 0.75],
    ].map(([fx, fy]) => [r.left + fx * r.width, r.top + fy * r.height]);
    for (const [x, y] of points) {
      // Points scrolled out of a scroll box are the box's business.
      if (clips.some((c) => c.scrolls && (y < c.rect.top || y > c.rect.bottom))) continue;
      const hit = document.elementFromPoint(x, y);
      if (hit && (hit === control || control.contains(hit) || hit.contains(control))) continue;
      // Something of the control's own panel above it (a label over its knob) is its own design,
      // and an open popup lies over what is under it.
      if (hit && panelOf(hit) !== null && panelOf(hit) === panelOf(control)) continue;
      if (hit?.closest(POPUPS) && !hit.closest(POPUPS)!.contains(control)) continue;
      covered.push({ control: describe(control), panel: panelName(control), by: describe(hit), byPanel: panelName(hit) });
      break;
    }
  }

  // ---- Panels ----
  const panelEls = Array.from(document.querySelectorAll("[data-panel]")).filter((el) => visible(el) && el.getBoundingClientRect().width > 0);
  const panels: PanelReport[] = panelEls.map((el) => ({ name: el.getAttribute("data-panel") ?? "", modal: el.getAttribute("aria-modal") === "true", box: box(el.getBoundingClientRect()) }));
  const panelOverlaps: string[] = [];
  for (let i = 0; i < panelEls.length; i++) {
    for (let j = i + 1; j < panelEls.length; j++) {
      const a = panelEls[i];
      const b = panelEls[j];
      // A modal page lies over everything by design, an open popup over what is under it.
      if (a.contains(b) || b.contains(a) || panels[i].modal || panels[j].modal || a.matches(POPUPS) || b.matches(POPUPS)) continue;
      const ra = a.getBoundingClientRect();
      const rb = b.getBoundingClientRect();
      if (!intersects(ra, rb, 0.5)) continue;
      const shared = { left: Math.max(ra.left, rb.left), top: Math.max(ra.top, rb.top), right: Math.min(ra.right, rb.right), bottom: Math.min(ra.bottom, rb.bottom) };
      const hit = [...Array.from(a.querySelectorAll(CONTROLS)), ...Array.from(b.querySelectorAll(CONTROLS))].filter((c) => visible(c) && intersects(c.getBoundingClientRect(), shared, 0.5));
      if (hit.length > 0) panelOverlaps.push(`${panels[i].name} and ${panels[j].name} overlap over ${hit.map(describe).join(", ")}`);
    }
  }

  const canvas = document.querySelector<HTMLElement>("[data-testid=design-canvas]");
  return {
    scale: Number(canvas?.dataset.scale ?? 1),
    texts: texts.map(({ text, px, where, panel, box: b }) => ({ text, px, where, panel, box: b })),
    canvasTexts,
    panels,
    small,
    clipped,
    overlapping,
    covered,
    panelOverlaps,
  };
}

export function measureLegibility(page: Page, minPx = MIN_TEXT_SCREEN_PX): Promise<LegibilityReport> {
  return page.evaluate(measureInPage, minPx);
}
