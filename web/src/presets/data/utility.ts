// Utility presets: band limits for effects and checks, fixed guards at the ends of the range,
// and a few cleanup tools.

import { autoDyn, dyn, hiCut, highShelf, lowCut, lowShelf, on, peak, type RawPresetList } from "../rawBand";

export const UTILITY: RawPresetList = {
  "Phone Filter": [
    lowCut(1, 300, "48 dB/oct"),
    hiCut(2, 3400, "48 dB/oct"),
  ],
  "Telephone": [
    lowCut(1, 300, "96 dB/oct"),
    hiCut(2, 3000, "96 dB/oct"),
    peak(3, 1000, 6, 0.5),
  ],
  "Old Radio": [
    lowCut(1, 200, "24 dB/oct"),
    hiCut(2, 5000, "24 dB/oct"),
    peak(3, 1200, 3, 0.8),
  ],
  "AM Radio": [
    lowCut(1, 150, "48 dB/oct"),
    hiCut(2, 4500, "48 dB/oct"),
    peak(3, 2000, 2, 1),
  ],
  "Sub Sonic Filter": [
    lowCut(1, 25, "48 dB/oct"),
  ],
  "Sub Destroyer": [
    lowCut(1, 60, "96 dB/oct"),
    lowShelf(2, 120, -3, 0.707),
  ],
  "Boxiness Remover": [
    peak(1, 350, -3.5, 1.6),
    peak(2, 600, -2, 2),
  ],
  "Harshness Notch": [
    peak(1, 3500, -4, 6),
  ],
  "Air Shelf (Sparkle)": [
    highShelf(1, 12000, 3, 0.707),
  ],
  "Low End Checker": [
    hiCut(1, 150, "48 dB/oct"),
  ],
  "High End Checker": [
    lowCut(1, 5000, "48 dB/oct"),
  ],
  "Brickwall Low Guard": [
    lowCut(1, 30, "Wall"),
  ],
  "Brickwall High Guard": [
    hiCut(1, 18000, "Wall"),
  ],
};

export const UTILITY_ADDED: RawPresetList = {
  "Mix Translation Bandpass": [
    lowCut(1, 150, "24 dB/oct"),
    hiCut(2, 8000, "24 dB/oct"),
  ],
  "Mid Only Cleanup": [
    lowCut(1, 100, "24 dB/oct", on("Mid")),
    peak(2, 350, -2, 1.2, on("Mid")),
  ],
  "Side Air Check": [
    lowCut(1, 200, "24 dB/oct", on("Side")),
    highShelf(2, 10000, 3, 0.707, on("Side")),
  ],
  "Dynamic Low-End De-Rumble": [
    lowCut(1, 25, "24 dB/oct"),
    peak(2, 45, 0, 1, autoDyn(-22, -5, 15, 200)),
    lowShelf(3, 80, 0, 0.707, autoDyn(-24, -3, 20, 180)),
  ],
  "Mid-Range Harshness Auto-Notch (Dynamic)": [
    peak(1, 2500, 0, 4, autoDyn(-24, -3, 3, 80)),
    peak(2, 4000, 0, 5, autoDyn(-26, -4, 2, 60)),
  ],
  "Master Bus Dynamic Air (Dynamic)": [
    highShelf(1, 10000, 0, 0.707, dyn(-30, 2, 10, 150)),
    peak(2, 15000, 0, 1, dyn(-32, 1.5, 8, 120)),
  ],
};
