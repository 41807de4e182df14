// The open confirmation, if any.

import { pendingConfirmation } from "./confirm";
import { Dialog } from "./Dialog";

export function ConfirmDialog() {
  const c = pendingConfirmation.value;
  if (!c) return null;
  return <Dialog key={c.title + c.message} title={c.title} text={c.message} testid="confirm-dialog" submitLabel={c.confirmLabel} danger onSubmit={() => c.answer(true)} onCancel={() => c.answer(false)} />;
}
