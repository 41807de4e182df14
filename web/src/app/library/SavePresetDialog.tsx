// "Save Current as New...": the current card's bands under a name and a category.

import { signal } from "@preact/signals";
import { useState } from "preact/hooks";
import { pageState } from "../../store/store";
import { activePresets, library } from "../../store/library";
import { OVERWRITE_WARNING, canSavePreset, saveDialogStart, saveWouldOverwrite } from "../../presets/userPresets";
import { presetLibrary, saveCurrentAsPreset } from "../../actions/presetActions";
import { Dialog } from "../../controls/Dialog";

/** Open from the preset browser; shown over the whole editor, not inside the browser. */
export const savePresetOpen = signal(false);

export function SavePresetHost() {
  return savePresetOpen.value ? <SavePresetDialog onClose={() => (savePresetOpen.value = false)} /> : null;
}

function SavePresetDialog({ onClose }: { onClose: () => void }) {
  const [start] = useState(() => saveDialogStart(pageState.peek().presetName, presetLibrary.peek(), activePresets(library.peek())));
  const [name, setName] = useState(start.name);
  const [category, setCategory] = useState(start.category);
  const overwrite = saveWouldOverwrite(presetLibrary.value, name, category);
  return (
    <Dialog
      title="Save Preset"
      text="Save the current EQ as a preset in your library."
      testid="save-preset-dialog"
      submitLabel="Save"
      submitDisabled={!canSavePreset(name)}
      onCancel={onClose}
      onSubmit={() => {
        if (saveCurrentAsPreset(name, category) !== null) onClose();
      }}
    >
      <label class="field">
        <span>Name</span>
        <input type="text" data-testid="save-preset-name" value={name} maxLength={128} placeholder="e.g. My Vocal De-Harsh" onInput={(e) => setName((e.target as HTMLInputElement).value)} />
      </label>
      <label class="field">
        <span>Category</span>
        <select data-testid="save-preset-category" value={category} onChange={(e) => setCategory((e.target as HTMLSelectElement).value)}>
          {start.categories.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
      </label>
      {overwrite ? (
        <p class="dialog-warning" data-testid="save-preset-overwrite">
          {OVERWRITE_WARNING}
        </p>
      ) : null}
    </Dialog>
  );
}
