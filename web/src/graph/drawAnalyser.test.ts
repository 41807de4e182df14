import { describe, expect, it } from "vitest";
import { createAnalyserScratch, drawAnalyser, fillAlpha, forgetAnalyserCanvas, glowStrokeAlpha, strokeAlpha, type AnalyserScene } from "./drawAnalyser";

interface Op {
  op: "fill" | "stroke" | "clearRect" | "clip";
  style?: string;
  lineWidth?: number;
  shadowBlur?: number;
  stops?: [number, string][];
  /** clearRect's and the clip rect's [x, y, w, h], in backing pixels. */
  rect?: number[];
}

/** A 2D context that records what each clear, clip, fill and stroke would paint with. */
function recorder(width = 600, height = 300) {
  const ops: Op[] = [];
  const transforms: number[][] = [];
  let pendingRect: number[] | undefined;
  const ctx = {
    canvas: { width, height },
    fillStyle: "" as unknown,
    strokeStyle: "",
    lineWidth: 1,
    shadowBlur: 0,
    shadowColor: "",
    lineJoin: "",
    lineCap: "",
    setTransform: (...m: number[]) => void transforms.push(m),
    save: () => undefined,
    restore: () => undefined,
    rect: (...r: number[]) => void (pendingRect = r),
    clip: () => void ops.push({ op: "clip", rect: pendingRect }),
    clearRect: (...r: number[]) => void ops.push({ op: "clearRect", rect: r }),
    beginPath: () => undefined,
    closePath: () => undefined,
    moveTo: () => undefined,
    lineTo: () => undefined,
    bezierCurveTo: () => undefined,
    createLinearGradient: () => {
      const stops: [number, string][] = [];
      return { stops, addColorStop: (at: number, colour: string) => void stops.push([at, colour]) };
    },
    fill() {
      ops.push({ op: "fill", stops: (this.fillStyle as { stops: [number, string][] }).stops });
    },
    stroke() {
      ops.push({ op: "stroke", style: this.strokeStyle, lineWidth: this.lineWidth, shadowBlur: this.shadowBlur });
    },
  };
  const take = () => ops.splice(0, ops.length);
  return { ctx: ctx as unknown as CanvasRenderingContext2D, ops, transforms, take };
}

/** [r, g, b, alpha rounded to 6 places] of an rgba() text. */
const rgba = (text?: string) => (text ?? "").match(/[\d.]+/g)!.map(Number).map((v, i) => (i === 3 ? +v.toFixed(6) : v));

const bins = (v: number) => new Float32Array(128).fill(v);
const scene = (extra: Partial<AnalyserScene>): AnalyserScene => ({ width: 300, height: 150, scale: 2, live: bins(0.5), ghost: bins(0.4), routedGhost: null, ...extra });

describe("trace opacities", () => {
  // o = 0.46 x 1.02 (live), 0.46 x 0.22 (pre-EQ ghost), 0.46 x 0.42 (routed ghost).
  it.each([
    ["live", 0.46 * 1.02, 0.164220, 1],
    ["pre-EQ ghost", 0.46 * 0.22, 0.035420, 0.237820],
    ["routed ghost", 0.46 * 0.42, 0.067620, 0.454020],
  ])("%s: fill %d, line %d", (_case, o, fill, stroke) => {
    expect(fillAlpha(o)).toBeCloseTo(fill, 6);
    expect(strokeAlpha(o)).toBeCloseTo(stroke, 6);
  });

  it("caps the glow line at 0.32", () => {
    expect(glowStrokeAlpha(0.46 * 1.02)).toBeCloseTo(0.131376, 6);
    expect(glowStrokeAlpha(2)).toBe(0.32);
  });
});

