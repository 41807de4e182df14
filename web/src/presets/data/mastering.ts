// Mastering presets: broad, gentle moves on the whole mix. The stereo ones keep the low end in
// the middle and open the sides only above it.

import { dyn, hiCut, highShelf, lowCut, lowShelf, on, peak, type RawPresetList } from "../rawBand";

export const MASTERING: RawPresetList = {
  "Modern Rap Master": [
    lowCut(1, 25, "24 dB/oct"),
    peak(2, 55, 1.5, 1),
    peak(3, 3000, 1, 0.8),
    highShelf(4, 12000, 1.5, 0.707),
  ],
  "R&B Master Sparkle": [
    lowCut(1, 22, "24 dB/oct"),
    peak(2, 250, -0.8, 0.9),
    peak(3, 4000, 0.8, 0.7),
    highShelf(4, 12000, 2, 0.707),
  ],
  "Trap Hi-End Boost": [
    lowCut(1, 25, "24 dB/oct"),
    peak(2, 6000, 1, 0.8),
    highShelf(3, 11000, 2.5, 0.707),
  ],
  "Lofi Master Warmth": [
    lowCut(1, 40, "12 dB/oct"),
    peak(2, 200, 1.5, 0.7),
    highShelf(3, 6000, -2.5, 0.707),
    hiCut(4, 11000, "12 dB/oct"),
  ],
  "Pop Radio Ready": [
    lowCut(1, 30, "24 dB/oct"),
    peak(2, 400, -1, 1),
    peak(3, 3000, 1.5, 0.9),
    highShelf(4, 12000, 1.5, 0.707),
  ],
  "Master Sub Fix": [
    lowCut(1, 28, "48 dB/oct"),
    peak(2, 45, -1.5, 1.2),
    peak(3, 80, 1, 1),
  ],
  "Master Mid Honk Fix": [
    peak(1, 800, -1.5, 1.5),
    peak(2, 1500, -1, 2),
  ],
  "Club Banger Master": [
    lowCut(1, 25, "24 dB/oct"),
    peak(2, 55, 2, 1),
    peak(3, 350, -1.5, 1),
    highShelf(4, 12000, 2, 0.707),
  ],
  "Acoustic Master Clear": [
    lowCut(1, 30, "24 dB/oct"),
    peak(2, 250, -1, 0.9),
    peak(3, 2500, 1, 0.8),
    highShelf(4, 10000, 1.5, 0.707),
  ],
  "Stereo Width Enhance (M/S)": [
    lowCut(1, 120, "24 dB/oct", on("Side")),
    peak(2, 300, -0.8, 1, on("Mid")),
    highShelf(3, 9000, 2, 0.707, on("Side")),
  ],
};

export const MASTERING_ADDED: RawPresetList = {
  "Master Bus Warm Glue": [
    lowCut(1, 25, "24 dB/oct"),
    lowShelf(2, 100, 1, 0.707),
    peak(3, 3500, -0.8, 0.9, dyn(-18, -1.5, 15, 200)),
    highShelf(4, 12000, -0.5, 0.707),
  ],
  "Dynamic Sibilance Control": [
    peak(1, 6500, 0, 2.5, dyn(-28, -3, 1, 50)),
    peak(2, 8500, 0, 2.5, dyn(-30, -2, 1, 40)),
  ],
  "Mid/Side Mastering Space": [
    lowCut(1, 30, "48 dB/oct"),
    lowShelf(2, 100, -1.5, 0.707, on("Side")),
    highShelf(3, 8000, 2, 0.707, on("Side")),
  ],
  "Master Bus Gentle Polish": [
    lowCut(1, 22, "24 dB/oct"),
    peak(2, 300, -0.5, 0.8),
    peak(3, 3000, 0.5, 0.7),
    highShelf(4, 12000, 1, 0.707),
  ],
  "Low End Tighten Master": [
    lowCut(1, 30, "48 dB/oct"),
    peak(2, 60, 0, 1, dyn(-18, -2, 20, 200)),
    peak(3, 200, -1, 1.2),
  ],
  "Harsh Master Control": [
    peak(1, 2800, 0, 1.8, dyn(-20, -2, 5, 120)),
    peak(2, 4500, 0, 2, dyn(-22, -2.5, 3, 100)),
    highShelf(3, 10000, -0.5, 0.707),
  ],
  "Transparent Streaming Polish": [
    lowCut(1, 25, "12 dB/oct"),
    peak(2, 250, -0.5, 0.7),
    highShelf(3, 12000, 0.8, 0.707),
    hiCut(4, 19500, "24 dB/oct"),
  ],
  "Low-End Center Focus (M/S)": [
    lowCut(1, 25, "24 dB/oct"),
    lowCut(2, 120, "24 dB/oct", on("Side")),
    lowShelf(3, 80, 1, 0.707, on("Mid")),
  ],
  "Side Harshness Guard (Dynamic)": [
    peak(1, 3500, 0, 2, on("Side"), dyn(-24, -3, 3, 90)),
    peak(2, 7000, 0, 2.5, on("Side"), dyn(-26, -3, 2, 70)),
  ],
  "Vocal Forward Master": [
    lowCut(1, 25, "24 dB/oct"),
    peak(2, 300, -0.8, 1),
    peak(3, 2500, 1, 0.9, on("Mid")),
    highShelf(4, 11000, 1, 0.707),
  ],
};
