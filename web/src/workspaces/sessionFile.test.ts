import { describe, expect, it } from "vitest";
import { normaliseBandList } from "../store/bands";
import { normaliseCard, type InstanceCard } from "../store/instances";
import { buildSessionDocument, readSessionFile, sessionFileName, sessionText, sessionToState, type ImportedSession, type SessionSource } from "./sessionFile";

type Doc = Record<string, any>;

const bytes = (text: string): number => new TextEncoder().encode(text).length;
const band = (id: number, extra: Doc = {}): Doc => ({ id, type: "Peak", freq: 1000, gain: 3, q: 1, ...extra });
const rawCard = (id: string, extra: Doc = {}): Doc => ({ id, name: id, bands: [band(1)], ...extra });
const cards = (n: number): Doc[] => Array.from({ length: n }, (_, i) => rawCard(`c${i + 1}`));

function validDoc(): Doc {
  return {
    version: 2,
    timestamp: "2024-03-05T14:07:09.123Z",
    activeSlot: "A",
    slots: { A: [rawCard("master")], B: [rawCard("master")] },
    instances: [rawCard("master")],
    activeInstanceIndex: 0,
    activeInstanceId: "master",
    globalSettings: { masterVolume: 0, masterBypass: false, characterMode: 0 },
  };
}

function read(change: (doc: Doc) => void) {
  const doc = validDoc();
  change(doc);
  const text = JSON.stringify(doc);
  return readSessionFile(text, bytes(text));
}

const first = (doc: Doc): Doc => doc.instances[0];

