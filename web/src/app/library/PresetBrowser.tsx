// The preset browser: search with tags and a filter row, or pages (favourites, recents, one
// per factory category, the user's own) with a back item, and the library's file actions.
// Applying keeps the browser open, so the user can audition one preset after another.

import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { library, activePresets } from "../../store/library";
import { pageState } from "../../store/store";
import { factoryCatalogue } from "../../presets/normalise";
import { BROWSER_TAGS, PRESET_FILTERS, isSearching, searchPresets, toggleTagQuery, type IndexedPreset, type PresetFilter } from "../../presets/search";
import { applyPreset, deletePreset, exportAllUserPresets, exportCurrentPreset, importPresetFile, presetIndex, toggleFavouritePreset } from "../../actions/presetActions";
import { useTextZoom } from "../../controls/OverlayPanel";
import { savePresetOpen } from "./SavePresetDialog";

type Page = { kind: "main" } | { kind: "favorites" } | { kind: "recent" } | { kind: "user" } | { kind: "category"; name: string };

function Row({ item, favourite, current, onApply }: { item: IndexedPreset; favourite: boolean; current: boolean; onApply: () => void }) {
  const e = item.entry;
  const starLabel = `${favourite ? "Remove" : "Add"} ${e.name} ${favourite ? "from" : "to"} favorites`;
  return (
    <div class={`preset-row${current ? " current" : ""}`} data-testid="preset-row" data-preset={e.name} role="option" aria-selected={current}>
      <button type="button" class="preset-row-main" onClick={onApply}>
        <span class="preset-badge" style={{ "--badge": item.badge.colour }} aria-hidden="true">
          {item.badge.letter}
        </span>
        <span class="preset-row-text">
          <span class="preset-row-name">
            {e.display}
            {e.isUser && e.category ? <span class="preset-chip">{e.category}</span> : null}
          </span>
          <span class="preset-row-detail">
            <span class="preset-row-summary">{item.summary}</span>
            <span class="preset-row-tags">
              {item.rowTags.map((t) => (
                <span class="preset-tag" key={t}>
                  {t}
                </span>
              ))}
            </span>
          </span>
        </span>
      </button>
      <button type="button" class={`preset-star${favourite ? " on" : ""}`} data-testid="preset-star" title={starLabel} aria-label={starLabel} aria-pressed={favourite} onClick={() => toggleFavouritePreset(e.name)}>
        {favourite ? "★" : "☆"}
      </button>
      {e.isUser && activePresets(library.value).has(e.name) ? (
        <button type="button" class="preset-delete" data-testid="preset-delete" title={`Delete ${e.name}`} aria-label={`Delete ${e.name}`} onClick={() => void deletePreset(e.name)}>
          ×
        </button>
      ) : null}
    </div>
  );
}

function PageLink({ testid, label, onOpen }: { testid: string; label: string; onOpen: () => void }) {
  return (
    <button type="button" class="preset-link" data-testid={testid} onClick={onOpen}>
      <span>{label}</span>
      <span class="preset-link-arrow" aria-hidden="true">
        ›
      </span>
    </button>
  );
}

