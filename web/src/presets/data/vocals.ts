// Vocal presets: rumble off below the voice, boxy low mids down, presence and air up; sibilance
// and harshness are caught dynamically so a bright take is not dulled between the loud parts.

import { autoDyn, dyn, flatAutoDyn, flatDyn, hiCut, highShelf, lowCut, on, peak, type RawPresetList } from "../rawBand";

export const VOCALS: RawPresetList = {
  "Pop Vocal Shine": [
    lowCut(1, 100, "24 dB/oct"),
    peak(2, 300, -2, 1.2),
    peak(3, 3000, 2, 1),
    highShelf(4, 10000, 3, 0.707),
  ],
  "Rap Lead Edge": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 250, -2.5, 1.4),
    peak(3, 4000, 3, 1.2),
  ],
  "Podcast Voice Over": [
    lowCut(1, 80, "24 dB/oct"),
    peak(2, 400, -2, 1.5),
    peak(3, 3000, 2, 1.2),
    peak(4, 7000, 0, 3, flatDyn(-24, -4, 2, 60)),
  ],
  "Modern Trap Lead": [
    lowCut(1, 120, "24 dB/oct"),
    peak(2, 350, -3, 1.5),
    peak(3, 5000, 3, 1.2),
    highShelf(4, 12000, 2.5, 0.707),
  ],
  "R&B Smooth Presence": [
    lowCut(1, 90, "12 dB/oct"),
    peak(2, 250, 1, 0.8),
    peak(3, 2800, 2, 0.9),
    peak(4, 6500, -2, 2.5, flatDyn(-26, -3, 3, 80)),
  ],
  "Suno AI Vocal Clarity": [
    lowCut(1, 100, "24 dB/oct"),
    peak(2, 300, -2.5, 1.2),
    peak(3, 2500, 2, 1),
    highShelf(4, 10000, 1.5, 0.707),
  ],
  "Suno AI De-Harsh": [
    peak(1, 2800, -2, 2, flatDyn(-24, -3, 3, 80)),
    peak(2, 4500, -3, 2.5, flatDyn(-26, -4, 2, 60)),
    peak(3, 7500, -2, 3, flatDyn(-28, -3, 1, 50)),
  ],
  "Suno AI Warm Body": [
    lowCut(1, 80, "24 dB/oct"),
    peak(2, 220, 2, 0.9),
    peak(3, 3500, -1.5, 1.5),
  ],
  "Suno AI Mud & Box Clean": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 250, -3, 1.4),
    peak(3, 500, -2.5, 1.8),
  ],
  "Suno AI Air & Shine": [
    peak(1, 5000, 1.5, 1),
    highShelf(2, 11000, 3, 0.707),
    hiCut(3, 19000, "24 dB/oct"),
  ],
  "Pop Main Vocal": [
    lowCut(1, 100, "24 dB/oct"),
    peak(2, 200, -1.5, 1),
    peak(3, 3500, 2, 1),
    highShelf(4, 12000, 2, 0.707),
  ],
  "Rap Aggressive": [
    lowCut(1, 110, "24 dB/oct"),
    peak(2, 300, -3, 1.5),
    peak(3, 2000, 2, 1.4),
    peak(4, 5000, 3, 1.2),
  ],
  "Rock Screaming Lead": [
    lowCut(1, 120, "24 dB/oct"),
    peak(2, 800, 1.5, 1.2),
    peak(3, 2500, -2.5, 2, flatDyn(-20, -4, 5, 100)),
    peak(4, 4000, 2, 1.4),
  ],
  "Podcast Broadcast": [
    lowCut(1, 70, "48 dB/oct"),
    peak(2, 150, 2, 0.9),
    peak(3, 350, -2, 1.4),
    peak(4, 3000, 2.5, 1.1),
    hiCut(5, 14000, "24 dB/oct"),
  ],
  "Female Ballad Air": [
    lowCut(1, 120, "24 dB/oct"),
    peak(2, 400, -1.5, 1.2),
    peak(3, 2500, 1, 0.8),
    highShelf(4, 12000, 3.5, 0.707),
  ],
  "Male Baritone Depth": [
    lowCut(1, 60, "24 dB/oct"),
    peak(2, 130, 2.5, 1),
    peak(3, 450, -2, 1.4),
    peak(4, 3000, 1.5, 1),
  ],
  "Thick Doubled Vocal": [
    lowCut(1, 110, "24 dB/oct"),
    peak(2, 220, 1.5, 0.9),
    peak(3, 3000, -1, 1.5),
    highShelf(4, 8000, -1.5, 0.707),
  ],
  "Crisp Whisper Track": [
    lowCut(1, 150, "24 dB/oct"),
    peak(2, 400, -2, 1.2),
    peak(3, 4000, 2.5, 1.2),
    peak(4, 7000, -2, 3, flatDyn(-28, -4, 1, 50)),
    highShelf(5, 10000, 3, 0.707),
  ],
  "De-Esser (Sibilance)": [
    lowCut(1, 80, "12 dB/oct"),
    peak(2, 6500, 0, 3, flatDyn(-26, -8, 1, 50)),
    peak(3, 8500, 0, 2.5, flatDyn(-28, -4, 1, 40)),
  ],
  "Backing Vocal Tuck": [
    lowCut(1, 200, "24 dB/oct"),
    peak(2, 2500, -3, 0.9),
    highShelf(3, 9000, -2, 0.707),
  ],
  "Lo-Fi Telephone": [
    lowCut(1, 400, "48 dB/oct"),
    hiCut(2, 3500, "48 dB/oct"),
    peak(3, 1500, 4, 0.8),
  ],
  "Warm Tape Vocal": [
    lowCut(1, 70, "12 dB/oct"),
    peak(2, 200, 2, 0.8),
    peak(3, 3500, -1.5, 1.2),
    hiCut(4, 15000, "12 dB/oct"),
  ],
  "Female Pop Sparkle": [
    lowCut(1, 120, "24 dB/oct"),
    peak(2, 350, -2, 1.4),
    peak(3, 5000, 2, 1),
    highShelf(4, 13000, 3, 0.707),
  ],
  "Trap Ad-Lib Telephone": [
    lowCut(1, 500, "48 dB/oct"),
    hiCut(2, 4000, "48 dB/oct"),
    peak(3, 1800, 5, 1),
  ],
};

