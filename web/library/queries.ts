// The library queries: lookups, lists in fixed orders, counts, pages of albums, the narrow album
// and track writes and the deletion of an album. Pages and other subsystems read albums, tracks
// and artists only through these.

import { cmp, type Collection, type InsertType } from 'dexie';
import { db } from './database';
import { albumSourceIds } from './albumMembership';
import { resetFolderToPending } from './folders';
import type { AlbumRecord, ArtistRecord, TrackRecord } from './records';

/** An album query that has not run yet: page it, list it or count it. */
export type AlbumSelection = Collection<AlbumRecord, string, InsertType<AlbumRecord, 'albumId'>>;

export interface Page<T> {
  items: (T & { index: number })[];
  hasMore: boolean;
}

export const ALBUM_PAGE_SIZE = 20;

/** Reads one page of a selection: skips `offset`, reads `limit` + 1 to tell `hasMore`. */
export async function readPage<T>(
  selection: Collection<T, any, any>,
  { offset = 0, limit = ALBUM_PAGE_SIZE }: { offset?: number; limit?: number } = {}
): Promise<Page<T>> {
  const read = await selection.offset(offset).limit(limit + 1).toArray();
  return {
    items: read.slice(0, limit).map((item, position) => ({ ...item, index: offset + position })),
    hasMore: read.length > limit
  };
}

function holdsLibrary(album: AlbumRecord, libraryId: string): boolean {
  return Array.isArray(album.libraryIds) && album.libraryIds.includes(libraryId);
}

function libraryAlbums(libraryId: string): AlbumSelection {
  return db.albums.filter((album) => holdsLibrary(album, libraryId));
}

// ---- tracks ----

/** Every track, in descending `trackId` order. */
export function listTracks(): Promise<TrackRecord[]> {
  return db.tracks.reverse().toArray();
}

export function getTrack(trackId: string): Promise<TrackRecord | undefined> {
  return db.tracks.get(trackId);
}

export function updateTrack(trackId: string, changes: Record<string, unknown>): Promise<number> {
  return db.tracks.update(trackId, changes);
}

export function countTracks(): Promise<number> {
  return db.tracks.count();
}

/** Reads a disc or track number the way a base-10 integer is read from the start of a text. */
function leadingInteger(part: { no?: unknown } | undefined): number {
  return Number.parseInt(String(part?.no), 10);
}

/** The file name at the end of a source address (after its last slash or backslash). */
function fileName(track: TrackRecord): string {
  const ref = typeof track.sourceRef === 'string' ? track.sourceRef : '';
  return ref.slice(Math.max(ref.lastIndexOf('/'), ref.lastIndexOf('\\')) + 1);
}

// Natural order: "2 b.wav" before "10 a.wav".
const fileNameOrder = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

/**
 * Play order: disc number, then track number, then the file name in natural order, so that
 * tracks without numbers (WAV files, untagged files) keep the order of their files; a difference
 * that cannot be computed is a tie.
 */
export function compareTrackOrder(a: TrackRecord, b: TrackRecord): number {
  const byDisc = leadingInteger(a.disk) - leadingInteger(b.disk);
  if (byDisc) return byDisc;
  const byTrack = leadingInteger(a.track) - leadingInteger(b.track);
  if (byTrack) return byTrack;
  return fileNameOrder.compare(fileName(a), fileName(b));
}

/** The album's tracks in play order; full ties keep `trackId` order (the index order, sort is stable). */
export async function listAlbumTracks({ albumId }: { albumId: string }): Promise<TrackRecord[]> {
  const tracks = await db.tracks.where('albumId').equals(albumId).toArray();
  return tracks.sort(compareTrackOrder);
}

export function deleteAlbumTracks(albumId: string): Promise<number> {
  return db.tracks.where('albumId').equals(albumId).delete();
}

export async function countLibraryTracks(libraryId: string): Promise<number> {
  const albumIds = await libraryAlbums(libraryId).primaryKeys();
  if (albumIds.length === 0) return 0;
  // One keyed count per album through the `albumId` index; a cursor hopping from album to album
  // over the whole index costs far more.
  const counts = await Promise.all(albumIds.map((albumId) => db.tracks.where('albumId').equals(albumId).count()));
  return counts.reduce((sum, count) => sum + count, 0);
}

// ---- albums: lookups and lists ----

export function listAlbums(): Promise<AlbumRecord[]> {
  return db.albums.toArray();
}

export function getAlbum(albumId: string): Promise<AlbumRecord | undefined> {
  return db.albums.get(albumId);
}

/** One entry per identifier, in the given order; nothing where no album has it. */
export function getAlbums(albumIds: string[]): Promise<(AlbumRecord | undefined)[]> {
  return db.albums.bulkGet(albumIds);
}

