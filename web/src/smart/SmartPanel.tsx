// The Smart EQ entry in the header and its panel over the stage: role and goal, placement,
// amount and dynamics, the run's status with its progress, and the bands a run applied.

import { useEffect, useRef, useState } from "preact/hooks";
import { pageState } from "../store/store";
import { currentCard } from "../store/state";
import { useTextZoom } from "../controls/OverlayPanel";
import { AUDIENCES, INTENSITIES, INTENSITY_NAME, PLACEMENT_NAME, instanceSourceLabel, needsLabel, profileById, profilesFor, sourceKindOf, type Placement } from "./profiles";
import { advancedSummary, dotColour, footerText, frequencyText, idleStatus, positionText, profileDescription, roleKeyTarget, signedDb, STATE_WORD } from "./panelText";
import { cancelSmart, isRunning, setSmartOptions, shownSmartRun, smartDemoActive, smartOptions, smartPanelOpen, startSmart } from "./smartRun";
import { listenForSmartDemo } from "./smartDemo";
import type { Suggestion } from "./propose";
import { typeButtonText } from "../editing/bandEdit";
import "./smart.css";

/** The header's "Smart EQ" button: a status dot, and a thin progress bar while a run is on. */
export function SmartButton() {
  const run = shownSmartRun.value;
  const open = smartPanelOpen.value;
  const running = isRunning(run);
  useEffect(listenForSmartDemo, []);
  return (
    <button
      type="button"
      class={`pill smart-entry ${open ? "open" : ""}`}
      data-testid="smart-open"
      aria-pressed={open}
      title="Smart EQ: listen to this instance and propose editable bands"
      onClick={() => (smartPanelOpen.value = !open)}
    >
      <span class="smart-dot" data-testid="smart-dot" style={{ background: dotColour(run.phase) }} />
      <span class="smart-word">Smart</span>
      <span class="smart-word-eq">EQ</span>
      {running ? (
        <span class="smart-entry-progress" aria-hidden="true">
          <span style={{ width: `${Math.round(run.progress * 100)}%` }} />
        </span>
      ) : null}
    </button>
  );
}

function Segmented<T extends string>({ value, options, label, testId, disabled, onChange }: { value: T; options: ReadonlyArray<[T, string]>; label: string; testId: string; disabled: boolean; onChange: (v: T) => void }) {
  return (
    <div class="smart-segmented" role="radiogroup" aria-label={label}>
      {options.map(([key, text]) => (
        <button type="button" key={key} role="radio" aria-checked={value === key} class={value === key ? "on" : ""} data-testid={`${testId}-${key}`} disabled={disabled} onClick={() => onChange(key)}>
          {text}
        </button>
      ))}
    </div>
  );
}

function SuggestionRow({ band }: { band: Suggestion }) {
  const total = band.gain + (band.dynamic.enabled ? band.dynamic.range : 0);
  const cut = band.type === "Low Cut";
  return (
    <li class={`smart-band ${cut || total < 0 ? "cut" : "boost"}`}>
      <span class="smart-band-type">{typeButtonText(band.type)}</span>
      <span class="smart-band-freq">{frequencyText(band.freq)}</span>
      <span class="smart-band-gain">{cut ? "24 dB/oct" : signedDb(total)}</span>
      <span class="smart-band-tag">{band.dynamic.enabled ? "DYN" : cut ? "" : `Q ${band.q.toFixed(2)}`}</span>
    </li>
  );
}

