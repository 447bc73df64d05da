// Saved random picks of albums: each pick is a new `selections` record under its key, and the
// record added last is the current selection. A pick is kept until it is older than its maximum
// age or a new pick is forced.
import { db } from '$library/database';
import { albumIdsByTrackCount, listAlbumsByIds } from '$library/queries';
import { enabledLibraryIds, listLibraries } from '$library/registry.svelte';
import type { AlbumRecord } from '$library/records';
import { connectivity } from '$shell/connectivity.svelte';
import { isOlderThanMinutes, pickRandom } from '$shell/values';
import { downloadedIds } from '$services/downloads/downloadsTable';

export const RANDOM_ALBUM_SELECTION_KEY = 'random-album-selection';
/** The pick shown while offline, kept apart so that the online pick is there again afterwards. */
export const OFFLINE_ALBUM_SELECTION_KEY = 'random-album-selection-offline';
export const SELECTION_MAX_AGE_MINUTES = 60;
export const SELECTION_SIZE = 6;
/** The track counts of the albums the home shelf picks from (6 to 999). */
const HOME_TRACK_COUNTS: [number, number][] = [[6, 1000]];

export interface Selection {
  lastUpdate: string;
  selectedIds?: string[];
}

const EPOCH_SELECTION: Selection = Object.freeze({ lastUpdate: new Date(0).toISOString() });

/** The record of `key` added last, else the epoch default (which is always stale). */
export async function currentSelection(key: string): Promise<Selection> {
  const latest = await db.selections.where('key').equals(key).last();
  // `last` over the `key` index orders equal keys by primary key: the newest record
  return latest ?? EPOCH_SELECTION;
}

export interface RefreshOptions {
  /** The keys of the albums to pick from, or a reader of them that runs only when a pick is due. */
  pool: readonly string[] | (() => Promise<readonly string[]>);
  key: string;
  maxAgeMinutes?: number;
  size?: number;
  force?: boolean;
}

/**
 * Picks anew when forced or stale (an empty pick adds nothing, so the previous selection stays),
 * then answers the current selection's albums that still exist, in album-identifier order.
 */
export async function refreshSelection({
  pool,
  key,
  maxAgeMinutes = SELECTION_MAX_AGE_MINUTES,
  size = SELECTION_SIZE,
  force = false
}: RefreshOptions): Promise<{ albums: (AlbumRecord & { index: number })[]; lastUpdate: string }> {
  let selection = await currentSelection(key);
  if (force || isOlderThanMinutes(selection.lastUpdate, maxAgeMinutes)) {
    const picked = pickRandom(typeof pool === 'function' ? await pool() : pool, size);
    if (picked.length > 0) {
      await db.selections.add({
        key,
        lastUpdate: new Date().toISOString(),
        selectedIds: picked
      });
      selection = await currentSelection(key);
    }
  }
  const albums = await listAlbumsByIds(selection.selectedIds ?? []);
  return { albums: albums.map((album, index) => ({ ...album, index })), lastUpdate: selection.lastUpdate };
}

/**
 * The home shelf's pool, as album keys: albums of 6 to 999 tracks held by an enabled library;
 * while the interface is offline, only those it can play: the albums of an enabled folder library
 * (on this computer's disks) and those kept offline. Keys only: the shelf reads the records of the
 * few it picks.
 */
export async function homeAlbumPool(): Promise<string[]> {
  const pool = await albumIdsByTrackCount(HOME_TRACK_COUNTS, enabledLibraryIds());
  if (!connectivity.isGlobalOffline) return pool;
  const local = listLibraries({ type: 'filesystem', disabled: false }).map((l) => l.libraryId);
  const [offline, playable] = await Promise.all([
    downloadedIds({ type: 'album' }),
    albumIdsByTrackCount(HOME_TRACK_COUNTS, local).then((keys) => new Set(keys))
  ]);
  return pool.filter((albumId) => offline.has(albumId) || playable.has(albumId));
}
