// Saved random picks of albums: each pick is a new `selections` record under its key, and the
// record added last is the current selection. A pick is kept until it is older than its maximum
// age or a new pick is forced.
import { db } from '$library/database';
import { getAlbums, listAlbumKeys, listAlbumsByIds } from '$library/queries';
import { enabledLibraryIds, listLibraries } from '$library/registry.svelte';
import type { AlbumRecord } from '$library/records';
import { connectivity } from '$shell/connectivity.svelte';
import { isOlderThanMinutes, pickRandom, randomInt } from '$shell/values';
import { downloadedIds } from '$services/downloads/downloadsTable';

export const RANDOM_ALBUM_SELECTION_KEY = 'random-album-selection';
/** The pick shown while offline, kept apart so that the online pick is there again afterwards. */
export const OFFLINE_ALBUM_SELECTION_KEY = 'random-album-selection-offline';
export const SELECTION_MAX_AGE_MINUTES = 60;
export const SELECTION_SIZE = 6;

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
  /**
   * The keys of the albums to pick from, or a picker that runs only when a pick is due: it answers
   * up to the number asked for, picked at random.
   */
  pool: readonly string[] | ((size: number) => Promise<readonly string[]>);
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
    const picked = pickRandom(typeof pool === 'function' ? await pool(size) : pool, size);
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

/** Albums read at once while picking: few at first, more while too few of them may be picked. */
const FIRST_BATCH = 12;

/**
 * Up to `size` of the keys picked at random among the albums `accepts` takes: the keys in random
 * order, whose albums are read a batch at a time until enough were taken. The first `size` taken
 * of a random order are a random pick of all those it would take, and where most are taken the
 * few records of a batch or two are read instead of every album's.
 */
export async function pickAlbumsWhere(
  keys: readonly string[],
  size: number,
  accepts: (album: AlbumRecord) => boolean
): Promise<string[]> {
  const order = [...keys];
  const picked: string[] = [];
  let batch = FIRST_BATCH;
  for (let at = 0; at < order.length && picked.length < size; batch *= 2) {
    const end = Math.min(order.length, at + Math.max(batch, 2 * (size - picked.length)));
    // the next keys of a random order, drawn from those left (a partial shuffle)
    for (let i = at; i < end; i++) {
      const j = i + randomInt({ max: order.length - i });
      [order[i], order[j]] = [order[j], order[i]];
    }
    const albums = await getAlbums(order.slice(at, end));
    for (const album of albums) if (album && picked.length < size && accepts(album)) picked.push(album.albumId);
    at = end;
  }
  return picked;
}

/**
 * The home shelf's pick: up to `size` albums of 6 to 999 tracks held by an enabled library; while
 * the interface is offline, only those it can play: the albums of an enabled folder library (on
 * this computer's disks) and those kept offline.
 */
export async function homeAlbumPick(size: number): Promise<string[]> {
  const enabled = new Set(enabledLibraryIds());
  const inPool = ({ tracks, libraryIds }: AlbumRecord) =>
    typeof tracks === 'number' && tracks >= 6 && tracks < 1000 && (libraryIds ?? []).some((id) => enabled.has(id));
  if (!connectivity.isGlobalOffline) return pickAlbumsWhere(await listAlbumKeys(), size, inPool);
  const local = new Set(listLibraries({ type: 'filesystem', disabled: false }).map((l) => l.libraryId));
  const [keys, offline] = await Promise.all([listAlbumKeys(), downloadedIds({ type: 'album' })]);
  return pickAlbumsWhere(
    keys,
    size,
    (album) => inPool(album) && (offline.has(album.albumId) || (album.libraryIds ?? []).some((id) => local.has(id)))
  );
}
