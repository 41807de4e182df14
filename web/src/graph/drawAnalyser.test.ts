import { describe, expect, it } from "vitest";
import { createAnalyserScratch, drawAnalyser, fillAlpha, glowStrokeAlpha, strokeAlpha, type AnalyserScene } from "./drawAnalyser";

interface Op {
  op: "fill" | "stroke" | "clearRect";
  style?: string;
  lineWidth?: number;
  shadowBlur?: number;
  stops?: [number, string][];
}

/** A 2D context that records what each fill and stroke would paint with. */
function recorder(width = 600, height = 300) {
  const ops: Op[] = [];
  const transforms: number[][] = [];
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
    clearRect: () => void ops.push({ op: "clearRect" }),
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
  return { ctx: ctx as unknown as CanvasRenderingContext2D, ops, transforms };
}

/** [r, g, b, alpha rounded to 6 places] of an rgba() text. */
const rgba = (text?: string) => (text ?? "").match(/[\d.]+/g)!.map(Number).map((v, i) => (i === 3 ? +v.toFixed(6) : v));

const bins = (v: number) => new Float32Array(128).fill(v);
const scene = (extra: Partial<AnalyserScene>): AnalyserScene => ({ width: 300, height: 150, scale: 2, live: bins(0.5), ghost: bins(0.4), routedGhost: null, mac: false, ...extra });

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

  it("caps the macOS glow line at 0.32", () => {
    expect(glowStrokeAlpha(0.46 * 1.02)).toBeCloseTo(0.131376, 6);
    expect(glowStrokeAlpha(2)).toBe(0.32);
  });
});

describe("drawing the analyser", () => {
  it("clears the whole backing store, then draws the ghost under the live trace in the layout transform", () => {
    const { ctx, ops, transforms } = recorder();
    expect(drawAnalyser(ctx, scene({}), createAnalyserScratch())).toBe(2);
    expect(ops.map((o) => o.op)).toEqual(["clearRect", "fill", "stroke", "fill", "stroke"]);
    expect(transforms).toEqual([
      [1, 0, 0, 1, 0, 0],
      [2, 0, 0, 2, 0, 0],
    ]);
    const [, ghostFill, ghostLine, liveFill, liveLine] = ops;
    expect(ghostLine).toMatchObject({ op: "stroke", lineWidth: 0.92, shadowBlur: 0 });
    expect(rgba(ghostLine.style)).toEqual([203, 213, 225, 0.23782]);
    expect(ghostFill.stops![0]).toEqual([0, `rgba(203, 213, 225, ${fillAlpha(0.46 * 0.22)})`]);
    // The live line glows with a 7 px blur, measured in backing pixels (x 2 here).
    expect(liveLine).toEqual({ op: "stroke", style: "rgba(0, 200, 232, 1)", lineWidth: 1.85, shadowBlur: 14 });
    expect(liveFill.stops![0]).toEqual([0, `rgba(0, 200, 232, ${fillAlpha(0.46 * 1.02)})`]);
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

  it("on macOS stands a 3.4 px wider faint line in for the blurred glow", () => {
    const { ctx, ops } = recorder();
    drawAnalyser(ctx, scene({ mac: true, ghost: bins(0) }), createAnalyserScratch());
    expect(ops.filter((o) => o.op === "stroke")).toEqual([
      { op: "stroke", style: `rgba(0, 200, 232, ${glowStrokeAlpha(0.46 * 1.02)})`, lineWidth: 1.85 + 3.4, shadowBlur: 0 },
      { op: "stroke", style: "rgba(0, 200, 232, 1)", lineWidth: 1.85, shadowBlur: 0 },
    ]);
  });

  it.each([
    ["a silent ghost is left out", bins(0.5), bins(0.002), 1],
    ["a silent live trace is left out", bins(0.0019), bins(0.3), 1],
    ["nothing to show clears only", bins(0), bins(0), 0],
  ])("%s", (_case, live, ghost, traces) => {
    const { ctx, ops } = recorder();
    expect(drawAnalyser(ctx, scene({ live, ghost }), createAnalyserScratch())).toBe(traces);
    expect(ops.filter((o) => o.op === "stroke")).toHaveLength(traces);
    expect(ops[0].op).toBe("clearRect");
  });
});
