// The page's one toast line: short notices such as the band limit, shown for their time.

import { toast } from "../editing/ui";
import "./toast.css";

export function Toast() {
  const t = toast.value;
  if (!t) return null;
  return (
    <div class={`toast ${t.tone}`} data-testid="toast" role="status" aria-live="polite">
      {t.text}
    </div>
  );
}
