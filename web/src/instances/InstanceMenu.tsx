// The right-click menu of a local tab (presets for that card, rename) and the rename dialog.

import { useEffect, useRef, useState } from "preact/hooks";
import { pageState } from "../store/store";
import { normaliseBandList, type Band } from "../store/bands";
import type { InstanceCard } from "../store/instances";
import { applyBandsToCard, renameCard } from "./instanceActions";
import { MAX_NAME_LENGTH } from "./cardText";

interface NamedPreset {
  name: string;
  bands: Band[];
}

/** User presets as stored: those with a name and a band list. */
export function userPresetList(raw: readonly unknown[]): NamedPreset[] {
  const out: NamedPreset[] = [];
  for (const p of raw) {
    if (typeof p !== "object" || p === null) continue;
    const r = p as Record<string, unknown>;
    if (typeof r.name === "string" && r.name.trim() !== "" && Array.isArray(r.bands)) out.push({ name: r.name.trim(), bands: normaliseBandList(r.bands) });
  }
  return out;
}

export function RenameDialog({ card, onClose }: { card: InstanceCard; onClose: () => void }) {
  const [name, setName] = useState(card.name);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.select();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, []);
  const submit = (e: Event) => {
    e.preventDefault();
    renameCard(card.id, name);
    onClose();
  };
  return (
    <div class="overlay-backdrop rename-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <form class="rename-dialog" role="dialog" aria-modal="true" aria-label="Rename Instance" data-testid="rename-dialog" onSubmit={submit}>
        <h2>Rename Instance</h2>
        <p>Give this Vornel card a clear name for faster navigation across larger sessions.</p>
        <label>
          <span>Instance name</span>
          <input ref={input} data-testid="rename-input" value={name} maxLength={MAX_NAME_LENGTH} placeholder="e.g. Lead Vocal" onInput={(e) => setName((e.target as HTMLInputElement).value)} />
        </label>
        <div class="rename-actions">
          <button type="submit" class="primary" data-testid="rename-submit">
            Rename
          </button>
        </div>
      </form>
    </div>
  );
}

export function InstanceMenu({ card, x, y, onClose }: { card: InstanceCard; x: number; y: number; onClose: () => void }) {
  const [renaming, setRenaming] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const presets = userPresetList(pageState.value.userPresets);
  useEffect(() => {
    if (renaming) return;
    const onDown = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [renaming]);
  if (renaming) return <RenameDialog card={card} onClose={onClose} />;
  return (
    <div class="instance-menu" role="menu" ref={root} data-testid="instance-menu" style={{ left: `${x}px`, bottom: `${44 + y}px` }}>
      <div class="instance-menu-head">Presets for {card.name}</div>
      <button type="button" role="menuitem" data-testid="instance-menu-rename" onClick={() => setRenaming(true)}>
        Rename Instance
      </button>
      <div class="instance-menu-head">User Presets</div>
      {presets.length === 0 ? <div class="instance-menu-empty">No user presets yet</div> : null}
      {presets.map((p) => (
        <button
          type="button"
          role="menuitem"
          key={p.name}
          onClick={() => {
            applyBandsToCard(card.id, p.name, p.bands);
            onClose();
          }}
        >
          {p.name}
        </button>
      ))}
    </div>
  );
}
