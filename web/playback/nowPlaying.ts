// What the now-playing controls derive from the current queue item and the player state: the
// time labels, the track length, the format line and the seek targets of the progress bar.
import { codecLabel, formatSeconds } from '$shell/values';
import { parseClockTime } from '$shell/clockTime';

export interface NowPlayingItem {
  duration?: unknown;
  codec?: unknown;
  sampleRate?: unknown;
  bitRate?: unknown;
}

export const SEEK_STEP_SECONDS = 10;

function clockSeconds(text: string | undefined): number {
  const value = parseClockTime(text);
  return Number.isFinite(value) ? value : 0;
}

function hasDuration(item: NowPlayingItem | undefined): item is NowPlayingItem & { duration: number } {
  return typeof item?.duration === 'number' && item.duration !== 0;
}

/** "00:03:25" shows as "03:25", "0:03:25" as "3:25"; anything else unchanged. */
export function shortClock(text: string): string {
  return text.startsWith('00') || text.startsWith('0:') ? text.slice(3) : text;
}

export function elapsedSeconds(relTime: string | undefined): number {
  return clockSeconds(relTime);
}

/** The item's duration when it has one, else the player state's duration text. */
export function lengthSeconds(item: NowPlayingItem | undefined, trackDuration: string | undefined): number {
  return hasDuration(item) ? item.duration : clockSeconds(trackDuration);
}

export function lengthLabel(item: NowPlayingItem | undefined, trackDuration: string): string {
  if (!item) return '';
  return shortClock(hasDuration(item) ? formatSeconds(item.duration) : trackDuration);
}

/** "{codec} - {kHz}KHz - {kbit}Kbits"; empty without an item. */
export function formatLine(item: NowPlayingItem | undefined): string {
  if (!item) return '';
  const rate =
    typeof item.sampleRate === 'number' && Number.isFinite(item.sampleRate)
      ? (item.sampleRate / 1000).toFixed(1)
      : '0.0';
  const bits = typeof item.bitRate === 'number' && Number.isFinite(item.bitRate) ? Math.floor(item.bitRate / 1000) : 0;
  return `${codecLabel(typeof item.codec === 'string' ? item.codec : '')} - ${rate}KHz - ${bits}Kbits`;
}

/** A seek target kept inside the track. */
export function clampSeek(seconds: number, length: number): number {
  return Math.min(Math.max(seconds, 0), Math.max(length, 0));
}

/** The time under the pointer on a bar spanning `left` to `left + width`. */
export function pointerSeconds(clientX: number, bar: { left: number; width: number }, length: number): number {
  const fraction = bar.width > 0 ? (clientX - bar.left) / bar.width : 0;
  return Math.min(Math.max(fraction, 0), 1) * length;
}
