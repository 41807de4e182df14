import { describe, expect, it } from "vitest";
import { canRedo, canUndo, historyMarkers, restartHistories, stepHistory } from "./historySteps";
import { addBandLabel, commitInteraction, HISTORY_LIMIT, pushEntry, removeBandLabel } from "./history";
import { addBand, currentCard, editBand, initialState, removeBand, slotList, type PageState } from "../store/state";
import { normaliseBand } from "../store/bands";
import { initialMasterCard } from "../store/instances";

const T = 5_000_000;

// The store as the page's action layer leaves it: each edit moves the slot list, discrete ones
// push their own entry, continuous ones are committed when the interaction ends.
const push = (s: PageState, label: string): PageState => ({ ...s, history: { ...s.history, A: pushEntry(s.history.A, slotList(s, "A"), label) } });
const commit = (s: PageState): PageState => ({ ...s, history: { ...s.history, A: commitInteraction(s.history.A, slotList(s, "A")) } });
const start = (): PageState => restartHistories({ ...initialState(), hydrated: true }, "Native state");

/** Band records as the user sees them: id, shape and the three numbers. */
const shown = (s: PageState) => currentCard(s)!.bands.map((b) => ({ id: b.id, type: b.type, freq: b.freq, gain: b.gain, q: b.q }));

describe("undo and redo across a band's life", () => {
  // Create band 1 at 250 Hz +4 dB (q 2), drag it in three moves to 500 Hz +6 dB, change it to a
  // low shelf, then delete it.
  let s = start();
  s = addBand(s, { type: "Peak", freq: 250, gain: 4, q: 2 }, T)!.state;
  s = push(s, addBandLabel(250));
  s = editBand(s, 1, { freq: 300, gain: 4.5 }, T + 10).state;
  s = editBand(s, 1, { freq: 420, gain: 5.5 }, T + 20).state;
  s = editBand(s, 1, { freq: 500, gain: 6 }, T + 30).state;
  s = commit(s);
  s = editBand(s, 1, { type: "Low Shelf" }, T + 40).state;
  s = commit(s);
  s = removeBand(s, 1, T + 50).state;
  s = push(s, removeBandLabel(1));
  const edited = s;

  const created = [{ id: 1, type: "Peak", freq: 250, gain: 4, q: 2 }];
  const dragged = [{ id: 1, type: "Peak", freq: 500, gain: 6, q: 2 }];
  const shelved = [{ id: 1, type: "Low Shelf", freq: 500, gain: 6, q: 2 }];

  it("records one entry per operation, the three-move drag as one", () => {
    expect(edited.history.A.entries.map((e) => e.label)).toEqual(["Native state", "Add band: 250Hz", "Move band 1", "Change band 1 type", "Remove band: 1"]);
  });

  it("steps back through each state and forward again to the same records", () => {
    const back: { toast: string; bands: unknown }[] = [];
    let at = edited;
    for (let i = 0; i < 4; i++) {
      const step = stepHistory(at, "undo")!;
      at = step.state;
      back.push({ toast: step.toast, bands: shown(at) });
    }
    expect(back).toEqual([
      { toast: "Undid: Remove band: 1", bands: shelved },
      { toast: "Undid: Change band 1 type", bands: dragged },
      { toast: "Undid: Move band 1", bands: created },
      { toast: "Undid: Add band: 250Hz", bands: [] },
    ]);
    expect(stepHistory(at, "undo")).toBeNull();

    const forward: { toast: string; bands: unknown }[] = [];
    for (let i = 0; i < 4; i++) {
      const step = stepHistory(at, "redo")!;
      at = step.state;
      forward.push({ toast: step.toast, bands: shown(at) });
    }
    expect(forward).toEqual([
      { toast: "Redid: Add band: 250Hz", bands: created },
      { toast: "Redid: Move band 1", bands: dragged },
      { toast: "Redid: Change band 1 type", bands: shelved },
      { toast: "Redid: Remove band: 1", bands: [] },
    ]);
    expect(stepHistory(at, "redo")).toBeNull();
  });

  it("jumps name their direction and the entry they land on", () => {
    const back = stepHistory(edited, { jumpTo: 1 })!;
    expect(back.toast).toBe("Jumped back to: Add band: 250Hz");
    expect(shown(back.state)).toEqual(created);
    const forward = stepHistory(back.state, { jumpTo: 3 })!;
    expect(forward.toast).toBe("Jumped forward to: Change band 1 type");
    expect(shown(forward.state)).toEqual(shelved);
    expect(stepHistory(edited, { jumpTo: 4 })).toBeNull();
    expect(stepHistory(edited, { jumpTo: 9 })).toBeNull();
  });

  it("returns the whole card to apply, with its index and the list's length", () => {
    const step = stepHistory(edited, "undo")!;
    expect(step.cardIndex).toBe(0);
    expect(step.count).toBe(1);
    expect(step.card.bands.map((b) => [b.id, b.type, b.freq])).toEqual([[1, "Low Shelf", 500]]);
  });
});

