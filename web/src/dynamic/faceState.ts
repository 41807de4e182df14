// Which band's dynamic face the dock shows, and the hook through which the face's "Instances"
// button reaches the target list once the instances panel provides one.

import { signal } from "@preact/signals";

/** The band whose dynamic face is open in the dock, or null for the dock's own face. */
export const dynamicFaceBand = signal<number | null>(null);

/**
 * Opens the target list of the instances panel. Until that panel registers itself here the
 * button only closes the face.
 */
export const targetListOpener = signal<(() => void) | null>(null);

/** The preset list of the open face is showing; the dock then stands above the floating pill. */
export const presetListOpen = signal(false);
