// The dynamic presets: single bands that reshape the selected band, and chains that add several
// bands at once. The catalogue is data; the search, tags and chain reports are plain rules.

import { BAND_SLOTS, PARKED_Q, type Band, type BandChange, type BandType } from "../store/bands";

export type PresetCategory = "vocal" | "drum" | "bass" | "master" | "mix" | "utility";

export interface PresetBand {
  type: BandType;
  freq: number;
  q: number;
  threshold: number;
  range: number;
  attack: number;
  release: number;
}

export interface DynamicPreset {
  name: string;
  category: PresetCategory;
  hint: string;
  bands: PresetBand[];
}

const peak = (freq: number, q: number, threshold: number, range: number, attack: number, release: number): PresetBand => ({ type: "Peak", freq, q, threshold, range, attack, release });
const highShelf = (freq: number, threshold: number, range: number, attack: number, release: number): PresetBand => ({ type: "High Shelf", freq, q: PARKED_Q, threshold, range, attack, release });

export const DYNAMIC_PRESETS: readonly DynamicPreset[] = [
  { name: "Modern Vocal Control", category: "vocal", hint: "4-band chain: plosive clamp, box cleanup, presence lift, and air control", bands: [peak(140, 1.4, -18, -4, 1, 80), peak(350, 1.2, -16, -3, 8, 100), peak(3500, 0.8, -28, 3, 8, 100), highShelf(11000, -34, 2.5, 12, 150)] },
  { name: "Rap Lead Forward", category: "vocal", hint: "3-band chain: chest stability, upper bite, and polished air for rap leads", bands: [peak(180, 1, -22, -2.5, 10, 120), peak(5000, 1.2, -26, 2.5, 3, 80), highShelf(12000, -32, 2, 10, 140)] },
  { name: "R&B Lead Smooth", category: "vocal", hint: "3-band chain: warm body, clear presence, and soft air for melodic vocals", bands: [peak(220, 0.9, -24, 2, 12, 140), peak(3000, 0.9, -26, 2.5, 8, 100), highShelf(12000, -32, 2.5, 10, 150)] },
  { name: "Velvet Vocal Body", category: "vocal", hint: "2-band chain: low-mid body support plus controlled smooth air", bands: [peak(250, 0.9, -24, 2, 12, 140), highShelf(10000, -32, 2, 10, 150)] },
  { name: "Vocal Harshness Guard", category: "vocal", hint: "2-band chain: de-essing plus upper-edge control for bright modern mics", bands: [peak(6500, 1.7, -22, -6, 1.5, 60), peak(8500, 1.5, -28, -3, 2, 80)] },
  { name: "Plosive Lock", category: "vocal", hint: "Fast low-thump suppression around 120 Hz", bands: [peak(120, 1.6, -15, -10, 1, 80)] },
  { name: "Ad-lib Air Lift", category: "vocal", hint: "Adds controlled air to background vocals without harsh jumps", bands: [highShelf(8000, -30, 2, 8, 100)] },
  { name: "Sibilance Catch", category: "vocal", hint: "Fast de-essing around 6.2 kHz for sharp consonants", bands: [peak(6200, 1.5, -24, -8, 1, 50)] },
  { name: "Presence Smoother", category: "vocal", hint: "Tames 3 kHz edge without dulling the take", bands: [peak(3000, 1.5, -18, -5, 5, 100)] },
  { name: "Modern Kick Punch", category: "drum", hint: "3-band chain: sub thump, click, and beater lift for punchy modern kicks", bands: [peak(55, 1, -18, 3, 8, 120), peak(3000, 1.8, -24, 2.5, 1, 50), peak(5500, 1.5, -26, 2, 1, 40)] },
  { name: "Snare Snap Body", category: "drum", hint: "2-band chain: body support plus crack on transient hits", bands: [peak(200, 1.2, -22, 2, 8, 80), peak(5000, 1.5, -24, 3, 1, 50)] },
  { name: "Drum Bus Control", category: "drum", hint: "2-band chain: low punch and high edge control for drum-bus peaks", bands: [peak(100, 1, -18, -2, 10, 120), peak(5000, 1.5, -22, -2, 3, 80)] },
  { name: "808 Slide Lift", category: "drum", hint: "Slow 808 sustain lift around 55 Hz for slides and glides", bands: [peak(55, 1, -20, 3, 12, 150)] },
  { name: "808 Sub Anchor", category: "drum", hint: "Keeps the 808 fundamental even without flattening its weight", bands: [peak(50, 0.9, -18, 3, 12, 180)] },
  { name: "Kick Sub Pocket", category: "drum", hint: "Carves sub space around the kick transient", bands: [peak(55, 1.1, -23, -5, 6, 110)] },
  { name: "Kick Beater Detail", category: "drum", hint: "Adds beater definition only on weak hits", bands: [peak(3600, 1.8, -28, 4, 1.5, 50)] },
  { name: "Snare Body Lift", category: "drum", hint: "Adds low-mid body to thin snares", bands: [peak(220, 1.3, -22, 3, 8, 90)] },
  { name: "Hat Edge Tamer", category: "drum", hint: "Tames sharp hi-hat edges in busy patterns", bands: [peak(8000, 1.5, -20, -4, 2, 60)] },
  { name: "Cymbal Ring Guard", category: "drum", hint: "Clamps harsh metallic ring around 8.5 kHz", bands: [peak(8500, 1.5, -22, -5, 3, 60)] },
  { name: "Click Clamp", category: "drum", hint: "Ultra-fast clamp for stick and beater clicks", bands: [peak(4500, 1.5, -20, -5, 1, 30)] },
  { name: "Tom Weight Lift", category: "drum", hint: "Adds body and weight to tom fills", bands: [peak(180, 1.2, -24, 3, 8, 80)] },
  { name: "Bass Note Leveler", category: "bass", hint: "2-band chain: sub control plus upper-note leveling for even bass lines", bands: [peak(50, 0.9, -18, 3, 10, 150), peak(800, 1.2, -20, -2, 5, 80)] },
  { name: "Sub Rumble Guard", category: "bass", hint: "Dynamic low cleanup near 35 Hz without claiming a static high-pass", bands: [highShelf(35, -22, -4, 18, 140)] },
  { name: "Bass Weight Control", category: "bass", hint: "Keeps low notes even without killing weight", bands: [peak(60, 1.2, -20, -5, 15, 120)] },
  { name: "Sub-Bass Clamp", category: "bass", hint: "Controls sub-bass buildup around 45 Hz", bands: [peak(45, 1.2, -20, -6, 20, 150)] },
  { name: "Subharmonic Bloom", category: "bass", hint: "Dynamic sub lift that follows the bass note", bands: [peak(55, 1, -28, 4, 14, 130)] },
  { name: "Bass Pick Smoother", category: "bass", hint: "Smooths aggressive picked-bass transients", bands: [peak(1450, 1.4, -20, -3, 3, 80)] },
  { name: "Master Bus Glue", category: "master", hint: "Gentle broad dynamic control for bus peaks", bands: [peak(1000, 0.8, -18, -1.5, 20, 200)] },
  { name: "Vocal Pocket Carve", category: "mix", hint: "Mix-bus duck that makes room for vocals", bands: [peak(2500, 1, -18, -2.5, 8, 120)] },
  { name: "Air Sheen Lift", category: "mix", hint: "Subtle dynamic sheen above 12 kHz", bands: [highShelf(12000, -32, 2, 12, 150)] },
  { name: "Harshness Guard", category: "utility", hint: "Broad harshness control around 3 kHz", bands: [peak(3000, 1.5, -18, -5, 5, 100)] },
  { name: "Mud Guard", category: "utility", hint: "Tames boxy low-mids around 300 Hz", bands: [peak(300, 1.2, -16, -4, 8, 100)] },
];

