// Instrument presets: each source keeps the range it owns in a mix and gives up the rest, so
// basses keep weight without mud, keys and guitars keep body without box, leads keep bite.

import { dyn, hiCut, highShelf, lowCut, on, peak, type RawPresetList } from "../rawBand";

export const INSTRUMENTS: RawPresetList = {
  "Acoustic Guitar Polish": [
    lowCut(1, 80, "24 dB/oct"),
    peak(2, 200, -2, 1.2),
    peak(3, 3000, 1.5, 1),
    highShelf(4, 10000, 2, 0.707),
  ],
  "Electric Bass Definition": [
    lowCut(1, 35, "24 dB/oct"),
    peak(2, 80, 2, 1),
    peak(3, 250, -2, 1.4),
    peak(4, 800, 2, 1.2),
  ],
  "Kick Drum Punch": [
    lowCut(1, 30, "24 dB/oct"),
    peak(2, 60, 3, 1.2),
    peak(3, 300, -3, 1.5),
    peak(4, 3500, 3, 1.6),
  ],
  "Snare Drum Snap": [
    lowCut(1, 80, "24 dB/oct"),
    peak(2, 200, 2, 1.2),
    peak(3, 800, -1.5, 1.8),
    peak(4, 5000, 3, 1.4),
  ],
  "Piano Clarity": [
    lowCut(1, 40, "24 dB/oct"),
    peak(2, 300, -2, 1),
    peak(3, 2500, 1.5, 1),
    highShelf(4, 9000, 1.5, 0.707),
  ],
  "Dark Trap Melodies": [
    lowCut(1, 150, "24 dB/oct"),
    peak(2, 600, 1, 1),
    highShelf(3, 6000, -3, 0.707),
    hiCut(4, 9000, "24 dB/oct"),
  ],
  "Piano Presence": [
    lowCut(1, 50, "24 dB/oct"),
    peak(2, 250, -1.5, 1.2),
    peak(3, 3500, 2.5, 1),
  ],
  "Lush R&B Pad": [
    lowCut(1, 150, "24 dB/oct"),
    peak(2, 500, -1.5, 0.8),
    highShelf(3, 10000, 2, 0.707),
    hiCut(4, 16000, "12 dB/oct"),
  ],
  "Synth Bass Tightener": [
    lowCut(1, 30, "48 dB/oct"),
    peak(2, 60, 1.5, 1.2),
    peak(3, 200, -3, 1.6),
    hiCut(4, 3000, "24 dB/oct"),
  ],
  "Electric Guitar Lead": [
    lowCut(1, 100, "24 dB/oct"),
    peak(2, 400, -2, 1.2),
    peak(3, 1500, 2, 1),
    hiCut(4, 11000, "24 dB/oct"),
  ],
  "Acoustic Guitar Shine": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 250, -2, 1.3),
    highShelf(3, 8000, 3, 0.707),
  ],
  "Vintage Rhodes": [
    lowCut(1, 50, "12 dB/oct"),
    peak(2, 200, 1.5, 0.8),
    peak(3, 1200, -1, 1.2),
    hiCut(4, 9000, "12 dB/oct"),
  ],
  "808 Glide Clear": [
    lowCut(1, 30, "24 dB/oct"),
    peak(2, 55, 2, 1.2),
    peak(3, 350, -2.5, 1.4),
    hiCut(4, 4000, "24 dB/oct"),
  ],
  "Strings Drama": [
    lowCut(1, 60, "24 dB/oct"),
    peak(2, 1000, 1, 0.8),
    highShelf(3, 8000, 2.5, 0.707),
  ],
  "Brass Aggression": [
    lowCut(1, 80, "24 dB/oct"),
    peak(2, 300, -1.5, 1.2),
    peak(3, 1500, 2.5, 1.2),
    peak(4, 4000, 2, 1.4),
  ],
  "Acoustic Guitar Warmth": [
    lowCut(1, 70, "24 dB/oct"),
    peak(2, 150, 2, 0.9),
    peak(3, 2500, -1.5, 1.2),
  ],
  "808 Sub Boom": [
    lowCut(1, 25, "24 dB/oct"),
    peak(2, 45, 4, 1.3),
    peak(3, 300, -2, 1.4),
  ],
  "Snare Crack Enhancer": [
    lowCut(1, 100, "24 dB/oct"),
    peak(2, 1200, -1.5, 1.6),
    peak(3, 4000, 3.5, 1.5),
    highShelf(4, 10000, 1.5, 0.707),
  ],
  "Filtered Trap Keys": [
    lowCut(1, 250, "24 dB/oct"),
    peak(2, 1000, 1, 1),
    hiCut(3, 7000, "24 dB/oct"),
  ],
  "Melodic Guitar Polish": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 300, -1.5, 1.2),
    peak(3, 2800, 1.5, 1),
    highShelf(4, 11000, 2, 0.707),
  ],
  "Smooth R&B Rhodes": [
    lowCut(1, 60, "12 dB/oct"),
    peak(2, 250, 1, 0.9),
    peak(3, 2500, -1.5, 1.4),
    hiCut(4, 10000, "12 dB/oct"),
  ],
  "Pluck & Synth Lead Polish": [
    lowCut(1, 150, "24 dB/oct"),
    peak(2, 500, -2, 1.2),
    peak(3, 3000, 2, 1.2),
    highShelf(4, 10000, 2, 0.707),
  ],
  "808 Cleanup Tight": [
    lowCut(1, 30, "48 dB/oct"),
    peak(2, 150, -2.5, 1.6),
    peak(3, 400, -2, 1.8),
    hiCut(4, 5000, "24 dB/oct"),
  ],
  "Kick Click And Weight": [
    lowCut(1, 30, "24 dB/oct"),
    peak(2, 55, 3, 1.2),
    peak(3, 250, -2.5, 1.6),
    peak(4, 4000, 3, 1.8),
  ],
  "Keys Wide Clean": [
    lowCut(1, 80, "24 dB/oct"),
    lowCut(2, 200, "12 dB/oct", on("Side")),
    peak(3, 350, -1.5, 1.2),
    highShelf(4, 9000, 1.5, 0.707),
  ],
};

