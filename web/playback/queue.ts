// Operations on the play queue: adding tracks (each one's playable address resolved first), the
// neighbours of the current item, the control lock and the advance rule that maps the renderer's
// current entry back onto the queue.
import { toArray } from '$shell/values';
import type { AlbumRecord } from '$library/records';
import { resolveTrackHrefs } from '$library/trackAddress';
import { isLocalRendererSelected } from './renderers.svelte';
import {
  playerState,
  queue,
  saveQueueNow,
  setPlaying,
  setQueueEnded,
  type QueueEntry,
  type QueueItem
} from './state.svelte';

export const QUEUE_SAVE_DELAY_MS = 500;
export const DEFAULT_LOCK_MS = 1800;

/** The fields a queue item keeps of a track record. */
const SNAPSHOT_FIELDS = [
  'trackId',
  'href',
  'sourceRef',
  'albumId',
  'artistId',
  'title',
  'album',
  'artist',
  'track',
  'container',
  'codec',
  'bitRate',
  'sampleRate',
  'duration'
] as const;

let saveTimer: ReturnType<typeof setTimeout> | undefined;

function scheduleQueueSave(): void {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = undefined;
    saveQueueNow();
  }, QUEUE_SAVE_DELAY_MS);
}

// A plain copy: records from the interface's stores arrive as reactive proxies, which the
// structured clone refuses.
const plainCopy = (value: unknown) =>
  value !== null && typeof value === 'object' ? JSON.parse(JSON.stringify(value)) : value;

function snapshotOf(track: QueueEntry, index: number): QueueItem {
  const item: Record<string, unknown> = {};
  for (const field of SNAPSHOT_FIELDS) if (track[field] !== undefined) item[field] = plainCopy(track[field]);
  item.index = index;
  return item as unknown as QueueItem;
}

/** Appends snapshots of the tracks at the end of the queue and schedules the save. */
export function appendQueueItems(tracks: QueueEntry[]): { added: number; total: number; enqueued: QueueItem[] } {
  const start = queue.length;
  const enqueued = tracks.map((track, i) => snapshotOf(track, start + i));
  queue.push(...enqueued);
  scheduleQueueSave();
  return { added: enqueued.length, total: queue.length, enqueued };
}

export interface AddSongsResult {
  added: number;
  total: number;
  /** The resolved tracks: whole records with `href`. */
  tracks: QueueEntry[];
  /** Why nothing was added, when a track's address could not be resolved. */
  failure?: unknown;
}

export type ResolvedSongs = Pick<AddSongsResult, 'tracks' | 'failure'>;

/**
 * The queue's change that starts an add: with `clear` the queue is emptied and the current
 * position becomes 0; otherwise the current position becomes `currentIndex`.
 */
export function startQueueChange({
  clear = false,
  currentIndex = playerState.currentTrack
}: { clear?: boolean; currentIndex?: number } = {}): void {
  if (clear === true) {
    queue.splice(0);
    playerState.currentTrack = 0;
  } else {
    playerState.currentTrack = currentIndex;
  }
}

/**
 * The songs' addresses resolved for the renderer `rendererHref`, all at once (one read of the
 * library for them all, none on a network renderer when the caller gives the songs' `album`);
 * the queue is not touched. When one song fails no track is given, and the failure told is the
 * first song's in the list.
 */
export async function resolveSongs(
  songs: QueueEntry | QueueEntry[],
  { rendererHref, album }: { rendererHref?: string; album?: AlbumRecord } = {}
): Promise<ResolvedSongs> {
  const list = toArray(songs);
  const settled = (await resolveTrackHrefs(list, rendererHref, { album })) as PromiseSettledResult<QueueEntry>[];
  const failed = settled.findIndex((outcome) => outcome.status === 'rejected');
  if (failed === -1) return { tracks: settled.map((outcome) => (outcome as PromiseFulfilledResult<QueueEntry>).value) };
  const failure = (settled[failed] as PromiseRejectedResult).reason as unknown;
  console.warn('PLAYER COMMANDS | Track address not resolved |', { trackId: list[failed].trackId, error: failure });
  return { tracks: [], failure };
}

/**
 * Empties the queue with `clear` (else moves the current position to `currentIndex`), resolves
 * every song's address for the renderer `rendererHref` (see `resolveSongs`) and appends them
 * all, or none when one fails.
 */
export async function addSongs(
  songs: QueueEntry | QueueEntry[],
  {
    clear = false,
    currentIndex = playerState.currentTrack,
    rendererHref
  }: { clear?: boolean; currentIndex?: number; rendererHref?: string } = {}
): Promise<AddSongsResult> {
  startQueueChange({ clear, currentIndex });
  const { tracks, failure } = await resolveSongs(songs, { rendererHref });
  const { added, total } = appendQueueItems(tracks);
  return failure ? { added, total, tracks, failure } : { added, total, tracks };
}

export function getCurrentQueueItem(): QueueItem | undefined {
  return playerState.currentTrack >= 0 ? queue[playerState.currentTrack] : undefined;
}

export function isCurrentTrack(trackId: string): boolean {
  const current = getCurrentQueueItem();
  return current !== undefined && current.trackId === trackId;
}

export function hasNextTrack(index = playerState.currentTrack): boolean {
  return index + 1 >= 0 && index + 1 < queue.length;
}

export function hasPreviousTrack(index = playerState.currentTrack): boolean {
  return index - 1 >= 0 && index - 1 < queue.length;
}

/** Disables the transport controls for `timeout` ms; never on the local player. */
export function lockControls(timeout = DEFAULT_LOCK_MS): void {
  if (isLocalRendererSelected()) return;
  playerState.forceControlsDisabled = true;
  setTimeout(() => (playerState.forceControlsDisabled = false), timeout);
}

export interface PlaylistIds {
  ids?: unknown[];
  currentId?: unknown;
}

/**
 * Moves the current position to the renderer's current entry. Answers true when the renderer has
 * no current entry (the playing flag is then cleared and the caller stops the renderer).
 */
export function advanceQueue({ currentId, ids }: PlaylistIds): true | undefined {
  if (currentId === 0) {
    setPlaying(false);
    setQueueEnded(true);
    return true;
  }
  const position = Array.isArray(ids) ? ids.indexOf(currentId) : -1;
  if (position === -1 || position === playerState.currentTrack) return undefined;
  console.info('ADVANCE QUEUE  | Updated current track', {
    oldIndex: playerState.currentTrack,
    currentIndex: position
  });
  playerState.currentTrack = position;
  return undefined;
}
