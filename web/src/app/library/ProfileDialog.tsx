// Creating a profile or changing one: its name and its icon, a built-in one or a picture the
// user uploads. What the profile does once saved is the workspace actions' business.

import { useRef, useState } from "preact/hooks";
import { Dialog } from "../../controls/Dialog";
import { useTextZoom } from "../../controls/OverlayPanel";
import { library } from "../../store/library";
import { changeWorkspace, createAndEnterWorkspace } from "../../actions/workspaceActions";
import { DEFAULT_ICON, WORKSPACE_ICONS, checkProfileImage, isImageIcon } from "../../workspaces/workspaces";
import { ProfileIcon } from "./profileIcons";
import "./workspaces.css";

/** Which profile the dialog works on: a new one, or the one with this id. */
export type ProfileDialogTarget = { mode: "create" } | { mode: "edit"; id: string };

export const NOT_AN_IMAGE = "Choose an image file";

function UploadIcon() {
  return (
    <svg class="profile-icon" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d="M12 15V4M7.5 8.5 12 4l4.5 4.5M4 14v4.5A1.5 1.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5V14" />
    </svg>
  );
}

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

export interface ProfileDialogProps {
  target: ProfileDialogTarget;
  onClose: () => void;
}

export function ProfileDialog({ target, onClose }: ProfileDialogProps) {
  const editing = target.mode === "edit" ? library.peek().workspaces.find((w) => w.id === target.id) : undefined;
  const [name, setName] = useState(editing?.name ?? "");
  const [icon, setIcon] = useState(editing?.icon ?? DEFAULT_ICON);
  const [error, setError] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  // A file still being read when the user picks another must not win over it.
  const pick = useRef(0);
  const zoom = useTextZoom();

  const chooseIcon = (id: string) => {
    pick.current++;
    setIcon(id);
    setError(null);
  };

  const onFile = async (e: Event) => {
    const input = e.currentTarget as HTMLInputElement;
    const file = input.files?.[0];
    // Cleared so that choosing the same file again is still a change.
    input.value = "";
    if (!file) return;
    const ticket = ++pick.current;
    const refusal = checkProfileImage(file.size);
    if (refusal) {
      setError(refusal);
      return;
    }
    let url = "";
    try {
      url = await readDataUrl(file);
    } catch {
      url = "";
    }
    if (ticket !== pick.current) return;
    if (!isImageIcon(url)) {
      setError(NOT_AN_IMAGE);
      return;
    }
    setIcon(url);
    setError(null);
  };

  const submit = () => {
    const draft = { name, icon };
    if (target.mode === "create") createAndEnterWorkspace(draft);
    else changeWorkspace(target.id, draft);
    onClose();
  };

  const uploaded = isImageIcon(icon);
  return (
    <div class="profile-dialog-scope" style={{ "--zoom": String(zoom) }}>
      <Dialog
        title={target.mode === "create" ? "Create New Profile" : "Edit Profile"}
        testid="profile-dialog"
        submitLabel={target.mode === "create" ? "Create" : "Save Changes"}
        submitDisabled={name.trim() === ""}
        onSubmit={submit}
        onCancel={onClose}
        wide
      >
        <label class="field">
          Profile Name
          <input type="text" data-testid="profile-name" value={name} placeholder="e.g. DJ Mastering" onInput={(e) => setName(e.currentTarget.value)} />
        </label>
        <div class="profile-icons-field" role="group" aria-labelledby="profile-icons-label">
          <span class="profile-icons-label" id="profile-icons-label">
            Choose Icon
          </span>
          <div class="profile-icon-grid">
            {WORKSPACE_ICONS.map((choice) => (
              <button
                type="button"
                key={choice.id}
                class={`profile-icon-choice${icon === choice.id ? " selected" : ""}`}
                data-testid={`profile-icon-${choice.id}`}
                title={choice.label}
                aria-label={choice.label}
                aria-pressed={icon === choice.id}
                onClick={() => chooseIcon(choice.id)}
              >
                <ProfileIcon icon={choice.id} />
              </button>
            ))}
            <button
              type="button"
              class={`profile-icon-choice upload${uploaded ? " selected" : ""}`}
              data-testid="profile-icon-upload"
              title={uploaded ? "Uploaded image: choose another" : "Upload an image (1 MB at most)"}
              aria-label={uploaded ? "Uploaded image" : "Upload image"}
              aria-pressed={uploaded}
              onClick={() => fileInput.current?.click()}
            >
              {uploaded ? <ProfileIcon icon={icon} /> : <UploadIcon />}
            </button>
          </div>
        </div>
        {error ? (
          <p class="dialog-warning" role="alert" data-testid="profile-image-error">
            {error}
          </p>
        ) : null}
      </Dialog>
      {/* Outside the form: hidden, it must not be a stop of the dialog's Tab cycle. */}
      <input ref={fileInput} type="file" accept="image/*" hidden data-testid="profile-image-input" onChange={onFile} />
    </div>
  );
}
