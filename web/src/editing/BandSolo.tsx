// The band solo split button: the left half solos the band (one band at a time), the right half
// picks how the solo sounds, page-wide.

import { Menu } from "../controls/Menu";
import { setPageSetting } from "../bridge/sync";
import type { BandSoloMode } from "../store/state";
import type { Band } from "../store/bands";
import { applyChoice } from "./bandEdit";

export const SOLO_MODES = [
  { value: "isolate", label: "Isolate", caption: "Hear only this routed frequency area" },
  { value: "context", label: "Context", caption: "Keep the full mix while inspecting" },
] as const;

export function BandSolo({ band, mode, testId = "inline-solo" }: { band: Band; mode: BandSoloMode; testId?: string }) {
  const active = band.solo;
  return (
    <div class={`solo-split ${active ? "on" : ""}`}>
      <button
        type="button"
        class="solo-toggle"
        data-testid={testId}
        aria-pressed={active}
        title={active ? "Stop soloing this band" : `Solo this band (${mode === "context" ? "Context" : "Isolate"})`}
        onClick={() => applyChoice(band.id, { solo: !active })}
      >
        {active ? (mode === "context" ? "CTX" : "ISO") : "SOLO"}
      </button>
      <Menu
        testId={`${testId}-mode`}
        class="solo-mode"
        title="Band solo mode"
        items={SOLO_MODES}
        value={mode}
        align="end"
        caretOnly
        onSelect={(value) => setPageSetting("bandSoloMode", value as BandSoloMode)}
      />
    </div>
  );
}
