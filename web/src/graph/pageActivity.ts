// What the page did, counted: one increment per draw or payload. The editor's CPU benchmark
// reads these through the web view helper at the start and the end of a measurement, so the
// frame rate it reports is the one the page delivered, without a probe running in between.

export interface PageActivity {
  analyserDraws: number;
  /** Script time inside the analyser's draws, summed, ms (the web view rasterises later). */
  analyserDrawMs: number;
  eqDraws: number;
  eqDrawMs: number;
  meterFrames: number;
  spectrumPayloads: number;
  meterPayloads: number;
}

export const pageActivity: PageActivity = { analyserDraws: 0, analyserDrawMs: 0, eqDraws: 0, eqDrawMs: 0, meterFrames: 0, spectrumPayloads: 0, meterPayloads: 0 };

declare global {
  interface Window {
    __vorneleqPageActivity?: PageActivity;
  }
}

if (typeof window !== "undefined") window.__vorneleqPageActivity = pageActivity;