describe("session import refusals", () => {
  it.each<[string, (doc: Doc) => void, string]>([
    ["no version", (d) => delete d.version, "Session import failed: Unsupported session version: undefined"],
    ["version 3", (d) => (d.version = 3), "Session import failed: Unsupported session version: 3"],
    ["no instances", (d) => delete d.instances, "Session import failed: Session active instances must be an array"],
    ["no instance at all", (d) => (d.instances = []), "Session import failed: Session active instances must contain 1 to 32 instances"],
    ["33 cards", (d) => (d.instances = cards(33)), "Session import failed: Session active instances must contain 1 to 32 instances"],
    ["33 cards in slot B", (d) => (d.slots.B = cards(33)), "Session import failed: Session slot B must contain at most 32 instances"],
    ["slots as a list", (d) => (d.slots = []), "Session import failed: Session slots must be an object"],
    ["slot A missing", (d) => delete d.slots.A, "Session import failed: Session slot A must be an array"],
    ["a card that is a number", (d) => (d.instances = [rawCard("a"), 5]), "Session import failed: Session active instances instance 2 must be an object"],
    ["a duplicate instance id", (d) => (d.slots.A = [rawCard("a"), rawCard("b"), rawCard("a")]), 'Session import failed: Session slot A contains duplicate instance ID "a"'],
    ["ids equal once trimmed", (d) => (d.instances = [rawCard("a"), rawCard(" a ")]), 'Session import failed: Session active instances contains duplicate instance ID "a"'],
    ["an empty id", (d) => (first(d).id = ""), "Session import failed: Session active instances instance 1 ID must be between 1 and 128 characters"],
    ["a 129-character id", (d) => (first(d).id = "i".repeat(129)), "Session import failed: Session active instances instance 1 ID must be between 1 and 128 characters"],
    ["a numeric id", (d) => (first(d).id = 7), "Session import failed: Session active instances instance 1 ID must be text"],
    ["a 129-character name", (d) => (d.slots.B = [rawCard("m"), rawCard("n", { name: "n".repeat(129) })]), "Session import failed: Session slot B instance 2 name must be at most 128 characters"],
    ["a 129-character host id", (d) => (first(d).hostInstanceId = "h".repeat(129)), "Session import failed: Session active instances instance 1 host instance ID must be at most 128 characters"],
    ["a 65-character colour", (d) => (first(d).color = "#".repeat(65)), "Session import failed: Session active instances instance 1 color must be at most 64 characters"],
    ["bands that are no list", (d) => (first(d).bands = {}), "Session import failed: Session active instances instance 1 bands must be an array"],
    ["13 bands", (d) => (first(d).bands = Array.from({ length: 13 }, (_, i) => band((i % 12) + 1))), "Session import failed: Session active instances instance 1 exceeds the 12-band limit"],
    ["a duplicate band id", (d) => (first(d).bands = [band(3), band(5), band(3)]), "Session import failed: Session active instances instance 1 contains duplicate band ID 3"],
    ["band id 0", (d) => (first(d).bands = [band(0)]), "Session import failed: Session active instances instance 1 band 0 has an invalid ID"],
    ["band id 1.5", (d) => (d.slots.A[0].bands = [band(1.5)]), "Session import failed: Session slot A instance 1 band 1.5 has an invalid ID"],
    ["band id 13", (d) => (first(d).bands = [band(13)]), "Session import failed: Session active instances instance 1 band 13 has an invalid ID"],
    ["band id as text", (d) => (first(d).bands = [band(1), { ...band(2), id: "2" }]), "Session import failed: Session active instances instance 1 band 2 has an invalid ID"],
    ["a band that is text", (d) => (first(d).bands = [band(1), "x"]), "Session import failed: Session active instances instance 1 band 2 must be an object"],
    ["a 65-character type", (d) => (first(d).bands = [band(4, { type: "t".repeat(65) })]), "Session import failed: Session active instances instance 1 band 4 type must be at most 64 characters"],
    ["a boolean slope", (d) => (first(d).bands = [band(4, { slope: true })]), "Session import failed: Session active instances instance 1 band 4 slope must be text"],
    ["a dynamic record that is a number", (d) => (first(d).bands = [band(2, { dynamic: 1 })]), "Session import failed: Session active instances instance 1 band 2 Dynamic EQ must be an object"],
    ["a dynamic record that is a list", (d) => (first(d).bands = [band(2, { dynamic: [] })]), "Session import failed: Session active instances instance 1 band 2 Dynamic EQ must be an object"],
    ["a numeric sidechain source", (d) => (first(d).bands = [band(2, { dynamic: { sidechainSource: 3 } })]), "Session import failed: Session active instances instance 1 band 2 sidechain source must be text"],
    ["a spectrum with text in it", (d) => (first(d).spectrum = [0.1, "x"]), "Session import failed: Session active instances instance 1 spectrum is invalid"],
    ["a pre-EQ spectrum that is no list", (d) => (first(d).preSpectrum = 3), "Session import failed: Session active instances instance 1 pre-EQ spectrum is invalid"],
    ["active slot C", (d) => (d.activeSlot = "C"), "Session import failed: Session active slot must be A or B"],
    ["active slot in lower case", (d) => (d.activeSlot = "b"), "Session import failed: Session active slot must be A or B"],
    ["a boolean active index", (d) => (d.activeInstanceIndex = true), "Session import failed: Session active instance index is invalid"],
    ["a 129-character active id", (d) => (d.activeInstanceId = "x".repeat(129)), "Session import failed: Session active instance ID must be at most 128 characters"],
    ["a numeric timestamp", (d) => (d.timestamp = 5), "Session import failed: Session timestamp must be text"],
    ["globals as a list", (d) => (d.globalSettings = []), "Session import failed: Session global settings must be an object"],
    ["master volume as text", (d) => (d.globalSettings.masterVolume = "0"), "Session import failed: Session master volume is invalid"],
    ["master bypass as a number", (d) => (d.globalSettings.masterBypass = 0), "Session import failed: Session master bypass is invalid"],
    ["character mode missing", (d) => delete d.globalSettings.characterMode, "Session import failed: Session Character mode is invalid"],
    ["a version 2 file without slots", (d) => delete d.slots, "Session import failed: That file is not a valid VornelEQ session"],
    ["a version 2 file without globals", (d) => delete d.globalSettings, "Session import failed: That file is not a valid VornelEQ session"],
    ["a version 2 file without an active slot", (d) => delete d.activeSlot, "Session import failed: That file is not a valid VornelEQ session"],
  ])("%s", (_case, change, message) => {
    expect(read(change)).toEqual({ ok: false, message });
  });

  it.each([
    ["a list", "[]", 2, "Session import failed: Invalid session file format"],
    ["a syntax error", '{"version": 2', 13, "Session import failed: Failed to parse session file"],
    ["2 MiB + 1 byte", "{}", 2 * 1024 * 1024 + 1, "Session import failed: Session file exceeds the 2 MB import limit"],
    ["an unknown size", "{}", Number.NaN, "Session import failed: Session file size is invalid"],
    ["a __proto__ key", '{"version": 2, "__proto__": {}}', 31, "Session import failed: Session contains a reserved key"],
    ["depth 11", "[".repeat(11) + "]".repeat(11), 22, "Session import failed: Session is nested too deeply"],
  ])("refuses %s before looking at the content", (_case, text, size, message) => {
    expect(readSessionFile(text, size)).toEqual({ ok: false, message });
  });

  it.each<[string, (doc: Doc) => void]>([
    ["32 cards in every list", (d) => (d.instances = d.slots.A = d.slots.B = cards(32))],
    ["an empty slot", (d) => (d.slots.B = [])],
    ["12 bands with ids 1 to 12", (d) => (first(d).bands = Array.from({ length: 12 }, (_, i) => band(12 - i)))],
    ["128-character texts and a 64-character colour", (d) => Object.assign(first(d), { id: "i".repeat(128), name: "n".repeat(128), hostInstanceId: "h".repeat(128), color: "c".repeat(64) })],
    ["index numbers for type, slope and routing", (d) => (first(d).bands = [band(1, { type: 2, slope: 4, routing: 0, dynamic: { sidechainSource: "" } })])],
    ["spectra of 4096 numbers", (d) => Object.assign(first(d), { spectrum: new Array(4096).fill(-60), preSpectrum: [] })],
    ["an active index given as an id", (d) => (d.activeInstanceIndex = "master")],
    ["no active id and no timestamp", (d) => delete d.activeInstanceId && delete d.timestamp],
  ])("accepts %s", (_case, change) => {
    expect(read(change).ok).toBe(true);
  });
});