export const INSTRUMENTS_ADDED: RawPresetList = {
  "Acoustic Guitar Shine (Regular)": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 200, -1.5, 1.2),
    peak(3, 5000, 1.5, 1),
    highShelf(4, 10000, 2.5, 0.707),
  ],
  "Acoustic Guitar Woody Tame (Dynamic)": [
    lowCut(1, 80, "24 dB/oct"),
    peak(2, 220, 0, 1.4, dyn(-22, -4, 8, 110)),
    peak(3, 450, 0, 1.6, dyn(-24, -3, 6, 100)),
    highShelf(4, 10000, 1.5, 0.707),
  ],
  "Grand Piano Clarity (Regular)": [
    lowCut(1, 35, "24 dB/oct"),
    peak(2, 300, -2, 1.1),
    peak(3, 2500, 1.5, 1),
    highShelf(4, 10000, 2, 0.707),
  ],
  "Piano Dynamic Resonance Trap (Dynamic)": [
    lowCut(1, 40, "24 dB/oct"),
    peak(2, 350, 0, 2.5, dyn(-24, -3, 8, 120)),
    peak(3, 1800, 0, 3, dyn(-26, -3, 5, 100)),
  ],
  "Synth Brass Bite (Dynamic)": [
    lowCut(1, 100, "24 dB/oct"),
    peak(2, 1500, 1, 1.2),
    peak(3, 3500, 0, 1.8, dyn(-22, -4, 3, 80)),
  ],
  "Electric Guitar Fizz Killer (Dynamic)": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 5500, 0, 2.5, dyn(-24, -4, 2, 60)),
    peak(3, 8000, 0, 2, dyn(-26, -5, 1, 50)),
    hiCut(4, 12000, "24 dB/oct"),
  ],
  "RnB Piano Warmth (Regular)": [
    lowCut(1, 50, "24 dB/oct"),
    peak(2, 200, 1.5, 0.8),
    peak(3, 3000, -1, 1.2),
    hiCut(4, 14000, "12 dB/oct"),
  ],
  "Nylon Guitar Sweetener (Regular)": [
    lowCut(1, 80, "24 dB/oct"),
    peak(2, 250, -1.5, 1.2),
    peak(3, 2000, 1, 1),
    highShelf(4, 9000, 2, 0.707),
  ],
  "Synth Lead Edge Guard (Dynamic)": [
    lowCut(1, 120, "24 dB/oct"),
    peak(2, 3000, 0, 2, dyn(-22, -3, 3, 80)),
    peak(3, 6000, 0, 2.5, dyn(-24, -4, 2, 60)),
  ],
  "Pad Width & Air (M/S)": [
    lowCut(1, 120, "24 dB/oct"),
    lowCut(2, 300, "12 dB/oct", on("Side")),
    peak(3, 400, -1.5, 1, on("Mid")),
    highShelf(4, 9000, 2.5, 0.707, on("Side")),
  ],
  "Bass Guitar Note Leveler (Dynamic)": [
    lowCut(1, 35, "24 dB/oct"),
    peak(2, 80, 0, 1.2, dyn(-20, -3, 15, 150)),
    peak(3, 160, 0, 1.4, dyn(-22, -3, 12, 130)),
    peak(4, 800, 1.5, 1.2),
  ],
  "String Bus Silk": [
    lowCut(1, 50, "24 dB/oct"),
    peak(2, 3000, -1, 1.5),
    highShelf(3, 11000, 2, 0.707),
  ],
};
