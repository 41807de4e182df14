// The header's profile button and the workspaces menu that drops from it: the user's profiles,
// which one is active, and the way into creating, changing and deleting them.

import { signal } from "@preact/signals";
import { useRef } from "preact/hooks";
import { createPortal } from "preact/compat";
import { useDismiss } from "../../controls/useDismiss";
import { useTextZoom } from "../../controls/OverlayPanel";
import { library } from "../../store/library";
import { removeWorkspace, switchWorkspace } from "../../actions/workspaceActions";
import { workspaceMenuHeader, type Workspace } from "../../workspaces/workspaces";
import { ProfileDialog, type ProfileDialogTarget } from "./ProfileDialog";
import { ProfileIcon } from "./profileIcons";
import "./workspaces.css";

export const workspaceMenuOpen = signal(false);
/** The create / edit dialog, when open. */
export const profileDialog = signal<ProfileDialogTarget | null>(null);

function close(): void {
  workspaceMenuOpen.value = false;
}

function openDialog(target: ProfileDialogTarget): void {
  close();
  profileDialog.value = target;
}

const GLYPH = { viewBox: "0 0 24 24", fill: "none", stroke: "currentColor", "stroke-width": 2, "stroke-linecap": "round", "stroke-linejoin": "round", "aria-hidden": "true" } as const;

function CheckGlyph() {
  return (
    <svg class="ws-glyph" {...GLYPH}>
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </svg>
  );
}

function EditGlyph() {
  return (
    <svg class="ws-glyph" {...GLYPH}>
      <path d="M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4" />
    </svg>
  );
}

function DeleteGlyph() {
  return (
    <svg class="ws-glyph" {...GLYPH}>
      <path d="M4 7h16M9.5 7V4.5h5V7M6.5 7l1 13h9l1-13M10 11v5.5M14 11v5.5" />
    </svg>
  );
}

function PlusGlyph() {
  return (
    <svg class="ws-glyph" {...GLYPH}>
      <path d="M12 5v14M5 12h14" />
    </svg>
  );
}

function WorkspaceRow({ workspace, active }: { workspace: Workspace; active: boolean }) {
  const { id, name } = workspace;
  return (
    <div class={`ws-row${active ? " active" : ""}`}>
      <button
        type="button"
        class="ws-row-main"
        role="menuitemradio"
        aria-checked={active}
        data-testid={`workspace-row-${id}`}
        title={active ? name : `Switch to ${name}`}
        onClick={() => {
          close();
          switchWorkspace(id);
        }}
      >
        <span class="ws-row-icon">
          <ProfileIcon icon={workspace.icon} />
        </span>
        <span class="ws-row-name">{name}</span>
        <span class="ws-row-check" data-testid={active ? "workspace-active-check" : undefined}>
          {active ? <CheckGlyph /> : null}
        </span>
      </button>
      <button type="button" class="ws-row-action" data-testid={`workspace-edit-${id}`} title={`Edit ${name}`} aria-label={`Edit ${name}`} onClick={() => openDialog({ mode: "edit", id })}>
        <EditGlyph />
      </button>
      <button
        type="button"
        class="ws-row-action delete"
        data-testid={`workspace-delete-${id}`}
        title={`Delete ${name}`}
        aria-label={`Delete ${name}`}
        onClick={() => {
          close();
          void removeWorkspace(id);
        }}
      >
        <DeleteGlyph />
      </button>
    </div>
  );
}

/** The profile button for the header's command zone, with its menu and dialog. */
export function WorkspaceButton() {
  const open = workspaceMenuOpen.value;
  const dialog = profileDialog.value;
  const l = library.value;
  const root = useRef<HTMLDivElement>(null);
  const zoom = useTextZoom();
  useDismiss(open, root, close, true);

  const head = workspaceMenuHeader(l.workspaces, l.activeWorkspaceId);
  const active = l.workspaces.find((w) => w.id === l.activeWorkspaceId) ?? l.workspaces[0];
  const label = `${head.title}: ${head.activeName}`;
  // The dialog belongs to the whole canvas, not to the header it is opened from: it takes the
  // canvas's scale and text floor but none of the header's styles.
  const host = root.current?.closest(".design-canvas") ?? null;
  return (
    <div class="workspaces" ref={root}>
      <button
        type="button"
        class={`ws-button${open ? " open" : ""}`}
        data-testid="workspace-button"
        title={label}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => (workspaceMenuOpen.value = !open)}
      >
        <ProfileIcon icon={active?.icon ?? ""} />
      </button>
      {open ? (
        <div class="ws-menu" role="menu" aria-label={head.title} data-testid="workspace-menu" style={{ "--zoom": String(zoom) }}>
          <div class="ws-menu-head">
            <span class="ws-menu-title">{head.title}</span>
            <span class="ws-menu-count" data-testid="workspace-count">
              {head.count}
            </span>
          </div>
          <p class="ws-menu-active" data-testid="workspace-active-name">
            {head.activeName}
          </p>
          <div class="ws-rows" role="group" aria-label="Profiles">
            {l.workspaces.map((w) => (
              <WorkspaceRow key={w.id} workspace={w} active={w.id === active?.id} />
            ))}
          </div>
          <button type="button" class="ws-new" role="menuitem" data-testid="workspace-new" onClick={() => openDialog({ mode: "create" })}>
            <PlusGlyph />
            New Workspace
          </button>
        </div>
      ) : null}
      {dialog && host ? createPortal(<ProfileDialog key={dialog.mode === "edit" ? dialog.id : "create"} target={dialog} onClose={() => (profileDialog.value = null)} />, host) : null}
    </div>
  );
}