/** The albums that exist among the identifiers, each once, in `albumId` order. */
export function listAlbumsByIds(albumIds: string[]): Promise<AlbumRecord[]> {
  return db.albums.where(':id').anyOf(albumIds).toArray();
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

export function albumsWithoutMusicBrainz(): AlbumSelection {
  return db.albums.filter((album) => album.musicbrainz?.status === 'none');
}

export function albumsInSeveralLibraries(): AlbumSelection {
  return db.albums.filter((album) => Array.isArray(album.libraryIds) && album.libraryIds.length >= 2);
}

export function albumsWithSeveralSources(): AlbumSelection {
  return db.albums.filter((album) => Array.isArray(album.sourceIds) && album.sourceIds.length >= 2);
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
  const selection = db.albums.filter((album) => holdsLibrary(album, libraryId) && (album.tracks ?? 0) > 0);
  return readPage<AlbumRecord>(selection, { offset, limit });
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
  const candidates = await db.albums.filter((album) => isEnrichCandidate(album, libraryId)).toArray();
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

// ---- albums: counts ----

export function countAlbums(): Promise<number> {
  return db.albums.count();
}

export function countAlbumsWithoutMusicBrainz(): Promise<number> {
  return albumsWithoutMusicBrainz().count();
}

export function countAlbumsInSeveralLibraries(): Promise<number> {
  return albumsInSeveralLibraries().count();
}

export function countAlbumsWithSeveralSources(): Promise<number> {
  return albumsWithSeveralSources().count();
}

export function countAlbumsByMusicBrainzStatus({ status, libraryId }: { status: string; libraryId?: string }) {
  return db.albums
    .filter((album) => album.musicbrainz?.status === status && (!libraryId || holdsLibrary(album, libraryId)))
    .count();
}

export async function countAlbumsByFormat({ format, libraryId }: { format: string; libraryId?: string }) {
  const byFormat = db.albums.where('format').equals(format);
  if (!libraryId) return byFormat.count();
  // A bulk read of the index range is much cheaper than a filtering cursor over it.
  return (await byFormat.toArray()).filter((album) => holdsLibrary(album, libraryId)).length;
}

export function countLibraryAlbums(libraryId: string): Promise<number> {
  return libraryAlbums(libraryId).count();
}

export async function countLibraryRecords(): Promise<{ artists: number; albums: number; tracks: number }> {
  const [artists, albums, tracks] = await Promise.all([db.artists.count(), db.albums.count(), db.tracks.count()]);
  return { artists, albums, tracks };
}

// ---- artists ----

export function countArtists(): Promise<number> {
  return db.artists.count();
}

export async function countLibraryArtists(libraryId: string): Promise<number> {
  const albums = await libraryAlbums(libraryId).toArray();
  return new Set(albums.map((album) => album.artistId).filter((artistId) => !!artistId)).size;
}

/** A value the database can order as a key (the kinds a year may take: numbers, dates, texts). */
function isKey(value: unknown): boolean {
  if (typeof value === 'number') return !Number.isNaN(value);
  if (typeof value === 'string') return true;
  if (value instanceof Date) return !Number.isNaN(value.getTime());
  return false;
}

/** Compares years as the database compares keys (numbers before dates before texts); albums without one last. */
function compareYears(a: AlbumRecord, b: AlbumRecord): number {
  const aKey = isKey(a.year);
  const bKey = isKey(b.year);
  if (aKey && bKey) return cmp(a.year, b.year);
  return aKey === bKey ? 0 : aKey ? -1 : 1;
}

export async function getArtistWithAlbums(
  artistId: string
): Promise<{ artist: ArtistRecord | undefined; albums: AlbumRecord[] }> {
  const [artist, albums] = await Promise.all([
    db.artists.get(artistId),
    db.albums.where('artistId').equals(artistId).toArray()
  ]);
  return { artist, albums: albums.sort(compareYears) };
}

// ---- writes ----

/** Applies field changes; a dotted key sets a nested field, an absent value removes the field. */
export function updateAlbum(albumId: string, changes: Record<string, unknown>): Promise<number> {
  return db.albums.update(albumId, changes);
}

export function putAlbum(album: AlbumRecord): Promise<string> {
  return db.albums.put(album);
}

export async function updateAlbumAndTracks({
  albumId,
  albumUpdates,
  trackUpdates
}: {
  albumId: string;
  albumUpdates: Record<string, unknown>;
  trackUpdates: { key: string; changes: Record<string, unknown> }[];
}): Promise<void> {
  await db.transaction('rw', db.albums, db.tracks, async () => {
    await db.albums.update(albumId, albumUpdates);
    await db.tracks.bulkUpdate(trackUpdates);
  });
}

/**
 * Deletes the album and its tracks and sets each of its source folders back to PENDING, all in
 * one transaction: a folder that is not stored undoes the whole deletion.
 */
export async function deleteAlbum({ albumId }: { albumId: string }): Promise<void> {
  const album = await db.albums.get(albumId);
  if (!album) throw new Error(`Album not found: ${albumId}`);
  const sourceIds = albumSourceIds(album);
  await db.transaction('rw', db.albums, db.tracks, db.folders, async () => {
    await deleteAlbumTracks(albumId);
    await db.albums.delete(albumId);
    for (const sourceId of sourceIds) await resetFolderToPending(sourceId);
  });
}
