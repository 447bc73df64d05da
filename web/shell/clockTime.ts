// Clock texts ("H:MM:SS", "MM:SS" or "SS") as seconds, read by one rule wherever they arrive: the
// player state's times, a renderer's position and length, and the time a switch of renderer
// seeks back to.

/**
 * Seconds of a clock text "H:MM:SS", "MM:SS" or "SS": hours of any number of digits, a fraction
 * kept, a blank part read as 0, parts before the hours not read. Empty gives 0; a part that is
 * not a finite number gives NaN.
 */
export function parseClockTime(text?: string | null): number {
  if (!text) return 0;
  const [seconds = 0, minutes = 0, hours = 0] = text.split(':').reverse().slice(0, 3).map(Number);
  const total = hours * 3600 + minutes * 60 + seconds;
  return Number.isFinite(total) ? total : NaN;
}

/** A renderer's clock text in whole seconds (the fraction dropped); NaN stays NaN. */
export function fromUpnpTime(text?: string | null): number {
  return Math.floor(parseClockTime(text));
}

/** The seconds to seek to: a text that is empty or no clock text is refused. */
export function parsePlaybackTime(text: string): number {
  const seconds = parseClockTime(text);
  if (text.trim() === '' || Number.isNaN(seconds)) throw new Error(`Invalid playback time: ${text}`);
  return seconds;
}
