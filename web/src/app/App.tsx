import { hostStatus } from "../store/hostStatus";
import { pageState } from "../store/store";
import { currentCard, isCurrentPeer, liveBands, slotList } from "../store/state";
import type { InstanceCard } from "../store/instances";
import { EqCanvas } from "../graph/EqCanvas";
import { AnalyserCanvas } from "../graph/AnalyserCanvas";
import { OutputMeter } from "../graph/Meter";
import { SettingsMenu, SettingsPanel } from "./SettingsMenu";
import { InlineEditor } from "../editing/InlineEditor";
import { ContextMenu } from "../editing/ContextMenu";
import { Dock } from "../editing/Dock";
import "../editing/bandControls.css";
import { Handles } from "../editing/Handles";
import { Toast } from "./Toast";
import { HistoryControls } from "./HistoryControls";
import { GlobalOut } from "./GlobalOut";
import { altHeld } from "../frame/keyboard";
import { curvePulse, toggleBypass } from "../frame/commands";
import "./app.css";
import "./frame.css";

function Header() {
  const s = pageState.value;
  const bypassed = isCurrentPeer(s) ? currentCard(s)?.bypassed === true : s.globalBypass;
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
        class={`pill bypass ${bypassed ? "on" : ""}`}
        data-testid="global-bypass"
        data-requires-hydration
        aria-pressed={bypassed}
        title="Global bypass"
        onClick={toggleBypass}
      >
        {bypassed ? "Bypassed" : "Active"}
      </button>
      <HistoryControls />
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

function InstanceRail({ faded }: { faded: boolean }) {
  const s = pageState.value;
  const status = hostStatus.value;
  const locals = slotList(s, s.activeSlot);
  return (
    <footer class={`rail${faded ? " alt-faded" : ""}`} data-testid="bottom-rail" aria-label="Instances">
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
  const faded = altHeld.value ? " alt-faded" : "";
  return (
    <main class="shell" data-testid="app">
      <Header />
      <div class={`main-row ${meterHidden ? "meter-hidden" : ""}`}>
        <section class={`stage ${curvePulse.value ? "pulse" : ""}`} data-testid="eq-stage" aria-label="Equaliser graph">
          <EqCanvas />
          <AnalyserCanvas />
          <Handles />
          <div class={`lower-panels${faded}`} data-testid="lower-panels">
            <Dock />
            <GlobalOut />
          </div>
          <InlineEditor />
          <ContextMenu />
          <SettingsPanel />
        </section>
        {meterHidden ? null : (
          <aside class="meter-column" aria-label="Output meter">
            <OutputMeter />
          </aside>
        )}
      </div>
      <InstanceRail faded={altHeld.value} />
      <Toast />
    </main>
  );
}
