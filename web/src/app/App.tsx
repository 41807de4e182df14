import { useEffect } from "preact/hooks";
import { pageState } from "../store/store";
import { currentCard, isCurrentPeer } from "../store/state";
import { EqCanvas } from "../graph/EqCanvas";
import { AnalyserCanvas } from "../graph/AnalyserCanvas";
import { OutputMeter } from "../graph/Meter";
import { SettingsMenu, SettingsPanel, settingsMenuOpen } from "./SettingsMenu";
import { InlineEditor } from "../editing/InlineEditor";
import { ContextMenu } from "../editing/ContextMenu";
import { Dock } from "../editing/Dock";
import "../editing/bandControls.css";
import { Handles } from "../editing/Handles";
import { Toast } from "./Toast";
import { HistoryControls } from "./HistoryControls";
import { GlobalOut } from "./GlobalOut";
import { HeaderGlobals } from "./HeaderGlobals";
import { altHeld } from "../frame/keyboard";
import { toggleBypass } from "../actions/commands";
import { curvePulse } from "../graph/curvePulse";
import { Rail } from "../instances/Rail";
import { MasterList } from "../instances/MasterList";
import { RemoteIndicator, SlotControls } from "../instances/HeaderControls";
import { openMasterList } from "../instances/instanceActions";
import { SmartButton, SmartPanel } from "../smart/SmartPanel";
import { PresetManager, presetBrowserOpen } from "./library/PresetManager";
import { WorkspaceButton } from "./library/WorkspaceMenu";
import { SavePresetHost } from "./library/SavePresetDialog";
import { resetEq } from "../actions/presetActions";
import { ConfirmDialog } from "../controls/ConfirmDialog";
import { SleepScrim, sleepScrimShown } from "../sleep/SleepScrim";
import { VISUAL_SLEEP_EVENT } from "../sleep/events";

import "./app.css";
import "./frame.css";
import "../instances/instances.css";

/** The header's menus held in signals close when the page falls asleep (the others use useDismiss). */
function useCloseMenusOnSleep(): void {
  useEffect(() => {
    const close = () => {
      settingsMenuOpen.value = false;
      presetBrowserOpen.value = false;
    };
    document.addEventListener(VISUAL_SLEEP_EVENT, close);
    return () => document.removeEventListener(VISUAL_SLEEP_EVENT, close);
  }, []);
}

function Header() {
  useCloseMenusOnSleep();
  const s = pageState.value;
  const bypassed = isCurrentPeer(s) ? currentCard(s)?.bypassed === true : s.globalBypass;
  return (
    <header class="header" data-panel="header">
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
      <button type="button" class="pill vornel-list" data-testid="header-master-list" title="Open Vornel Instance Master List" onClick={openMasterList}>
        Vornel
      </button>
      <SmartButton />
      <HistoryControls />
      <SlotControls />
      <PresetManager />
      <HeaderGlobals />
      <button type="button" class="reset-button" data-testid="reset-eq" title="Reset EQ to flat" aria-label="Reset" onClick={() => void resetEq()}>
        <svg class="reset-icon" viewBox="0 0 16 16" aria-hidden="true">
          <path d="M3.2 6.2A5 5 0 1 1 3 9.5" />
          <path d="M2.8 2.8v3.6h3.6" />
        </svg>
      </button>
      <WorkspaceButton />
      <SettingsMenu />
    </header>
  );
}

export function App() {
  // The graph takes the meter's column when the user hides the meter.
  const meterHidden = pageState.value.settings.meterHidden;
  const faded = altHeld.value ? " alt-faded" : "";
  return (
    <main class={`shell${sleepScrimShown() ? " asleep" : ""}`} data-testid="app">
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
          <RemoteIndicator />
          <InlineEditor />
          <ContextMenu />
          <SmartPanel />
          <SettingsPanel />
        </section>
        {meterHidden ? null : (
          <aside class="meter-column" data-panel="meter" aria-label="Output meter">
            <OutputMeter />
          </aside>
        )}
      </div>
      <Rail faded={altHeld.value} />
      <MasterList />
      <Toast />
      <SavePresetHost />
      <ConfirmDialog />
      <SleepScrim />
    </main>
  );
}
