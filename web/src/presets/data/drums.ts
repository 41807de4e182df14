// Drum presets: kicks and 808s keep their fundamental and lose the box above it; snares, claps
// and hats get their crack while harsh or ringing parts are held down only when they flare.

import { dyn, flatDyn, hiCut, highShelf, lowCut, peak, type RawPresetList } from "../rawBand";

export const DRUMS: RawPresetList = {
  "Modern 808 Sub Bump": [
    lowCut(1, 25, "24 dB/oct"),
    peak(2, 45, 4.5, 1.5, flatDyn(-15, 2.5, 20, 150)),
    peak(3, 150, -3, 2),
    hiCut(4, 3000, "12 dB/oct"),
  ],
  "Trap 808 Distortion Control": [
    lowCut(1, 28, "24 dB/oct"),
    peak(2, 55, 2, 1.2),
    peak(3, 900, -3, 1.5, flatDyn(-20, -4, 10, 120)),
    hiCut(4, 6000, "12 dB/oct"),
  ],
  "Hip-Hop Kick Punch": [
    lowCut(1, 30, "24 dB/oct"),
    peak(2, 60, 3.5, 1.4),
    peak(3, 350, -3, 1.6),
    peak(4, 4000, 2.5, 1.8),
  ],
  "RnB Smooth Kick": [
    lowCut(1, 30, "12 dB/oct"),
    peak(2, 70, 2.5, 1),
    peak(3, 400, -2.5, 1.4),
    hiCut(4, 8000, "12 dB/oct"),
  ],
  "Snare Drum Crack (Dynamic)": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 220, 1.5, 1.4),
    peak(3, 900, -2, 2, dyn(-18, -3, 5, 90)),
    peak(4, 4500, 3, 1.6, dyn(-22, 3.5, 1, 60)),
  ],
  "Trap Clap Crispness": [
    lowCut(1, 180, "24 dB/oct"),
    peak(2, 5000, 3, 1.2),
    highShelf(3, 10000, 2, 0.707),
  ],
  "Hi-Hat Sizzle & De-Harsh": [
    lowCut(1, 400, "24 dB/oct"),
    peak(2, 3500, -2.5, 2, flatDyn(-22, -4, 2, 60)),
    highShelf(3, 11000, 2.5, 0.707),
  ],
  "Live Drum Room Tame": [
    lowCut(1, 40, "24 dB/oct"),
    peak(2, 250, -3, 1.2),
    peak(3, 600, -2, 1.5, flatDyn(-20, -3, 10, 150)),
    peak(4, 3200, -1.5, 2),
  ],
  "Drum Bus Glue (Dynamic)": [
    peak(1, 80, -1.5, 1, dyn(-18, -2, 15, 150)),
    peak(2, 400, -1, 1, dyn(-20, -1.5, 10, 120)),
    peak(3, 5000, -1.5, 1.4, dyn(-22, -2, 3, 80)),
    highShelf(4, 12000, 1, 0.707),
  ],
  "Overheads Air & Clarity": [
    lowCut(1, 150, "24 dB/oct"),
    peak(2, 400, -2, 1.2),
    highShelf(3, 10000, 3, 0.707),
  ],
};

export const DRUMS_ADDED: RawPresetList = {
  "Melodic R&B 808 Sub": [
    lowCut(1, 25, "24 dB/oct"),
    peak(2, 50, 3, 1.2),
    peak(3, 200, -2, 1.5),
    hiCut(4, 2500, "24 dB/oct"),
  ],
  "Hard-Hitting Trap 808": [
    lowCut(1, 28, "48 dB/oct"),
    peak(2, 55, 4, 1.4),
    peak(3, 250, -2.5, 1.8),
    peak(4, 1000, 2, 1.6),
  ],
  "Modern R&B Snare Warmth": [
    lowCut(1, 100, "24 dB/oct"),
    peak(2, 200, 2.5, 1.2),
    peak(3, 1500, -1.5, 1.6),
  ],
  "Clap Snap & Presence": [
    lowCut(1, 200, "24 dB/oct"),
    peak(2, 800, -2, 1.6),
    peak(3, 2500, 2.5, 1.4),
    highShelf(4, 9000, 2, 0.707),
  ],
  "Crisp Modern Hats": [
    lowCut(1, 500, "24 dB/oct"),
    peak(2, 6000, -1.5, 2.5, dyn(-24, -3, 2, 50)),
    highShelf(3, 12000, 3, 0.707),
  ],
};
