// Places kept for the analyser and the output meter, which are built alongside the graph and
// mounted here: the analyser over the EQ canvas inside the stage, the meter in its column.

/** Stands in for the analyser canvas: fills the stage above the EQ canvas, takes no pointer. */
export function AnalyserSlot() {
  return <div class="analyser-slot" aria-hidden="true" />;
}

/** Stands in for the 54 px output meter. */
export function MeterSlot() {
  return <div class="meter-slot" aria-hidden="true" />;
}
