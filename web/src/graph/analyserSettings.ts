// What an analyser view takes from the page's store: the response mode, which ghost to show
// and whether it follows the bridge at all.

import { currentCard, isCurrentPeer, liveBands, type PageState } from "../store/state";
import type { AnalyserSettings, RoutedGhost } from "./analyserLoop";

export function analyserSettings(s: PageState): AnalyserSettings {
  const card = currentCard(s);
  const selected = card ? liveBands(card.bands).find((b) => b.id === s.selectedBandId) : undefined;
  const routing = selected?.routing;
  return {
    mode: s.settings.analyzerResponseMode,
    routedGhost: routing && routing !== "Stereo" ? (routing as RoutedGhost) : null,
    // A peer that cannot send its spectrum would otherwise show this instance's under its name.
    followsBridge: !(isCurrentPeer(s) && card?.supportsSelectedAnalyzer === false),
  };
}

export function sameAnalyserSettings(a: AnalyserSettings, b: AnalyserSettings): boolean {
  return a.mode === b.mode && a.routedGhost === b.routedGhost && a.followsBridge === b.followsBridge;
}