export const VOCALS_ADDED: RawPresetList = {
  "Vocal Mud Buster (Dynamic)": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 250, -1, 1.4, dyn(-22, -4, 8, 120)),
    peak(3, 450, -1, 1.6, dyn(-24, -3, 6, 100)),
  ],
  "Melodic Trap Lead": [
    lowCut(1, 110, "24 dB/oct"),
    peak(2, 300, -2, 1.3),
    peak(3, 3500, 2, 1),
    highShelf(4, 11000, 2.5, 0.707),
  ],
  "Crisp R&B Lead Vocal": [
    lowCut(1, 100, "24 dB/oct"),
    peak(2, 280, -1.5, 1.2),
    peak(3, 3000, 2, 1),
    peak(4, 7000, -2, 3, dyn(-26, -4, 2, 60)),
    highShelf(5, 12000, 2, 0.707),
  ],
  "Dark Filtered Ad-Libs": [
    lowCut(1, 250, "24 dB/oct"),
    peak(2, 800, 1.5, 1),
    hiCut(3, 5000, "24 dB/oct"),
  ],
  "Aggressive Rap Vocal": [
    lowCut(1, 120, "24 dB/oct"),
    peak(2, 350, -3, 1.4),
    peak(3, 2500, 2.5, 1.2),
    peak(4, 5500, 2, 1.5),
  ],
  "Vocal Surgical Cleanup": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 180, -3, 4),
    peak(3, 400, -3.5, 5),
    peak(4, 1200, -2, 6),
    peak(5, 3200, -2.5, 5),
  ],
  "Rap Lead Bite Control": [
    lowCut(1, 100, "24 dB/oct"),
    peak(2, 3000, -1, 2, dyn(-22, -4, 3, 80)),
    peak(3, 5000, 1.5, 1.4),
  ],
  "Podcast Tight Voice": [
    lowCut(1, 90, "48 dB/oct"),
    peak(2, 300, -2.5, 1.2),
    peak(3, 2500, 2, 1.2),
    hiCut(4, 12000, "24 dB/oct"),
  ],
  "Vocal Air & Presence (Dynamic)": [
    lowCut(1, 100, "24 dB/oct"),
    peak(2, 3500, 0, 1.2, dyn(-30, 3, 8, 100)),
    highShelf(3, 10000, 1, 0.707, dyn(-32, 3, 10, 150)),
  ],
  "Vocal Harshness Control (Dynamic)": [
    peak(1, 2500, 0, 2, dyn(-22, -3, 4, 90)),
    peak(2, 4000, 0, 2.5, dyn(-24, -4, 2, 70)),
    peak(3, 6500, 0, 3, dyn(-26, -3, 1, 50)),
  ],
  "Warm Vocal Ballad (Regular)": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 200, 2, 0.8),
    peak(3, 2500, 1, 1),
  ],
  "Crisp Vocal Podcast (Regular)": [
    lowCut(1, 80, "48 dB/oct"),
    peak(2, 350, -2, 1.3),
    peak(3, 3500, 2.5, 1.1),
    highShelf(4, 9000, 1.5, 0.707),
  ],
  "Silky Vocal Top-End (Dynamic)": [
    peak(1, 5500, 0, 2.5, dyn(-26, -3, 2, 60)),
    highShelf(2, 9000, 1.5, 0.707, dyn(-28, -2.5, 3, 90)),
    hiCut(3, 18000, "12 dB/oct"),
  ],
  "Male Low-End Clean-Up (Dynamic)": [
    lowCut(1, 70, "24 dB/oct"),
    peak(2, 150, -1, 1.4, dyn(-20, -4, 10, 120)),
    peak(3, 300, -1, 1.6, dyn(-22, -3, 8, 110)),
  ],
  "RAP Modern Lead (Regular)": [
    lowCut(1, 110, "24 dB/oct"),
    peak(2, 320, -2.5, 1.4),
    peak(3, 3800, 3, 1.2),
    highShelf(4, 11000, 2, 0.707),
  ],
  "Female Warm Presence (Regular)": [
    lowCut(1, 120, "24 dB/oct"),
    peak(2, 250, 1.5, 0.9),
    peak(3, 3000, 2, 0.9),
    peak(4, 6000, -1.5, 2),
  ],
  "Intimate Lead Detail": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 400, -1.5, 1.2),
    peak(3, 2000, 1.5, 1),
    peak(4, 6500, 0, 3, dyn(-26, -3, 1, 50)),
    highShelf(5, 12000, 2, 0.707),
  ],
  "Nasal Resonance Control (Dynamic)": [
    lowCut(1, 90, "24 dB/oct"),
    peak(2, 900, 0, 3, dyn(-22, -4, 5, 90)),
    peak(3, 1400, 0, 3.5, dyn(-24, -3, 4, 80)),
  ],
  "Vocal Stack Width (M/S)": [
    lowCut(1, 90, "24 dB/oct"),
    lowCut(2, 150, "12 dB/oct", on("Side")),
    peak(3, 320, -1, 1.4, on("Mid")),
    highShelf(4, 8200, 1.4, 0.707, on("Side")),
  ],
  "Proximity Leveler (Smart)": [
    lowCut(1, 60, "24 dB/oct"),
    peak(2, 120, 0, 1.2, flatAutoDyn(-22, -4, 12, 140)),
    peak(3, 250, 0, 1.4, flatAutoDyn(-24, -3, 10, 120)),
    peak(4, 500, 0, 1.6, autoDyn(-26, -2, 8, 100)),
  ],
};