export function SmartPanel() {
  const zoom = useTextZoom();
  const roles = useRef<HTMLDivElement>(null);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  if (!smartPanelOpen.value) return null;

  const options = smartOptions.value;
  // "Applied" only while the card still has the bands the run wrote (see shownRun).
  const run = shownSmartRun.value;
  const running = isRunning(run);
  const demo = smartDemoActive.value;
  const locked = running || demo;
  const profile = profileById(options.profileId);
  const kind = sourceKindOf(currentCard(pageState.value)?.name ?? "");
  const goals = profilesFor(options.audience);
  const position = Math.max(0, goals.findIndex((p) => p.id === profile.id));
  const blocked = needsLabel(profile, kind);

  const status =
    running ? { title: run.phase === "applying" ? "Building editable curve" : run.message?.title ?? "", detail: run.message?.detail ?? "" }
    : run.message ? run.message
    : idleStatus(profile, kind);
  const description = profileDescription(profile, kind);

  const onRoleKey = (e: KeyboardEvent) => {
    const to = roleKeyTarget(e.key, AUDIENCES.indexOf(options.audience), AUDIENCES.length);
    if (to === null || locked) return;
    e.preventDefault();
    setSmartOptions({ audience: AUDIENCES[to] });
    roles.current?.querySelectorAll<HTMLButtonElement>("button")[to]?.focus();
  };

  return (
    <section class={`smart-panel phase-${run.phase}`} data-testid="smart-panel" data-panel="smart" aria-label="Smart EQ" style={{ "--zoom": String(zoom) }}>
      <header class="smart-head">
        <div class="smart-titles">
          <span class="smart-title">SMART EQ</span>
          <span class="smart-kicker">SPECTRAL</span>
        </div>
        <span class="smart-state" data-testid="smart-state" style={{ color: dotColour(run.phase) }}>
          {STATE_WORD[run.phase]}
        </span>
        <button type="button" class="smart-close" data-testid="smart-close" aria-label="Close Smart EQ" title="Close" onClick={() => (smartPanelOpen.value = false)}>
          <svg viewBox="0 0 16 16" width="1em" height="1em" aria-hidden="true">
            <path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" />
          </svg>
        </button>
      </header>

      <div class="smart-source" data-testid="smart-source">
        <span class="smart-label">Source</span> {instanceSourceLabel(kind)}
      </div>

      <div class="smart-roles" role="radiogroup" aria-label="Role" ref={roles} onKeyDown={onRoleKey}>
        {AUDIENCES.map((audience) => (
          <button
            type="button"
            key={audience}
            role="radio"
            aria-checked={options.audience === audience}
            tabIndex={options.audience === audience ? 0 : -1}
            class={options.audience === audience ? "on" : ""}
            data-testid={`smart-role-${audience}`}
            disabled={locked}
            onClick={() => setSmartOptions({ audience })}
          >
            {audience}
          </button>
        ))}
      </div>

      <div class="smart-row-head">
        <span class="smart-label">Target</span>
        <span class="smart-position">{positionText(position)}</span>
      </div>
      <div class="smart-goals" role="radiogroup" aria-label="Target">
        {goals.map((p, i) => (
          <button type="button" key={p.id} role="radio" aria-checked={p.id === profile.id} class={p.id === profile.id ? "on" : ""} data-testid={`smart-profile-${p.id}`} disabled={locked} onClick={() => setSmartOptions({ profileId: p.id })}>
            <span class="smart-goal-number">{String(i + 1).padStart(2, "0")}</span>
            <span class="smart-goal-label">{p.shortLabel}</span>
          </button>
        ))}
      </div>

      <div class="smart-row-head">
        <span class="smart-label">Placement</span>
      </div>
      <Segmented<Placement> value={options.placement} options={[["fresh", PLACEMENT_NAME.fresh], ["blend", PLACEMENT_NAME.blend]]} label="Placement" testId="smart-placement" disabled={locked} onChange={(placement) => setSmartOptions({ placement })} />

      <button type="button" class={`smart-advanced ${advancedOpen ? "open" : ""}`} data-testid="smart-advanced" aria-expanded={advancedOpen} onClick={() => setAdvancedOpen(!advancedOpen)}>
        <span class="smart-label">Advanced</span>
        <span class="smart-advanced-summary">{advancedSummary(options)}</span>
      </button>
      {advancedOpen ? (
        <div class="smart-advanced-body">
          <span class="smart-label">Amount</span>
          <Segmented value={options.intensity} options={INTENSITIES.map((i) => [i, INTENSITY_NAME[i]] as [typeof i, string])} label="Amount" testId="smart-intensity" disabled={locked} onChange={(intensity) => setSmartOptions({ intensity })} />
          <span class="smart-label">Dynamics</span>
          <Segmented
            value={options.dynamicDecisions ? "auto" : "static"}
            options={[["auto", "Auto when useful"], ["static", "Static bands only"]]}
            label="Dynamics"
            testId="smart-dynamics"
            disabled={locked}
            onChange={(v) => setSmartOptions({ dynamicDecisions: v === "auto" })}
          />
        </div>
      ) : null}

      {/* Between runs the status area already reads the description; it is not said twice. */}
      {description !== status.detail ? (
        <p class="smart-description" data-testid="smart-description">
          {description}
        </p>
      ) : null}

      <div class="smart-status" data-testid="smart-status" role="status" aria-live="polite">
        <div class="smart-message" data-testid="smart-message">
          {status.title}
        </div>
        <div class="smart-detail" data-testid="smart-detail">
          {status.detail}
        </div>
        {running ? (
          <div class="smart-progress" data-testid="smart-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(run.progress * 100)}>
            <span class="smart-progress-bar" style={{ width: `${run.progress * 100}%` }} />
            <span class="smart-progress-text">{Math.round(run.progress * 100)}%</span>
          </div>
        ) : null}
        {run.phase === "complete" && run.proposal && run.proposal.suggestions.length > 0 ? (
          <ul class="smart-bands" data-testid="smart-results">
            {run.proposal.suggestions.map((band, i) => (
              <SuggestionRow key={i} band={band} />
            ))}
          </ul>
        ) : null}
      </div>

      <footer class="smart-foot">
        <span class="smart-footer-text" data-testid="smart-footer">
          {footerText(profile, options)}
        </span>
        <button
          type="button"
          class={`smart-action ${running ? "cancel" : ""}`}
          data-testid="smart-action"
          data-action={running ? "cancel" : "start"}
          disabled={demo || (!running && blocked)}
          onClick={() => (running ? cancelSmart() : startSmart())}
        >
          {running ? "Cancel" : "Analyze & Apply"}
        </button>
      </footer>
    </section>
  );
}