export const PRESET_SEARCH_PLACEHOLDER = "Search...";
export const NO_PRESETS_TEXT = "No presets found";
export const PRESET_REPORT_MS = 3500;

/** Entries whose name, hint or category holds the query (any case); all for an empty query. */
export function searchPresets(query: string, presets: readonly DynamicPreset[] = DYNAMIC_PRESETS): DynamicPreset[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...presets];
  return presets.filter((p) => p.name.toLowerCase().includes(q) || p.hint.toLowerCase().includes(q) || p.category.toLowerCase().includes(q));
}

export const presetTag = (p: DynamicPreset): "Lift" | "Cut" => (p.bands.some((b) => b.range > 0) ? "Lift" : "Cut");

/** "4x" for a chain, nothing for a single band. */
export const chainTag = (p: DynamicPreset): string | null => (p.bands.length > 1 ? `${p.bands.length}x` : null);

function dynamicOf(b: PresetBand) {
  return { enabled: true, auto: false, threshold: b.threshold, range: b.range, attack: b.attack, release: b.release, isSpectralActive: false };
}

/** A single-band entry laid over the selected band: its shape, gain 0, on, unsoloed, dynamic. */
export function singleBandChange(b: PresetBand): BandChange {
  return { type: b.type, freq: b.freq, q: b.q, gain: 0, bypass: false, solo: false, dynamic: dynamicOf(b) };
}

/** A chain's band as a new band. */
export function chainBandFields(b: PresetBand): Partial<Band> {
  return { type: b.type, freq: b.freq, q: b.q, gain: 0, slope: "12 dB/oct", routing: "Stereo", solo: false, bypass: false, dynamic: { ...dynamicOf(b), isTraditionalActive: false, spectralDensity: 0, spectralTilt: false, sidechainSource: "" } };
}

export const presetHistoryLabel = (count: number): string => `Preset: ${count} band${count === 1 ? "" : "s"}`;

/** What the user reads after a chain: everything made, part of it, or nothing for want of slots. */
export function chainReport(created: number, total: number): string {
  if (created <= 0) return `No bands created - all ${BAND_SLOTS} slots are full. Delete a band first.`;
  if (created >= total) return `Created ${created} band${created === 1 ? "" : "s"}.`;
  return `Created ${created} of ${total} bands (${total - created} skipped, slots full).`;
}
