// The order in which the meter and the analyser reach the screen. A web view that draws in
// software paints, at each update, the bounding box of everything that changed since the last
// one: the meter's bars beside the stage and the analyser's trace across it together make it
// repaint most of the graph, each on its own only a narrow strip. So while the analyser runs,
// the meter draws just after the analyser's frame has been painted, in an update of its own.

/** An analyser that drew within this long is taken to be running. */
const ANALYSER_RUNNING_MS = 40;
/** The longest a deferred draw waits for the analyser's next frame. */
const LONGEST_WAIT_MS = 20;

let lastAnalyserDrawAt = -Infinity;
let deferred: (() => void) | null = null;
let fallback = 0;

function flush(): void {
  if (fallback !== 0) window.clearTimeout(fallback);
  fallback = 0;
  const draw = deferred;
  deferred = null;
  draw?.();
}

/** The analyser has drawn a frame; whatever waits for it runs once that frame is painted. */
export function analyserDrew(now: number): void {
  lastAnalyserDrawAt = now;
  if (deferred !== null) window.setTimeout(flush, 0);
}

/** Runs `draw` now while the analyser rests, else just after its next frame (the latest draw
    replaces an earlier one still waiting). */
export function drawApartFromAnalyser(draw: () => void, now: number): void {
  if (now - lastAnalyserDrawAt > ANALYSER_RUNNING_MS) {
    deferred = null;
    draw();
    return;
  }
  deferred = draw;
  if (fallback === 0) fallback = window.setTimeout(flush, LONGEST_WAIT_MS);
}