describe("drawing the analyser", () => {
  it("first clears the whole backing store, then draws the ghost under the live trace in the layout transform", () => {
    const { ctx, ops, transforms } = recorder();
    expect(drawAnalyser(ctx, scene({}), createAnalyserScratch())).toBe(2);
    expect(ops.map((o) => o.op)).toEqual(["clearRect", "fill", "stroke", "fill", "stroke", "stroke"]);
    expect(ops[0].rect).toEqual([0, 0, 600, 300]);
    expect(transforms).toEqual([
      [1, 0, 0, 1, 0, 0],
      [2, 0, 0, 2, 0, 0],
    ]);
    const [, ghostFill, ghostLine, liveFill, liveGlow, liveLine] = ops;
    expect(ghostLine).toMatchObject({ op: "stroke", lineWidth: 0.92, shadowBlur: 0 });
    expect(rgba(ghostLine.style)).toEqual([203, 213, 225, 0.23782]);
    expect(ghostFill.stops![0]).toEqual([0, `rgba(203, 213, 225, ${fillAlpha(0.46 * 0.22)})`]);
    expect(liveFill.stops![0]).toEqual([0, `rgba(0, 200, 232, ${fillAlpha(0.46 * 1.02)})`]);
    // The live line glows through a 3.4 px wider faint line beneath it, never a blurred shadow.
    expect(liveGlow).toEqual({ op: "stroke", style: `rgba(0, 200, 232, ${glowStrokeAlpha(0.46 * 1.02)})`, lineWidth: 1.85 + 3.4, shadowBlur: 0 });
    expect(liveLine).toEqual({ op: "stroke", style: "rgba(0, 200, 232, 1)", lineWidth: 1.85, shadowBlur: 0 });
  });

  it.each([
    ["Mid", [167, 139, 250]],
    ["Side", [245, 158, 11]],
    ["Left", [34, 197, 94]],
    ["Right", [239, 68, 68]],
  ] as const)("draws a %s-routed ghost in its route's colour with a 1.22 px line", (route, colour) => {
    const { ctx, ops } = recorder();
    drawAnalyser(ctx, scene({ routedGhost: route }), createAnalyserScratch());
    expect(ops[2]).toMatchObject({ op: "stroke", lineWidth: 1.22, shadowBlur: 0 });
    expect(rgba(ops[2].style)).toEqual([...colour, 0.45402]);
  });

  it.each([
    ["a silent ghost is left out", bins(0.5), bins(0.002), 1],
    ["a silent live trace is left out", bins(0.0019), bins(0.3), 1],
    ["nothing to show clears only", bins(0), bins(0), 0],
  ])("%s", (_case, live, ghost, traces) => {
    const { ctx, ops } = recorder();
    expect(drawAnalyser(ctx, scene({ live, ghost }), createAnalyserScratch())).toBe(traces);
    expect(ops.filter((o) => o.op === "stroke")).toHaveLength(traces + (live[0] > 0.002 ? 1 : 0));
    expect(ops[0].op).toBe("clearRect");
  });
});

describe("repainting only the rows that change", () => {
  // Stage 300 x 150 layout px at scale 2: 600 x 300 backing rows. A flat trace at level v lies at
  // y = 150 (1 - v); its lines reach (1.85 + 3.4) / 2 + 2 = 4.625 layout px either side.
  const rowsAround = (yTop: number, yBottom: number) => [Math.floor((yTop - 4.625) * 2), Math.ceil((yBottom + 4.625) * 2)];

  it("clips, clears and draws only between the highest and lowest line of the last and this frame", () => {
    const { ctx, take } = recorder();
    const scratch = createAnalyserScratch();
    drawAnalyser(ctx, scene({ live: bins(0.5), ghost: bins(0.4) }), scratch);
    take();
    drawAnalyser(ctx, scene({ live: bins(0.6), ghost: bins(0.4) }), scratch);
    const [top, bottom] = rowsAround(150 * 0.4, 150 * 0.6); // live now at y 60, ghost at y 90
    const ops = take();
    expect(ops.slice(0, 2)).toEqual([
      { op: "clip", rect: [0, top, 600, bottom - top] },
      { op: "clearRect", rect: [0, top, 600, bottom - top] },
    ]);
    expect(ops.filter((o) => o.op === "stroke")).toHaveLength(3);
    expect(scratch.lastRepaint).toEqual({ top, bottom });
  });

  it.each([
    ["the ghost goes silent", { ghost: bins(0) }],
    ["the live trace goes silent", { live: bins(0) }],
    ["the ghost turns to a routed one", { routedGhost: "Side" as const }],
    ["the stage changes size", { width: 320 }],
  ])("repaints the whole canvas when %s", (_case, change) => {
    const { ctx, take } = recorder();
    const scratch = createAnalyserScratch();
    drawAnalyser(ctx, scene({}), scratch);
    take();
    drawAnalyser(ctx, scene(change), scratch);
    const ops = take();
    expect(ops[0]).toEqual({ op: "clearRect", rect: [0, 0, 600, 300] });
    expect(ops.some((o) => o.op === "clip")).toBe(false);
  });

  it("paints nothing while nothing shows, and everything again after the canvas was forgotten", () => {
    const { ctx, take } = recorder();
    const scratch = createAnalyserScratch();
    const silent = scene({ live: bins(0), ghost: bins(0) });
    drawAnalyser(ctx, silent, scratch);
    take();
    expect(drawAnalyser(ctx, silent, scratch)).toBe(0);
    expect(take()).toEqual([]);
    forgetAnalyserCanvas(scratch);
    drawAnalyser(ctx, silent, scratch);
    expect(take()).toEqual([{ op: "clearRect", rect: [0, 0, 600, 300] }]);
  });
});
