import { useState } from "preact/hooks";
import { hostStatus } from "../store/hostStatus";
import { pageState } from "../store/store";
import { CHARACTER_MODES, currentCard, isCurrentPeer, liveBands, slotList } from "../store/state";
import { isCutType, type Band } from "../store/bands";
import type { InstanceCard } from "../store/instances";
import { editCurrentBand, setGlobal } from "../bridge/sync";
import { AnalyserCanvas } from "../graph/AnalyserCanvas";
import { OutputMeter } from "../graph/Meter";
import "./app.css";

const ID_COLOURS = ["#00C8E8", "#7DD957", "#C084FC", "#F8C24E", "#F87171", "#60A5FA"];
const ROUTING_COLOURS: Record<string, string> = { Left: "#22C55E", Right: "#F87171", Mid: "#C084FC", Side: "#F59E0B" };

export function bandColour(band: Band): string {
  if (band.bypass) return "#CBD5E1";
  if (ROUTING_COLOURS[band.routing]) return ROUTING_COLOURS[band.routing];
  if (band.dynamic.enabled) return "#A78BFA";
  return ID_COLOURS[(band.id - 1) % 6];
}

export function formatFreq(hz: number): string {
  return hz >= 1000 ? `${(hz / 1000).toFixed(hz >= 10000 ? 1 : 2)} kHz` : `${hz.toFixed(hz < 100 ? 1 : 0)} Hz`;
}

export const formatDb = (db: number, digits = 1): string => `${db > 0 ? "+" : ""}${db.toFixed(digits)} dB`;

function OutputGainField({ value }: { value: number }) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null) return;
    const parsed = Number(draft.replace(/db/i, "").trim());
    setDraft(null);
    if (draft.trim() !== "" && Number.isFinite(parsed)) setGlobal("outputGain", parsed);
  };
  return (
    <label class="control">
      <span class="label">Out</span>
      <input
        class="out-field"
        data-testid="output-gain"
        inputMode="decimal"
        value={draft ?? `${value > 0 ? "+" : ""}${value.toFixed(1)}`}
        onFocus={(e) => setDraft((e.currentTarget as HTMLInputElement).value)}
        onInput={(e) => setDraft((e.currentTarget as HTMLInputElement).value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") (e.currentTarget as HTMLInputElement).blur();
          if (e.key === "Escape") {
            setDraft(null);
            (e.currentTarget as HTMLInputElement).blur();
          }
        }}
      />
      <span class="unit">dB</span>
    </label>
  );
}

function Header() {
  const s = pageState.value;
  const peer = isCurrentPeer(s);
  return (
    <header class="header">
      <h1 class="title" data-testid="title">
        Vornel EQ
      </h1>
      <button
        class={`pill bypass ${s.globalBypass ? "on" : ""}`}
        data-testid="global-bypass"
        data-requires-hydration
        aria-pressed={s.globalBypass}
        title="Global bypass"
        disabled={peer}
        onClick={() => setGlobal("globalBypass", !s.globalBypass)}
      >
        {s.globalBypass ? "Bypassed" : "Active"}
      </button>
      <span class="slot" data-testid="active-slot" title="A/B slot">
        <span class={s.activeSlot === "A" ? "current" : ""}>A</span>
        <span class={s.activeSlot === "B" ? "current" : ""}>B</span>
      </span>
      <span class="preset" data-testid="preset-name">
        {s.presetName}
      </span>
      <span class="readout" data-testid="gain-scale">
        <span class="label">Scale</span> {s.gainScale.toFixed(0)}%
      </span>
      <span class="readout" data-testid="phase">
        <span class="label">Phase</span> {s.phaseInvert ? "Inverted" : "Normal"}
      </span>
      <label class="control">
        <span class="label">Character</span>
        <select data-testid="character" value={String(s.characterMode)} disabled={peer} onChange={(e) => setGlobal("characterMode", Number((e.currentTarget as HTMLSelectElement).value))}>
          {CHARACTER_MODES.map((name, i) => (
            <option value={String(i)}>{name}</option>
          ))}
        </select>
      </label>
      <OutputGainField value={s.outputGain} />
    </header>
  );
}

