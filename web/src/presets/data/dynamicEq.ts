// Dynamic EQ presets: bands that sit at 0 dB and move only when their range crosses the
// threshold. A negative range ducks (de-essing, mud, resonances), a positive one expands.
// The sidechain presets duck on the band's own signal: no other instance is assumed present.

import { autoDyn, dyn, flatDyn, highShelf, lowCut, on, peak, type RawPresetList } from "../rawBand";

export const DYNAMIC_EQ: RawPresetList = {
  "Dynamic De-Esser": [
    peak(1, 6500, 0, 3, flatDyn(-26, -8, 1, 50)),
    peak(2, 8500, 0, 2.5, flatDyn(-28, -5, 1, 40)),
  ],
  "AI Vocal De-Harsh": [
    peak(1, 3000, 0, 2, flatDyn(-24, -4, 3, 80)),
    peak(2, 5000, 0, 2.5, flatDyn(-26, -4, 2, 60)),
    highShelf(3, 10000, 0, 0.707, flatDyn(-30, -3, 2, 80)),
  ],
  "Dynamic Low-End Control": [
    lowCut(1, 25, "24 dB/oct"),
    peak(2, 60, 0, 1, flatDyn(-18, -4, 15, 150)),
    peak(3, 150, 0, 1.2, flatDyn(-20, -3, 10, 120)),
  ],
  "Vocal Air Expander (Shelf)": [
    highShelf(1, 9000, 0, 0.707, flatDyn(-32, 4, 10, 150)),
  ],
  "Kick/808 Sidechain Space": [
    peak(1, 55, 0, 1.2, flatDyn(-20, -5, 2, 120)),
    peak(2, 100, 0, 1.4, flatDyn(-22, -3, 3, 100)),
  ],
  "Vocal Presence Expander": [
    peak(1, 3000, 0, 1, flatDyn(-30, 3, 5, 100)),
    peak(2, 5000, 0, 1.2, flatDyn(-32, 2, 3, 80)),
  ],
  "Snare Snap Expander": [
    lowCut(1, 80, "24 dB/oct"),
    peak(2, 200, 0, 1.2, flatDyn(-22, 2, 5, 80)),
    peak(3, 5000, 0, 1.5, flatDyn(-24, 4, 1, 50)),
  ],
  "Dynamic Mud Tamer": [
    peak(1, 250, 0, 1.2, flatDyn(-20, -4, 8, 120)),
    peak(2, 450, 0, 1.5, flatDyn(-22, -3, 6, 100)),
  ],
  "Bass Punch Expander": [
    lowCut(1, 30, "24 dB/oct"),
    peak(2, 80, 0, 1.2, flatDyn(-24, 3, 10, 100)),
    peak(3, 700, 0, 1.4, flatDyn(-26, 2, 3, 60)),
  ],
  "Plosive Compressor": [
    lowCut(1, 60, "24 dB/oct"),
    peak(2, 120, 0, 1.5, flatDyn(-15, -10, 1, 80)),
  ],
  "Dynamic Bass Tamer": [
    peak(1, 60, 0, 1.2, flatDyn(-20, -5, 15, 150)),
    peak(2, 120, 0, 1.3, flatDyn(-20, -4, 12, 130)),
  ],
  "Dynamic Mid-Range Clarity": [
    peak(1, 500, 0, 1.2, flatDyn(-22, -3, 8, 110)),
    peak(2, 1200, 0, 1.5, flatDyn(-24, -2.5, 6, 100)),
    peak(3, 2500, 0, 1.2, flatDyn(-28, 2, 5, 90)),
  ],
  "Dynamic Vocal Air Expander": [
    highShelf(1, 10000, 0, 0.707, flatDyn(-32, 3, 10, 150)),
    peak(2, 14000, 0, 1, flatDyn(-34, 2, 8, 120)),
  ],
  "Sidechain 808 Pocket": [
    lowCut(1, 25, "24 dB/oct"),
    peak(2, 50, 0, 1.1, flatDyn(-22, -6, 2, 140)),
    peak(3, 90, 0, 1.3, flatDyn(-24, -4, 3, 110)),
  ],
};

export const DYNAMIC_EQ_ADDED: RawPresetList = {
  "Vocal Harshness Auto-Tuck": [
    peak(1, 3200, 0, 2, autoDyn(-24, -3, 4, 90)),
    peak(2, 5500, 0, 2.4, autoDyn(-26, -3, 2, 70)),
  ],
  "Drum Bus Dynamic Smooth": [
    peak(1, 100, 0, 1, dyn(-18, -2, 10, 120)),
    peak(2, 3500, 0, 1.4, dyn(-22, -2.5, 3, 80)),
    peak(3, 8000, 0, 1.6, dyn(-24, -2, 2, 60)),
  ],
  "Smart Vocal Balance": [
    peak(1, 260, 0, 1.7, autoDyn(-23, -2.5, 14, 125)),
    peak(2, 3200, 0, 1.8, autoDyn(-24, -3, 5, 80)),
    peak(3, 7200, 0, 2.4, autoDyn(-26, -3.5, 2, 60)),
  ],
  "Piano Resonance Leveler": [
    peak(1, 300, 0, 2, dyn(-24, -3, 8, 120)),
    peak(2, 1600, 0, 2.5, dyn(-26, -3, 5, 100)),
    peak(3, 3200, 0, 3, dyn(-28, -2.5, 3, 90)),
  ],
  "Guitar Fizz Guard": [
    peak(1, 6000, 0, 2.2, dyn(-24, -4, 2, 60)),
    peak(2, 9000, 0, 2, dyn(-26, -3, 1, 50)),
  ],
  "Side Cymbal Guard (M/S)": [
    peak(1, 5200, 0, 2.2, on("Side"), autoDyn(-24, -3, 2, 75)),
    highShelf(2, 10500, 0, 0.707, on("Side"), autoDyn(-25, -2.4, 3, 95)),
  ],
  "Mid Vocal Pocket (M/S)": [
    peak(1, 1000, 0, 1.2, on("Mid"), dyn(-22, -2, 8, 120)),
    peak(2, 3000, 0, 1.4, on("Mid"), dyn(-24, -2.5, 5, 100)),
  ],
  "Master Resonance Safety (Smart)": [
    peak(1, 200, 0, 2, autoDyn(-22, -2, 10, 150)),
    peak(2, 800, 0, 2.5, autoDyn(-24, -2, 8, 120)),
    peak(3, 2500, 0, 3, autoDyn(-26, -2, 4, 90)),
    peak(4, 6000, 0, 3, autoDyn(-28, -2, 2, 70)),
  ],
};