const card = (fields: Partial<InstanceCard> & { id: string }, index: number): InstanceCard =>
  normaliseCard({ mixerIndex: index, ...fields }, { id: fields.id, name: `Instance ${index + 1}`, color: "#00C8E8" });

const sourceState = (): SessionSource => ({
  instancesA: [
    card({ id: "master", name: "Main", bands: normaliseBandList([band(2), band(7, { type: "Hi Cut", slope: "48 dB/oct" })]) }, 0),
    card({ id: "vox", name: "Vocals", color: "#ff8800", outputGain: -3.5, bypassed: true, characterMode: 2, processMode: "Natural Phase" }, 1),
  ],
  instancesB: [card({ id: "master", name: "Main", outputGain: 6 }, 0)],
  activeSlot: "A",
  currentInstanceId: "vox",
  outputGain: -3.5,
  globalBypass: true,
  characterMode: 2,
});

describe("session export", () => {
  it("writes exactly the document's fields, naming the current card of the active slot", () => {
    const doc = buildSessionDocument(sourceState(), new Date(Date.UTC(2024, 2, 5, 14, 7, 9, 123)));
    expect(Object.keys(doc).sort()).toEqual(["activeInstanceId", "activeInstanceIndex", "activeSlot", "globalSettings", "instances", "slots", "timestamp", "version"]);
    expect(doc).toMatchObject({
      version: 2,
      timestamp: "2024-03-05T14:07:09.123Z",
      activeSlot: "A",
      activeInstanceIndex: 1,
      activeInstanceId: "vox",
      globalSettings: { masterVolume: -3.5, masterBypass: true, characterMode: 2 },
    });
    expect(doc.instances.map((c) => c.id)).toEqual(["master", "vox"]);
    expect(doc.slots.B.map((c) => c.outputGain)).toEqual([6]);
  });

  it.each<[string, Partial<SessionSource>, number, string]>([
    ["a current card outside the active slot falls back to the first card", { currentInstanceId: "remote_peer" }, 0, "master"],
    ["slot B shows its own list", { activeSlot: "B", currentInstanceId: "vox" }, 0, "master"],
    ["an empty active list names the master", { instancesA: [], currentInstanceId: "vox" }, 0, "master"],
  ])("%s", (_case, change, index, id) => {
    const doc = buildSessionDocument({ ...sourceState(), ...change }, new Date(0));
    expect([doc.activeInstanceIndex, doc.activeInstanceId]).toEqual([index, id]);
  });

  it("leaves analyser data out and indents by two spaces", () => {
    const state = sourceState();
    state.instancesA = state.instancesA.map((c) => ({ ...c, spectrum: [1, 2], preSpectrum: [3] }) as InstanceCard);
    const text = sessionText(buildSessionDocument(state, new Date(0)));
    expect(text).not.toMatch(/"spectrum"|"preSpectrum"/);
    expect(text.startsWith('{\n  "version": 2,\n  "timestamp": "1970-01-01T00:00:00.000Z",')).toBe(true);
  });

  it.each([
    [new Date(Date.UTC(2024, 2, 5, 14, 7, 9, 123)), "VornelEQ_Session_2024-03-05T14-07-09-123Z.veqsession"],
    [new Date(Date.UTC(1999, 11, 31, 23, 59, 59, 0)), "VornelEQ_Session_1999-12-31T23-59-59-000Z.veqsession"],
  ])("names the file for %s", (now, name) => {
    expect(sessionFileName(now)).toBe(name);
  });
});