describe("what a step restores besides the bands", () => {
  const band = (id: number, freq: number) => normaliseBand({ id, type: "Peak", freq, gain: 3, q: 1 });
  const card = (id: string, extra: object) => ({ ...initialMasterCard(), id, ...extra });

  it("the card's bypass, output and character become the page's globals", () => {
    const before = [card("master", { bands: [band(2, 100)], outputGain: -7.5, characterMode: 2, bypassed: true })];
    const after = [card("master", { bands: [band(2, 100)], outputGain: 3, characterMode: 0, bypassed: false })];
    let s: PageState = { ...initialState(), instancesA: after, history: { ...initialState().history, A: { entries: [{ label: "a", instances: before }, { label: "Adjust output", instances: after }], index: 1 } } };
    s = { ...s, outputGain: 3, characterMode: 0, globalBypass: false };
    const step = stepHistory(s, "undo")!;
    expect([step.state.outputGain, step.state.characterMode, step.state.globalBypass]).toEqual([-7.5, 2, true]);
  });

  it("keeps the current card by id, else takes the card at the active index, clamped", () => {
    const three = [card("master", {}), card("c2", { bands: [band(4, 50)] }), card("c3", {})];
    const one = [card("master", { bands: [band(6, 70), band(9, 90)] })];
    const h = { entries: [{ label: "x", instances: one }, { label: "y", instances: three }], index: 1 };
    const s: PageState = { ...initialState(), instancesA: three, currentInstanceId: "c2", activeInstanceIndex: 1, selectedBandId: 4, history: { ...initialState().history, A: h } };
    const step = stepHistory(s, "undo")!;
    expect([step.state.currentInstanceId, step.cardIndex]).toEqual(["master", 0]);
    // Band 4 is not on the restored card: the first band (lowest id) is selected.
    expect(step.state.selectedBandId).toBe(6);

    const back = stepHistory(step.state, "redo")!;
    expect([back.state.currentInstanceId, back.cardIndex]).toEqual(["master", 0]);
    const onC2 = stepHistory({ ...step.state, currentInstanceId: "c2" }, "redo")!;
    expect([onC2.state.currentInstanceId, onC2.cardIndex, onC2.state.selectedBandId]).toEqual(["c2", 1, 4]);
  });

  it("does nothing for a peer, or when the entry holds no cards", () => {
    const empty = { entries: [{ label: "broken", instances: [] }, { label: "y", instances: [initialMasterCard()] }], index: 1 };
    expect(stepHistory({ ...initialState(), history: { ...initialState().history, A: empty } }, "undo")).toBeNull();
    const withEntries = { entries: [{ label: "x", instances: [initialMasterCard()] }, { label: "y", instances: [card("master", { outputGain: 2 })] }], index: 1 };
    expect(stepHistory({ ...initialState(), currentInstanceId: "remote_77", history: { ...initialState().history, A: withEntries } }, "undo")).toBeNull();
  });
});

describe("the history's reach and its menu", () => {
  it("after 101 edits undo reaches back exactly 99 steps: 100 entries survive", () => {
    let s = start();
    for (let i = 1; i <= 101; i++) {
      s = editBand(addBandIfNone(s), 1, { gain: i / 10 }, T + i).state;
      s = commit(s);
    }
    expect(s.history.A.entries).toHaveLength(HISTORY_LIMIT);
    let undos = 0;
    for (let step = stepHistory(s, "undo"); step; step = stepHistory(s, "undo")) {
      s = step.state;
      undos++;
    }
    expect(undos).toBe(HISTORY_LIMIT - 1);
    // The oldest surviving entry is edit 2 (gain 0.2): edit 1 and the starting state fell off.
    expect(currentCard(s)!.bands[0].gain).toBeCloseTo(0.2, 10);
    expect(canUndo(s.history.A)).toBe(false);
    expect(canRedo(s.history.A)).toBe(true);
  });

  it("marks the current entry Now, older ones Undo and newer ones Redo", () => {
    const i = initialMasterCard();
    const h = { entries: ["Native state", "Add band: 100Hz", "Move band 1", "Remove band: 1"].map((label) => ({ label, instances: [i] })), index: 2 };
    expect(historyMarkers(h).map((e) => `${e.marker} ${e.label}`)).toEqual(["Undo Native state", "Undo Add band: 100Hz", "Now Move band 1", "Redo Remove band: 1"]);
  });
});

function addBandIfNone(s: PageState): PageState {
  return currentCard(s)!.bands.length > 0 ? s : addBand(s, { type: "Peak", freq: 1000, gain: 0, q: 1 }, T)!.state;
}
