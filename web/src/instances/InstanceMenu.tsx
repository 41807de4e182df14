// The right-click menu of a local tab (presets for that card, rename) and the rename dialog.

import { useEffect, useRef, useState } from "preact/hooks";
import type { Band } from "../store/bands";
import { presetBands } from "../presets/userPresets";
import { activePresets, library } from "../store/library";
import { factoryCatalogue } from "../presets/normalise";
import type { InstanceCard } from "../store/instances";
import { applyBandsToCard, renameCard } from "./instanceActions";
import { MAX_NAME_LENGTH } from "./cardText";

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


function PresetGroup({ title, names, bandsOf, onPick }: { title: string; names: string[]; bandsOf: (name: string) => readonly Band[]; onPick: (name: string, bands: Band[]) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div class="instance-menu-group">
      <button type="button" class="instance-menu-group-head" aria-expanded={open} data-testid={`instance-menu-group-${title}`} onClick={() => setOpen(!open)}>
        <span>{title}</span>
        <span class="instance-menu-count">{names.length}</span>
      </button>
      {open
        ? names.map((name) => (
            <button type="button" role="menuitem" key={name} class="instance-menu-preset" onClick={() => onPick(name, presetBands(bandsOf(name)))}>
              {name}
            </button>
          ))
        : null}
    </div>
  );
}

export function InstanceMenu({ card, x, y, onClose }: { card: InstanceCard; x: number; y: number; onClose: () => void }) {
  const [renaming, setRenaming] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const own = activePresets(library.value);
  const categories = factoryCatalogue().categories;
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
  const pick = (name: string, bands: Band[]) => {
    applyBandsToCard(card.id, name, bands);
    onClose();
  };
  return (
    <div class="instance-menu" role="menu" ref={root} data-testid="instance-menu" style={{ left: `${x}px`, bottom: `${44 + y}px` }}>
      <div class="instance-menu-head">Presets for {card.name}</div>
      <button type="button" role="menuitem" data-testid="instance-menu-rename" onClick={() => setRenaming(true)}>
        Rename Instance
      </button>
      {categories.map((c) => (
        <PresetGroup key={c.name} title={c.name} names={[...c.presets.keys()]} bandsOf={(n) => c.presets.get(n) ?? []} onPick={pick} />
      ))}
      <div class="instance-menu-head">User Presets</div>
      {own.size === 0 ? <div class="instance-menu-empty">No user presets yet</div> : null}
      {[...own].map(([name, bands]) => (
        <button type="button" role="menuitem" key={name} class="instance-menu-preset" onClick={() => pick(name, presetBands(bands))}>
          {name}
        </button>
      ))}
    </div>
  );
}
