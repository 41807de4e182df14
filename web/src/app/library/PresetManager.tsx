// The header's preset manager: previous and next, and the current preset's name, which opens
// the browser. The name shown is the display name; a user preset's category is its chip.

import { signal } from "@preact/signals";
import { pageState } from "../../store/store";
import { splitPresetName } from "../../presets/userPresets";
import { stepThroughPresets } from "../../actions/presetActions";
import { PresetBrowser } from "./PresetBrowser";
import "./presets.css";

export const presetBrowserOpen = signal(false);

export function PresetManager() {
  const name = pageState.value.presetName;
  const { display, category } = splitPresetName(name);
  const open = presetBrowserOpen.value;
  return (
    <div class="preset-manager" data-testid="preset-manager">
      <button type="button" class="preset-step" data-testid="preset-previous" title="Previous preset" aria-label="Previous preset" onClick={() => stepThroughPresets(-1)}>
        ‹
      </button>
      <button
        type="button"
        class={`preset-name${open ? " open" : ""}`}
        data-testid="preset-name"
        title={name}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => (presetBrowserOpen.value = !open)}
      >
        <span class="preset-name-text">{display}</span>
        {category ? <span class="preset-chip">{category}</span> : null}
      </button>
      <button type="button" class="preset-step" data-testid="preset-next" title="Next preset" aria-label="Next preset" onClick={() => stepThroughPresets(1)}>
        ›
      </button>
      {open ? <PresetBrowser onClose={() => (presetBrowserOpen.value = false)} /> : null}
    </div>
  );
}
