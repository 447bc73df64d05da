// Album look-ups and lists in fixed orders, and the albums that wait for enrichment.

import { cmp } from 'dexie';
import { db } from '../database';
import type { AlbumRecord, TrackRecord } from '../records';
import { ALBUM_PAGE_SIZE, AlbumSelection, indexSelection, keysListedTwice, readPage, type Page } from './selection';

export function listAlbums(): Promise<AlbumRecord[]> {
  return db.albums.toArray();
}

/**
 * Every album's primary library, by album identifier, for albums that name one: from the
 * `libraryId` index (its distinct libraries, then each one's album keys), so no record is read;
 * kept until the albums table is written. The map is shared: callers must not change it.
 */
export function albumPrimaryLibraries(): Promise<ReadonlyMap<string, string>> {
  return db.reads.read(['albums'], 'album primary libraries', async () => {
    const libraryIds = (await db.albums.orderBy('libraryId').uniqueKeys()) as string[];
    const keys = await Promise.all(
      libraryIds.map((libraryId) => db.albums.where('libraryId').equals(libraryId).primaryKeys())
    );
    const map = new Map<string, string>();
    libraryIds.forEach((libraryId, i) => keys[i].forEach((albumId) => map.set(albumId as string, libraryId)));
    return map;
  });
}

/**
 * The primary library of each of these albums, by album identifier: an album that no longer
 * exists or names none is left out.
 */
export async function primaryLibrariesOf(albumIds: readonly string[]): Promise<Map<string, string>> {
  const albums = await db.albums.bulkGet([...albumIds]);
  const map = new Map<string, string>();
  for (const album of albums) if (album?.libraryId !== undefined) map.set(album.albumId, album.libraryId);
  return map;
}

export function getAlbum(albumId: string): Promise<AlbumRecord | undefined> {
  return db.albums.get(albumId);
}

/** One entry per identifier, in the given order; nothing where no album has it. */
export function getAlbums(albumIds: string[]): Promise<(AlbumRecord | undefined)[]> {
  return db.albums.bulkGet(albumIds);
}

/** The albums that exist among the identifiers, each once, in `albumId` order. */
export async function listAlbumsByIds(albumIds: string[]): Promise<AlbumRecord[]> {
  // keyed reads of the few records asked for; a cursor jumping between them costs a round trip each
  const ordered = [...new Set(albumIds)].sort(cmp);
  return (await db.albums.bulkGet(ordered)).filter((album): album is AlbumRecord => !!album);
}

export async function getAlbumOfTrack(trackId: string): Promise<AlbumRecord | undefined> {
  const track = await db.tracks.get(trackId);
  if (!track?.albumId) return undefined;
  return db.albums.get(track.albumId);
}

/** Albums whose `tracks` lies in any [lower, upper) range, by `tracks`, ties by `albumId`. */
export async function albumsByTrackCount(ranges: [number, number][]): Promise<AlbumRecord[]> {
  // One index read per range (a bulk read, far cheaper than a cursor hopping between ranges),
  // then merged back into index order; overlapping ranges give an album once.
  const reads = await Promise.all(
    ranges.map(([lower, upper]) => db.albums.where('tracks').between(lower, upper, true, false).toArray())
  );
  if (reads.length === 1) return reads[0];
  const byId = new Map(reads.flat().map((album) => [album.albumId, album]));
  return [...byId.values()].sort(
    (a, b) => cmp(a.tracks, b.tracks) || (a.albumId < b.albumId ? -1 : a.albumId > b.albumId ? 1 : 0)
  );
}

/**
 * Every album's key, in `albumId` order: the table's own keys, which cost a fraction of a read of
 * an index (an index's keys are read with its records).
 */
export async function listAlbumKeys(): Promise<string[]> {
  return (await db.albums.toCollection().primaryKeys()) as string[];
}

export function albumsWithoutMusicBrainz(): AlbumSelection {
  return indexSelection('musicbrainz.status', ['none']);
}

export function albumsInSeveralLibraries(): AlbumSelection {
  return new AlbumSelection(() => keysListedTwice('libraryIds'));
}

export function albumsWithSeveralSources(): AlbumSelection {
  return new AlbumSelection(() => keysListedTwice('sourceIds'));
}

/** The library's albums that have tracks, in `albumId` order, one page at a time. */
export function listLibraryAlbumsPage({
  libraryId,
  offset = 0,
  limit = ALBUM_PAGE_SIZE
}: {
  libraryId: string;
  offset?: number;
  limit?: number;
}): Promise<Page<AlbumRecord>> {
  return readPage(indexSelection('libraryIds', [libraryId], { withTracks: true }), { offset, limit });
}

function holdsLibrary(album: AlbumRecord, libraryId: string): boolean {
  return Array.isArray(album.libraryIds) && album.libraryIds.includes(libraryId);
}

export function isEnrichCandidate(album: AlbumRecord, libraryId: string): boolean {
  return (
    album.musicbrainz?.status === 'tagged' &&
    !!album.musicbrainz_releasegroupid &&
    !!album.musicbrainz_albumid &&
    !album.musicbrainz.enrichError &&
    holdsLibrary(album, libraryId)
  );
}

/** The library's albums that wait for enrichment, oldest `musicbrainz.matchedAt` first. */
export async function listEnrichCandidates({ libraryId }: { libraryId: string }): Promise<AlbumRecord[]> {
  const tagged = db.albums.where('musicbrainz.status').equals('tagged');
  const candidates = await tagged.filter((album) => isEnrichCandidate(album, libraryId)).toArray();
  const matchedAt = (album: AlbumRecord) => album.musicbrainz?.matchedAt ?? '';
  // Time texts of one fixed form: code-unit order is time order.
  return candidates.sort((a, b) => (matchedAt(a) < matchedAt(b) ? -1 : matchedAt(a) > matchedAt(b) ? 1 : 0));
}

type LikedItem = { albumId: string; [field: string]: unknown };

/** Names an item's `albumId` as an album, else as a track, else gives the item back unchanged. */
export async function resolveLikedItem<T extends LikedItem>(
  item: T
): Promise<T | (T & { type: 'album'; album: AlbumRecord }) | (T & { type: 'track'; track: TrackRecord })> {
  const album = await db.albums.get(item.albumId);
  if (album) return { ...item, type: 'album', album };
  const track = await db.tracks.get(item.albumId);
  if (track) return { ...item, type: 'track', track };
  return item;
}
