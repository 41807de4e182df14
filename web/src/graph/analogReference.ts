// Closed-form magnitudes the graph's tests check the response model against. Every filter the
// model draws is the bilinear transform of an analog prototype, prewarped at its own frequency,
// so its digital magnitude at f is the prototype's at
//   Omega = tan(pi f / fs) / tan(pi f0 / fs).
// Nothing here uses the model's own coefficient formulas.

/** Normalised analog frequency of f for a filter at f0, after the bilinear warp at rate fs. */
export function warpedOmega(f: number, f0: number, fs: number): number {
  return Math.tan((Math.PI * f) / fs) / Math.tan((Math.PI * f0) / fs);
}

const db = (power: number) => 10 * Math.log10(power);

/** Peaking bell (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1), A = 10^(g/40). */
export function peakDb(f: number, f0: number, gainDb: number, q: number, fs: number): number {
  const A = Math.pow(10, gainDb / 40);
  const w = warpedOmega(f, f0, fs);
  const real = (1 - w * w) ** 2;
  return db((real + ((w * A) / q) ** 2) / (real + (w / (A * q)) ** 2));
}

/** Low shelf A (s^2 + (sqrt A / Q) s + A) / (A s^2 + (sqrt A / Q) s + 1). */
export function lowShelfDb(f: number, f0: number, gainDb: number, q: number, fs: number): number {
  const A = Math.pow(10, gainDb / 40);
  const w = warpedOmega(f, f0, fs);
  const k = (Math.sqrt(A) * w) / q;
  return db((A * A * ((A - w * w) ** 2 + k * k)) / ((1 - A * w * w) ** 2 + k * k));
}

/** High shelf A (A s^2 + (sqrt A / Q) s + 1) / (s^2 + (sqrt A / Q) s + A). */
export function highShelfDb(f: number, f0: number, gainDb: number, q: number, fs: number): number {
  const A = Math.pow(10, gainDb / 40);
  const w = warpedOmega(f, f0, fs);
  const k = (Math.sqrt(A) * w) / q;
  return db((A * A * ((1 - A * w * w) ** 2 + k * k)) / ((A - w * w) ** 2 + k * k));
}

/** Butterworth of `poles` poles: |H|^2 = 1 / (1 + Omega^(2 poles)), Omega inverted for a high-pass. */
export function butterworthDb(f: number, corner: number, poles: number, highPass: boolean, fs: number): number {
  const w = warpedOmega(f, corner, fs);
  const x = highPass ? 1 / w : w;
  // log1p keeps the pass band exact where x^(2 poles) is far below the rounding of 1.
  return (-10 * Math.log1p(Math.pow(x, 2 * poles))) / Math.LN10;
}

/** The analog Butterworth attenuation one octave into the stop band, before any warping. */
export function analogOctaveAttenuationDb(poles: number): number {
  return 10 * Math.log10(1 + Math.pow(2, 2 * poles));
}