export function PresetBrowser({ onClose }: { onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<PresetFilter>("All");
  const [page, setPage] = useState<Page>({ kind: "main" });
  const root = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const zoom = useTextZoom();
  const index = presetIndex.value;
  const lib = library.value;
  const current = pageState.value.presetName;
  const byName = useMemo(() => new Map(index.map((i) => [i.entry.name, i])), [index]);
  const own = activePresets(lib);

  useLayoutEffect(() => {
    search.current?.focus();
  }, []);
  // Anchored under the preset name, but never past the window's right edge.
  const [shift, setShift] = useState(0);
  useLayoutEffect(() => {
    const el = root.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    const scale = el.offsetWidth > 0 ? box.width / el.offsetWidth : 1;
    const over = box.right + shift * scale - (window.innerWidth - 8);
    const next = over > 0 ? over / scale : 0;
    if (Math.abs(next - shift) > 0.5) setShift(next);
  });
  useLayoutEffect(() => {
    const onPointer = (e: PointerEvent) => {
      const target = e.target as Element | null;
      // A dialog opened from the browser (confirmation) sits outside it but belongs to it.
      if (root.current?.contains(target) || target?.closest?.("[aria-modal=true], .dialog-backdrop") || target?.closest?.("[data-testid=preset-manager]")) return;
      onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || document.querySelector("[aria-modal=true]")) return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, []);

  const rows = (items: (IndexedPreset | undefined)[], fromSearch = false) =>
    items
      .filter((i): i is IndexedPreset => i !== undefined)
      .map((i) => (
        <Row
          key={i.entry.name}
          item={i}
          favourite={lib.favourites.includes(i.entry.name)}
          current={i.entry.name === current}
          onApply={() => {
            applyPreset(i.entry.name, "browser");
            if (fromSearch) setQuery("");
          }}
        />
      ));

  const searching = isSearching(query);
  let body;
  if (searching) {
    const found = searchPresets(index, query, filter);
    body = (
      <>
        <div class="preset-filters" role="tablist" aria-label="Filter results">
          {PRESET_FILTERS.map((f) => (
            <button type="button" key={f} role="tab" aria-selected={f === filter} class={f === filter ? "on" : ""} data-testid={`preset-filter-${f}`} onClick={() => setFilter(f)}>
              {f}
            </button>
          ))}
        </div>
        <div class="preset-list" role="listbox" aria-label="Search results">
          {found.length === 0 ? <p class="preset-empty">No presets found</p> : rows(found, true)}
        </div>
      </>
    );
  } else if (page.kind === "main") {
    body = (
      <div class="preset-list">
        <PageLink testid="preset-page-favorites" label={`Favorites (${lib.favourites.length})`} onOpen={() => setPage({ kind: "favorites" })} />
        <PageLink testid="preset-page-recent" label={`Recent (${lib.recents.length})`} onOpen={() => setPage({ kind: "recent" })} />
        {factoryCatalogue().categories.map((c) => (
          <PageLink key={c.name} testid={`preset-page-${c.name}`} label={c.name} onOpen={() => setPage({ kind: "category", name: c.name })} />
        ))}
        {own.size > 0 ? <PageLink testid="preset-page-user" label="User Presets" onOpen={() => setPage({ kind: "user" })} /> : null}
        <button type="button" class="preset-link accent" data-testid="preset-save-new" onClick={() => (savePresetOpen.value = true)}>
          Save Current as New...
        </button>
      </div>
    );
  } else {
    let items: (IndexedPreset | undefined)[] = [];
    let empty: string[] = [];
    let title = "";
    if (page.kind === "favorites") {
      title = "Favorites";
      items = lib.favourites.map((n) => byName.get(n));
      empty = ["No favorites added yet.", "Click the star next to any preset to save it here!"];
    } else if (page.kind === "recent") {
      title = "Recent";
      items = lib.recents.map((n) => byName.get(n));
      empty = ["Recently loaded presets will show here."];
    } else if (page.kind === "user") {
      title = "User Presets";
      items = [...own.keys()].map((n) => byName.get(n));
    } else {
      title = page.name;
      items = index.filter((i) => i.entry.factoryCategory === page.name);
    }
    body = (
      <>
        <button type="button" class="preset-back" data-testid="preset-back" onClick={() => setPage({ kind: "main" })}>
          ‹ {title}
        </button>
        <div class="preset-list" role="listbox" aria-label={title}>
          {items.length === 0
            ? empty.map((line) => (
                <p class="preset-empty" key={line}>
                  {line}
                </p>
              ))
            : rows(items)}
        </div>
      </>
    );
  }

  return (
    <div class="preset-browser" ref={root} role="dialog" aria-label="Preset browser" data-testid="preset-browser" style={{ "--zoom": String(zoom), transform: shift > 0 ? `translateX(${-shift}px)` : undefined }}>
      <input
        ref={search}
        type="search"
        class="preset-search"
        data-testid="preset-search"
        placeholder="Search presets..."
        value={query}
        onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
      />
      <div class="preset-tags">
        <span class="preset-tags-label">Tags:</span>
        {BROWSER_TAGS.map((t) => {
          const on = query.trim().toLowerCase() === `#${t.toLowerCase()}`;
          return (
            <button type="button" key={t} class={on ? "on" : ""} aria-pressed={on} data-testid={`preset-tag-${t}`} onClick={() => setQuery(toggleTagQuery(query, t))}>
              {t}
            </button>
          );
        })}
      </div>
      {body}
      {!searching && page.kind === "main" ? (
        <div class="preset-actions">
          <button type="button" data-testid="preset-export-current" onClick={exportCurrentPreset}>
            Export Current Preset...
          </button>
          <button type="button" data-testid="preset-export-all" onClick={exportAllUserPresets}>
            Export All Custom Presets...
          </button>
          <button type="button" data-testid="preset-import" onClick={() => void importPresetFile()}>
            Import Preset...
          </button>
        </div>
      ) : null}
    </div>
  );
}
