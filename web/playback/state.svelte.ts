// The live playback state of the interface: the play queue, the player state record and the
// playing flag. The queue and the player state are restored from web storage once, when the
// interface's code loads; the playing flag starts false every time.
import { readLocalJson, writeLocalJson } from '$shell/storage';

export const PLAYER_KEY = 'player';
export const QUEUE_KEY = 'queue';

export interface PlayerState {
  /** The control lock; written only by `lockControls`. */
  forceControlsDisabled: boolean;
  /** Position of the current item in the queue; -1 for none. */
  currentTrack: number;
  /** Elapsed time of the current track as the renderer last reported it. */
  RelTime: string;
  TrackDuration: string;
  /** The renderer's volume, 0 to 100. */
  volume: number;
  player: string;
  [field: string]: unknown;
}

/** A library track record, or any record like it, as pages hand it to the queue. */
export interface QueueEntry {
  trackId: string;
  href?: string;
  title?: string;
  artist?: string;
  album?: string;
  albumId?: string;
  artistId?: string;
  index?: number;
  [field: string]: unknown;
}

/** The queue's snapshot of a track, taken when it was added. */
export interface QueueItem {
  trackId: string;
  href?: string;
  sourceRef?: string;
  albumId?: string;
  artistId?: string;
  title?: string;
  album?: string;
  artist?: string;
  track?: { no: number; of: number | string };
  container?: string;
  codec?: string;
  bitRate?: number;
  sampleRate?: number;
  duration?: number;
  /** The item's position in the queue. */
  index: number;
}

const PLAYER_DEFAULTS: Readonly<PlayerState> = Object.freeze({
  forceControlsDisabled: false,
  currentTrack: -1,
  RelTime: '00:00',
  TrackDuration: '00:00',
  volume: 100,
  player: ''
});

function readStored(key: string): unknown {
  if (typeof localStorage === 'undefined') return undefined;
  try {
    return readLocalJson<unknown>(key);
  } catch (error) {
    console.warn('PLAYBACK STATE | Unreadable record ignored |', { key, error });
    return undefined;
  }
}

function loadPlayerState(): PlayerState {
  const stored = readStored(PLAYER_KEY);
  const fields = stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
  // no lock outlives its own timer, so a stored lock is never restored
  return { ...PLAYER_DEFAULTS, ...fields, forceControlsDisabled: false };
}

function loadQueue(): QueueItem[] {
  const stored = readStored(QUEUE_KEY);
  return Array.isArray(stored) ? (stored as QueueItem[]) : [];
}

export const playerState: PlayerState = $state(loadPlayerState());
export const queue: QueueItem[] = $state(loadQueue());
const playing = $state({ value: false });

/** Writes the whole player state record under `player`. */
export function savePlayerState(): void {
  writeLocalJson(PLAYER_KEY, $state.snapshot(playerState));
}

/** Writes the whole queue under `queue` at once. */
export function saveQueueNow(): void {
  writeLocalJson(QUEUE_KEY, $state.snapshot(queue));
}

if (typeof window !== 'undefined') {
  // the debounced save may still be pending when the page goes
  window.addEventListener('pagehide', saveQueueNow);
  window.addEventListener('beforeunload', saveQueueNow);
}

export function isPlaying(): boolean {
  return playing.value;
}

export function setPlaying(value: boolean): void {
  playing.value = value;
}

// The user's Play and Pause, counted: a poll asked before the latest one may answer a state the
// player has already left.
let toggles = 0;

export function togglePlaying(): void {
  playing.value = !playing.value;
  toggles += 1;
}

export function playingToggles(): number {
  return toggles;
}

export function setPlayerVolume(volume: number): void {
  playerState.volume = volume;
}

export function setRelTime(text: string): void {
  playerState.RelTime = text;
}

// The renderer played the queue to its end: Play then starts it again from its first track.
const ended = $state({ value: false });

export function hasQueueEnded(): boolean {
  return ended.value;
}

export function setQueueEnded(value: boolean): void {
  ended.value = value;
}

/** What the player bar says beside the controls: why nothing sounds, or where the music went. */
export type PlaybackNotice = { kind: 'no-output' } | { kind: 'renderer-gone'; name: string };

const notice: { value: PlaybackNotice | null } = $state({ value: null });

export function playbackNotice(): PlaybackNotice | null {
  return notice.value;
}

export function setPlaybackNotice(value: PlaybackNotice | null): void {
  notice.value = value;
}

export function areControlsDisabled(): boolean {
  return playerState.forceControlsDisabled;
}
