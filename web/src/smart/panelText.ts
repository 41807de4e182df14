// The words and colours of the Smart panel that depend on the run and the options: the state
// word, the status dot, the description shown for a profile on this source, the footer line.

import { INTENSITY_NAME, PLACEMENT_NAME, instanceSourceLabel, needsLabel, type Profile, type SourceKind } from "./profiles";
import { MESSAGES, type Phase } from "./runRules";
import type { SmartOptions } from "./smartRun";

export const STATE_WORD: Record<Phase, string> = { idle: "IDLE", listening: "LISTEN", applying: "SHAPE", complete: "READY", error: "CHECK" };

export const DOT_ERROR = "#F87171";
export const DOT_COMPLETE = "#39F3BC";
export const DOT_OTHER = "#00C8E8";

export const dotColour = (phase: Phase): string => (phase === "error" ? DOT_ERROR : phase === "complete" ? DOT_COMPLETE : DOT_OTHER);

export function profileDescription(profile: Profile, kind: SourceKind): string {
  if (profile.id === "producer-afrobeat") return "Conservative Afrobeat target, anchored to the full contemporary pool.";
  if (profile.strategy === "stem-space") return "Cut-only room shaping for a clearly labeled Vornel source.";
  if (profile.strategy === "vocal" && kind !== "vocal" && kind !== "unknown") return `Designed for vocals; the selected source is ${instanceSourceLabel(kind)}.`;
  return profile.description;
}

/** What the status area shows between runs. */
export function idleStatus(profile: Profile, kind: SourceKind): { title: string; detail: string } {
  if (needsLabel(profile, kind)) return { title: profile.shortLabel, detail: MESSAGES.needsLabel.detail };
  return { title: profile.shortLabel, detail: profile.description };
}

export function footerText(profile: Profile, options: SmartOptions): string {
  if (profile.strategy === "stem-space") return "Source context is automatic";
  return `${PLACEMENT_NAME[options.placement]} / ${INTENSITY_NAME[options.intensity]}`;
}

export const advancedSummary = (options: SmartOptions): string => `${INTENSITY_NAME[options.intensity]} / ${options.dynamicDecisions ? "Dynamic" : "Static"}`;

/** Two digits: the profile's place among its audience's four. */
export const positionText = (index: number): string => `${String(index + 1).padStart(2, "0")} / 04`;

/** Arrow keys, Home and End move between the three roles; answers the index to move to or null. */
export function roleKeyTarget(key: string, index: number, count: number): number | null {
  switch (key) {
    case "ArrowRight":
    case "ArrowDown":
      return (index + 1) % count;
    case "ArrowLeft":
    case "ArrowUp":
      return (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

/** A suggestion's gain as the results list shows it. */
export const signedDb = (db: number): string => `${db > 0 ? "+" : db < 0 ? "\u2212" : ""}${Math.abs(db).toFixed(1)} dB`;

export function frequencyText(hz: number): string {
  return hz >= 1000 ? `${(hz / 1000).toFixed(hz >= 10000 ? 1 : 2).replace(/\.?0+$/, "")} kHz` : `${Math.round(hz)} Hz`;
}
