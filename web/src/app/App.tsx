import { useState } from "preact/hooks";
import { hostStatus } from "../store/hostStatus";
import { pageState } from "../store/store";
import { CHARACTER_MODES, isCurrentPeer, liveBands, slotList } from "../store/state";
import type { InstanceCard } from "../store/instances";
import { setGlobal } from "../bridge/sync";
import { EqCanvas } from "../graph/EqCanvas";
import { BandStrip } from "./BandStrip";
import { AnalyserCanvas } from "../graph/AnalyserCanvas";
import { OutputMeter } from "../graph/Meter";
import { SettingsMenu, SettingsPanel } from "./SettingsMenu";
import { InlineEditor } from "../editing/InlineEditor";
import { ContextMenu } from "../editing/ContextMenu";
import { Dock } from "../editing/Dock";
import "../editing/bandControls.css";
import { Handles } from "../editing/Handles";
import { Toast } from "./Toast";
import "./app.css";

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
      <div class="brand">
        <span class="logo" aria-hidden="true" />
        <h1 class="title" data-testid="title">
          Vornel EQ
        </h1>
        <span class="maker">Tamberlow</span>
      </div>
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
      <SettingsMenu />
    </header>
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
  // The graph takes the meter's column when the user hides the meter.
  const meterHidden = pageState.value.settings.meterHidden;
  return (
    <main class="shell" data-testid="app">
      <Header />
      <div class={`main-row ${meterHidden ? "meter-hidden" : ""}`}>
        <div class="stage-column">
          <section class="stage" data-testid="eq-stage" aria-label="Equaliser graph">
            <EqCanvas />
            <AnalyserCanvas />
            <Handles />
            <Dock />
            <InlineEditor />
            <ContextMenu />
            <SettingsPanel />
          </section>
          <BandStrip />
        </div>
        {meterHidden ? null : (
          <aside class="meter-column" aria-label="Output meter">
            <OutputMeter />
          </aside>
        )}
      </div>
      <InstanceRail />
      <Toast />
    </main>
  );
}
