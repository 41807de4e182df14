// The searchable list of dynamic presets, opened from the dynamic face above the dock.

import { useEffect, useRef, useState } from "preact/hooks";
import { slug } from "../controls/Menu";
import { applyDynamicPreset } from "./dynamicActions";
import { chainTag, DYNAMIC_PRESETS, NO_PRESETS_TEXT, PRESET_SEARCH_PLACEHOLDER, presetTag, searchPresets } from "./presets";

export function PresetList({ bandId, onClose }: { bandId: number; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const found = searchPresets(query, DYNAMIC_PRESETS);

  useEffect(() => {
    search.current?.focus();
    const onPress = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (root.current?.contains(target) || target?.closest?.("[data-testid=dyn-presets]")) return;
      onClose();
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
  }, []);

  return (
    <div
      class="dyn-presets-panel"
      ref={root}
      role="dialog"
      aria-label="Dynamic presets"
      data-testid="dyn-preset-list"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <input
        ref={search}
        class="dyn-presets-search"
        type="search"
        placeholder={PRESET_SEARCH_PLACEHOLDER}
        value={query}
        data-testid="dyn-preset-search"
        onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
      />
      <div class="dyn-presets-rows" role="listbox" aria-label="Presets">
        {found.length === 0 ? (
          <div class="dyn-presets-empty" data-testid="dyn-preset-empty">
            {NO_PRESETS_TEXT}
          </div>
        ) : (
          found.map((p) => {
            const tag = presetTag(p);
            const chain = chainTag(p);
            return (
              <button
                type="button"
                role="option"
                class="dyn-preset"
                data-testid={`dyn-preset-${slug(p.name)}`}
                title={p.hint}
                onClick={() => {
                  onClose();
                  applyDynamicPreset(p, bandId);
                }}
              >
                <span class="dyn-preset-top">
                  <span class="dyn-preset-name">{p.name}</span>
                  <span class={`dyn-chip cat-${p.category}`}>{p.category}</span>
                  <span class={`dyn-tag ${tag === "Lift" ? "lift" : "cut"}`}>{tag}</span>
                  {chain ? <span class="dyn-tag chain">{chain}</span> : null}
                </span>
                <span class="dyn-preset-hint">{p.hint}</span>
              </button>
            );
          })
        )}
      </div>
    </div>
  );
}