function BandRow({ band, editable }: { band: Band; editable: boolean }) {
  const cut = isCutType(band.type);
  const d = band.dynamic;
  return (
    <tr class={band.bypass ? "band off" : "band"} data-testid={`band-${band.id}`}>
      <td>
        <span class="dot" style={{ background: bandColour(band) }} />
        {band.id}
      </td>
      <td data-field="type">{band.type}</td>
      <td data-field="freq">{formatFreq(band.freq)}</td>
      <td data-field="gain">{cut ? "—" : formatDb(band.gain)}</td>
      <td data-field="q">{cut ? "—" : band.q.toFixed(2)}</td>
      <td data-field="slope">{cut ? band.slope : "—"}</td>
      <td data-field="routing">{band.routing}</td>
      <td>
        <button
          class={`toggle ${band.bypass ? "" : "on"}`}
          data-testid={`band-${band.id}-toggle`}
          data-requires-hydration
          aria-pressed={!band.bypass}
          disabled={!editable}
          title={band.bypass ? "Turn band on" : "Turn band off"}
          onClick={() => editCurrentBand(band.id, { bypass: !band.bypass })}
        >
          {band.bypass ? "Off" : "On"}
        </button>
      </td>
      <td data-field="dynamic">{d.enabled ? `${d.auto ? "Auto" : formatDb(d.threshold, 0)} · ${formatDb(d.range, 1)}` : "—"}</td>
      <td data-field="solo">{band.solo ? "Solo" : ""}</td>
    </tr>
  );
}

function BandList() {
  const s = pageState.value;
  const card = currentCard(s);
  const bands = card ? liveBands(card.bands) : [];
  return (
    <section class="bands" aria-label="Bands">
      {bands.length === 0 ? (
        <p class="empty" data-testid="no-bands">
          No bands yet
        </p>
      ) : (
        <table data-testid="band-list">
          <thead>
            <tr>
              <th>Band</th>
              <th>Type</th>
              <th>Freq</th>
              <th>Gain</th>
              <th>Q</th>
              <th>Slope</th>
              <th>Routing</th>
              <th>State</th>
              <th>Dynamic</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {bands.map((band) => (
              <BandRow key={band.id} band={band} editable={!isCurrentPeer(s)} />
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

function InstanceTab({ card, current, remote }: { card: InstanceCard; current: boolean; remote: boolean }) {
  return (
    <li class={`tab ${current ? "current" : ""} ${card.bypassed ? "bypassed" : ""}`} data-testid={`instance-${card.id}`} style={{ borderColor: current ? card.color : undefined }}>
      <span class="dot" style={{ background: card.color }} />
      <span class="name">{card.name}</span>
      <span class="meta">{remote ? "DAW NET" : `${liveBands(card.bands).length} BANDS`}</span>
    </li>
  );
}

function InstanceRail() {
  const s = pageState.value;
  const status = hostStatus.value;
  const locals = slotList(s, s.activeSlot);
  return (
    <footer class="rail" aria-label="Instances">
      <ul class="tabs" data-testid="instance-stack">
        {locals.map((card) => (
          <InstanceTab key={card.id} card={card} current={card.id === s.currentInstanceId} remote={false} />
        ))}
        {s.peers.map((card) => (
          <InstanceTab key={card.id} card={card} current={card.id === s.currentInstanceId} remote />
        ))}
      </ul>
      <span class="count" data-testid="instance-count">
        {locals.length + s.peers.length} Instances
      </span>
      <p class="status" data-testid="host-status" title={`${status.instanceText} · ${status.backendText}`}>
        <span data-testid="instance-status">{status.instanceText}</span>
        <span class="separator" aria-hidden="true">
          ·
        </span>
        <span data-testid="backend-status">{status.backendText}</span>
      </p>
    </footer>
  );
}

export function App() {
  return (
    <main class="shell" data-testid="app">
      <Header />
      {/* Graph row: the analyser over the stage, the output meter in a column beside it. */}
      <div class="graph-row">
        <div class="graph-column">
          <BandList />
          <div class="graph-stage" data-testid="graph-stage">
            <AnalyserCanvas />
          </div>
        </div>
        <div class="meter-column">
          <OutputMeter />
        </div>
      </div>
      {/* End of the graph row. */}
      <InstanceRail />
    </main>
  );
}