function imported(text: string): ImportedSession {
  const result = readSessionFile(text, bytes(text));
  if (!result.ok) throw new Error(result.message);
  return result.session;
}

describe("session import", () => {
  it("gives back the exported cards, slot, current card and globals", () => {
    const state = sourceState();
    const applied = sessionToState(imported(sessionText(buildSessionDocument(state, new Date(0)))));
    expect(applied).toEqual({
      instancesA: state.instancesA,
      instancesB: state.instancesB,
      activeSlot: "A",
      currentInstanceId: "vox",
      activeInstanceIndex: 1,
      outputGain: -3.5,
      globalBypass: true,
      characterMode: 2,
    });
  });

  it("migrates a version 1 file: its one list fills both slots, with neutral globals", () => {
    const v1 = { version: 1, instances: [{ id: "master", name: "Main", bands: [band(1, { gain: 4 })] }, { id: "bus", name: "Bus" }] };
    const applied = sessionToState(imported(JSON.stringify(v1)));
    const expected = [
      { id: "master", name: "Main", outputGain: 0, bypassed: false, characterMode: 0, mixerIndex: 0 },
      { id: "bus", name: "Bus", outputGain: 0, bypassed: false, characterMode: 0, mixerIndex: 1 },
    ];
    expect(applied.instancesA).toMatchObject(expected);
    expect(applied.instancesB).toEqual(applied.instancesA);
    expect(applied.instancesA[0].bands.map((b) => [b.id, b.gain])).toEqual([[1, 4]]);
    expect(applied).toMatchObject({ activeSlot: "A", currentInstanceId: "master", activeInstanceIndex: 0, outputGain: 0, globalBypass: false, characterMode: 0 });
  });

  it("keeps what a version 1 file does carry", () => {
    const v1 = { version: 1, activeSlot: "B", activeInstanceIndex: 1, instances: [{ id: "master" }, { id: "bus" }], globalSettings: { masterVolume: -2, masterBypass: true, characterMode: 1 } };
    const applied = sessionToState(imported(JSON.stringify(v1)));
    expect(applied).toMatchObject({ activeSlot: "B", currentInstanceId: "bus", activeInstanceIndex: 1, outputGain: 0, globalBypass: true, characterMode: 1 });
    expect(applied.instancesB[0].outputGain).toBe(-2);
  });

  it("fills every missing card field from the position and the globals", () => {
    const session = imported(JSON.stringify({ ...validDoc(), slots: { A: [{}, {}], B: [] }, instances: [{}], activeInstanceId: undefined, globalSettings: { masterVolume: 30, masterBypass: true, characterMode: 1.6 } }));
    const { instancesA, instancesB } = sessionToState(session);
    const defaults = { color: "#00C8E8", bypassed: true, characterMode: 2, bands: [], processMode: "Linear Phase" };
    expect(instancesA).toMatchObject([
      { ...defaults, id: "master", name: "VornelEQ", outputGain: 24, mixerIndex: 0 },
      { ...defaults, id: "imported_2", name: "Instance 2", outputGain: 0, mixerIndex: 1 },
    ]);
    expect(instancesB).toMatchObject([{ ...defaults, id: "master", name: "VornelEQ", outputGain: 24, mixerIndex: 0 }]);
  });

  it("turns index numbers for type, slope and routing into their names", () => {
    const bands = [band(1, { type: 0, slope: 2, routing: 1 }), band(2, { type: 3, routing: 4 }), band(3, { type: 9 })];
    const session = imported(JSON.stringify({ ...validDoc(), slots: { A: [rawCard("master", { bands })], B: [] } }));
    const [card] = sessionToState(session).instancesA;
    expect(card.bands.map((b) => [b.type, b.slope, b.routing])).toEqual([
      ["Low Cut", "48 dB/oct", "Mid"],
      ["High Shelf", "24 dB/oct", "Right"],
      ["Peak", "24 dB/oct", "Stereo"],
    ]);
  });

  it("clamps what the card gives and keeps at most 32 cards and 12 bands", () => {
    const many = Array.from({ length: 40 }, (_, i) => ({ id: `c${i}`, outputGain: i === 0 ? -99 : 3, mixerIndex: 9000, characterMode: -1 }));
    const session = { ...(validDoc() as ImportedSession), slots: { A: many, B: [] } };
    const { instancesA } = sessionToState(session);
    expect(instancesA).toHaveLength(32);
    expect(instancesA[0]).toMatchObject({ outputGain: -24, mixerIndex: 4095, characterMode: 0 });
  });

  it.each<[string, Doc, string, number]>([
    ["the active id wins over the index", { activeInstanceId: "c3", activeInstanceIndex: 0 }, "c3", 2],
    ["an unknown id falls back to the index", { activeInstanceId: "gone", activeInstanceIndex: 1 }, "c2", 1],
    ["an index given as an id", { activeInstanceIndex: "c3" }, "c3", 2],
    ["an index past the end falls back to the first", { activeInstanceIndex: 5 }, "c1", 0],
    ["a fractional index falls back to the first", { activeInstanceIndex: 1.5 }, "c1", 0],
    ["the current card is looked up in slot B when B is active", { activeSlot: "B", activeInstanceId: "b2" }, "b2", 1],
  ])("%s", (_case, fields, id, index) => {
    const doc = { ...validDoc(), slots: { A: cards(3), B: [rawCard("b1"), rawCard("b2")] }, instances: cards(3), activeInstanceId: undefined, ...fields };
    const applied = sessionToState(imported(JSON.stringify(doc)));
    expect([applied.currentInstanceId, applied.activeInstanceIndex]).toEqual([id, index]);
  });
});
