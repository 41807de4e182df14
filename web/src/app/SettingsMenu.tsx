// The header's settings button, its menu, and the settings pages it opens over the stage. The
// menu is a list of sections built from data, so further entries are one more line each.

import { signal } from "@preact/signals";
import { useLayoutEffect, useRef } from "preact/hooks";
import { MidiLearnPage } from "../editing/MidiLearnPage";
import { useTextZoom } from "../controls/OverlayPanel";
import { exportSession, importSessionFile } from "../actions/sessionActions";
import "./settings.css";

export type SettingsPageId = "midi-learn";

/** The settings page shown over the stage, or null. */
export const settingsPage = signal<SettingsPageId | null>(null);
export const settingsMenuOpen = signal(false);

interface MenuEntry {
  testId: string;
  label: string;
  detail?: string;
  /** A page to open over the stage, or something to do at once. */
  page?: SettingsPageId;
  action?: () => void;
}

const SECTIONS: ReadonlyArray<{ title: string; entries: MenuEntry[] }> = [
  {
    title: "Session Management",
    entries: [
      { testId: "settings-export-session", label: "Export Session...", detail: "Ctrl+S", action: () => exportSession() },
      { testId: "settings-import-session", label: "Import Session...", action: () => void importSessionFile() },
    ],
  },
  { title: "MIDI Control", entries: [{ testId: "settings-midi-control", label: "MIDI Learn", detail: "Map CC Controls", page: "midi-learn" }] },
];

function choose(entry: MenuEntry): void {
  if (entry.page) {
    openSettingsPage(entry.page);
    return;
  }
  settingsMenuOpen.value = false;
  entry.action?.();
}

export function openSettingsPage(page: SettingsPageId): void {
  settingsMenuOpen.value = false;
  settingsPage.value = page;
}

export function closeSettingsPage(): void {
  settingsPage.value = null;
}

function GearIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
      <path
        fill="currentColor"
        fill-rule="evenodd"
        d="M10.3 2h3.4l.5 2.6c.6.2 1.2.5 1.7.9l2.5-.9 1.7 2.9-2 1.8c.1.6.1 1.2 0 1.8l2 1.8-1.7 2.9-2.5-.9c-.5.4-1.1.7-1.7.9l-.5 2.6h-3.4l-.5-2.6c-.6-.2-1.2-.5-1.7-.9l-2.5.9-1.7-2.9 2-1.8a6 6 0 0 1 0-1.8l-2-1.8 1.7-2.9 2.5.9c.5-.4 1.1-.7 1.7-.9zM12 8.6a3.4 3.4 0 1 0 0 6.8 3.4 3.4 0 0 0 0-6.8z"
        transform="translate(0 1)"
      />
    </svg>
  );
}

/** The gear button in the header and the menu that drops from it. */
export function SettingsMenu() {
  const open = settingsMenuOpen.value;
  const root = useRef<HTMLDivElement>(null);
  const zoom = useTextZoom();

  // Installed as the menu is committed, so a key pressed right after opening already closes it.
  useLayoutEffect(() => {
    if (!open) return;
    const onPointer = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) settingsMenuOpen.value = false;
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      // Escape closes the menu only, not a page open beneath it.
      e.stopPropagation();
      settingsMenuOpen.value = false;
    };
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [open]);

  return (
    <div class="settings" ref={root}>
      <button
        class={`settings-button ${open ? "open" : ""}`}
        data-testid="settings-button"
        title="Settings"
        aria-label="Settings"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => (settingsMenuOpen.value = !open)}
      >
        <GearIcon />
      </button>
      {open ? (
        <div class="settings-menu" role="menu" aria-label="Settings" data-testid="settings-menu" style={{ "--zoom": String(zoom) }}>
          <p class="settings-menu-head">Settings</p>
          {SECTIONS.map((section) => (
            <div class="settings-section" key={section.title} role="group" aria-label={section.title}>
              <p class="settings-section-title">{section.title}</p>
              {section.entries.map((entry) => (
                <button class="settings-entry" role="menuitem" key={entry.testId} data-testid={entry.testId} onClick={() => choose(entry)}>
                  <span class="settings-entry-label">{entry.label}</span>
                  {entry.detail ? <span class="settings-entry-detail">{entry.detail}</span> : null}
                </button>
              ))}
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}

/** The open settings page, laid over the stage. */
export function SettingsPanel() {
  switch (settingsPage.value) {
    case "midi-learn":
      return <MidiLearnPage onClose={closeSettingsPage} />;
    default:
      return null;
  }
}
