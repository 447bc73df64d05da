// The library queries: lookups, lists in fixed orders, counts, pages of albums, the narrow album
// and track writes and the deletion of an album. Pages and other subsystems read albums, tracks
// and artists only through these.

import Dexie, { cmp } from 'dexie';
import { db } from './database';
import { albumSourceIds } from './albumMembership';
import { resetFolderToPending } from './folders';
import type { AlbumRecord, ArtistRecord, TrackRecord } from './records';

type AlbumCollection = ReturnType<typeof db.albums.toCollection>;

export interface Page<T> {
  items: (T & { index: number })[];
  hasMore: boolean;
}

export const ALBUM_PAGE_SIZE = 20;

/**
 * Reads of a selection that need no key list, for the first visit of a page: in the webview each
 * index entry read costs about as much as reading a small record, so the key list of a large
 * category costs tens of milliseconds while its first records and its count cost a few. Each
 * answers nothing where it cannot tell, and the key list decides.
 */
export interface SelectionShortcuts {
  /** The first `count` albums of the list (fewer only at its end). */
  head?: (count: number) => Promise<AlbumRecord[] | undefined>;
  /** The length of the list. */
  count?: () => Promise<number | undefined>;
}

/**
 * An album query that has not run yet: page it, list it or count it. It is known by the ordered
 * keys of its albums, which the indexes give without reading a record, so a page reads only its
 * own albums and a count reads none.
 */
export class AlbumSelection {
  constructor(
    private readonly readKeys: () => Promise<string[]>,
    private readonly shortcuts: SelectionShortcuts = {}
  ) {}

  /** A selection over a collection that must read the records to decide (a filter), kept under `name`. */
  static scanning(name: string, collection: () => AlbumCollection): AlbumSelection {
    return new AlbumSelection(() => keptAlbumKeys(name, async () => (await collection().primaryKeys()) as string[]));
  }

  primaryKeys(): Promise<string[]> {
    return this.readKeys();
  }

  async count(): Promise<number> {
    return (await this.shortcuts.count?.()) ?? (await this.readKeys()).length;
  }

  toArray(): Promise<AlbumRecord[]> {
    return this.readWindow(0, Infinity);
  }

  /**
   * The albums at `start` up to `end` of the list. The keys are mostly kept ones, so the records
   * are read apart from them; an album deleted in between is left out. The first page is read
   * without the key list where the selection can; the key list is then read once the page is
   * drawn, so that the next pages find it kept.
   */
  async readWindow(start: number, end: number): Promise<AlbumRecord[]> {
    if (start === 0 && end !== Infinity && this.shortcuts.head) {
      const head = await this.shortcuts.head(end);
      if (head) {
        afterNextFrame(() => {
          if (db.isOpen()) this.readKeys().catch((error) => console.debug('Album keys not kept', error));
        });
        return head;
      }
    }
    const keys = (await this.readKeys()).slice(start, end);
    return (await db.albums.bulkGet(keys)).filter((album): album is AlbumRecord => !!album);
  }
}

/** Runs `work` once the next frame has been drawn; at once where no frames are drawn (outside a page). */
function afterNextFrame(work: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(work, 0));
  else setTimeout(work, 0);
}

/** Reads one page of a selection: skips `offset`, reads `limit` + 1 to tell `hasMore`. */
export async function readPage(
  selection: AlbumSelection,
  { offset = 0, limit = ALBUM_PAGE_SIZE }: { offset?: number; limit?: number } = {}
): Promise<Page<AlbumRecord>> {
  const read = await selection.readWindow(offset, offset + limit + 1);
  return {
    items: read.slice(0, limit).map((item, position) => ({ ...item, index: offset + position })),
    hasMore: read.length > limit
  };
}

/**
 * Album keys read by `read`, kept under `name` until the albums table is written; each caller
 * gets its own copy of the list.
 */
export async function keptAlbumKeys(name: string, read: () => Promise<string[]>): Promise<string[]> {
  return (await db.reads.read(['albums'], `album keys: ${name}`, read)).slice();
}

/** A count kept under `name` until one of `tables` is written. */
function keptCount(tables: string[], name: string, read: () => Promise<number>): Promise<number> {
  return db.reads.read(tables, `count: ${name}`, read);
}

/**
 * Keys of the albums whose `tracks` count is above 0; kept as one set. Where the few albums without
 * tracks are known, every key but theirs (the table's own keys cost a fraction of an index's);
 * else from the `tracks` index.
 */
function keysWithTracks(): Promise<Set<string>> {
  return db.reads.read(['albums'], 'album keys with tracks', async () => {
    const without = await albumsWithoutTracks();
    if (!without) return new Set((await db.albums.where('tracks').above(0).primaryKeys()) as string[]);
    const left = new Set(without.map((album) => album.albumId));
    return new Set(((await db.albums.toCollection().primaryKeys()) as string[]).filter((key) => !left.has(key)));
  });
}

/**
 * The keys of the index's entries equal to `value`, key order. When every album is among them
 * (one library, say), the table's own keys: two counts tell, and those keys cost a fraction of
 * the index's.
 */
function keysUnder(index: string, value: unknown): Promise<string[]> {
  return readAlbumsTogether(async () => {
    const under = db.albums.where(index).equals(value as string);
    const [listed, all] = await Promise.all([under.count(), db.albums.count()]);
    return (await (listed === all ? db.albums.toCollection() : under).primaryKeys()) as string[];
  });
}

/**
 * Runs reads that decide together in one read-only transaction of the albums table, so that they
 * see one state of it; inside a caller's transaction, in that one.
 */
function readAlbumsTogether<T>(reads: () => Promise<T>): Promise<T> {
  return Dexie.currentTransaction ? reads() : db.transaction('r', db.albums, reads);
}

/** The keys of an index's entries equal to any of the values, in index order (value, then key). */
export async function indexKeys(index: string, values: unknown[]): Promise<string[]> {
  const ordered = [...new Set(values)].sort(cmp);
  const reads = await Promise.all(
    ordered.map((value) => keptAlbumKeys(`${index} = ${JSON.stringify(value)}`, () => keysUnder(index, value)))
  );
  return reads.flat();
}

/** A valid key of an index: what the database files an album under (anything else it leaves out). */
function isIndexKey(value: unknown): boolean {
  if (typeof value === 'number') return !Number.isNaN(value);
  if (typeof value === 'string') return true;
  if (value instanceof Date) return !Number.isNaN(value.getTime());
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return true;
  return Array.isArray(value) && value.every(isIndexKey);
}

/** Whether the `tracks` index files the album above 0, as `keysWithTracks` finds it. */
function hasTracks(album: AlbumRecord): boolean {
  return isIndexKey(album.tracks) && cmp(album.tracks, 0) > 0;
}

/** Whether the album is among the entries of `index` equal to `value` (one per list element in a multi-entry index). */
function listedUnder(album: AlbumRecord, index: string, value: unknown): boolean {
  const field: unknown = Dexie.getByKeyPath(album, index);
  const entries = db.albums.schema.idxByName[index]?.multi && Array.isArray(field) ? field : [field];
  return entries.some((entry) => isIndexKey(entry) && cmp(entry, value) === 0);
}

/** More albums without tracks than this, and the key lists decide the first pages and counts. */
const FEW_WITHOUT_TRACKS = 200;

/**
 * The albums that `keysWithTracks` leaves out, when they are few: those the `tracks` index files
 * at 0 or below, read by three small requests. Nothing when some album is not in that index at all
 * (its `tracks` is no key; only the whole key list tells which) or when they are many. Kept until
 * the albums table is written.
 */
function albumsWithoutTracks(): Promise<AlbumRecord[] | undefined> {
  return db.reads.read(['albums'], 'albums without tracks', () =>
    readAlbumsTogether(async () => {
      const [all, filed, keys] = await Promise.all([
        db.albums.count(),
        db.albums.orderBy('tracks').count(),
        db.albums.where('tracks').belowOrEqual(0).primaryKeys()
      ]);
      if (all !== filed || keys.length > FEW_WITHOUT_TRACKS) return undefined;
      return (await db.albums.bulkGet(keys as string[])).filter((album): album is AlbumRecord => !!album);
    })
  );
}

/**
 * The first `count` albums listed under `index` with one of `values` (sorted), in index order,
 * read from the index itself: each value's first `count` entries, and as many more as there are
 * albums without tracks to leave out. Nothing when those are not known, or when a value's entries
 * held more of them than were known (a write in between).
 */
async function readIndexHead(
  index: string,
  values: unknown[],
  count: number,
  withTracks: boolean
): Promise<AlbumRecord[] | undefined> {
  const without = withTracks ? await albumsWithoutTracks() : [];
  if (!without) return undefined;
  const wanted = count + without.length;
  const reads = await Promise.all(
    values.map((value) =>
      db.albums
        .where(index)
        .equals(value as string)
        .limit(wanted)
        .toArray()
    )
  );
  const head: AlbumRecord[] = [];
  for (const read of reads) {
    const listed = withTracks ? read.filter(hasTracks) : read;
    if (read.length === wanted && listed.length < count) return undefined;
    head.push(...listed);
    if (head.length >= count) break;
  }
  return head.slice(0, count);
}

/** How many albums are listed under `index` with one of `values`, from the index's counts. */
async function countUnder(index: string, values: unknown[], withTracks: boolean): Promise<number | undefined> {
  const without = withTracks ? await albumsWithoutTracks() : [];
  if (!without) return undefined;
  const counts = await Promise.all(
    values.map((value) =>
      db.albums
        .where(index)
        .equals(value as string)
        .count()
    )
  );
  const listed = counts.reduce((sum, n) => sum + n, 0);
  return (
    listed - values.reduce<number>((sum, value) => sum + without.filter((a) => listedUnder(a, index, value)).length, 0)
  );
}

/**
 * The albums listed under `index` with any of `values`, in index order (value, then key); with
 * `withTracks`, only those with tracks. Its first page and its count are read without the key
 * lists (the count kept until the albums table is written); further pages use the kept key lists.
 */
export function indexSelection(index: string, values: unknown[], { withTracks = false } = {}): AlbumSelection {
  const ordered = [...new Set(values)].sort(cmp);
  const keys = () => indexKeys(index, ordered);
  return new AlbumSelection(withTracks ? () => keysWithTracksAmong(keys) : keys, {
    head: (count) => readIndexHead(index, ordered, count, withTracks),
    count: () =>
      db.reads.read(
        ['albums'],
        `count: ${withTracks ? 'with tracks, ' : ''}${index} in ${JSON.stringify(ordered)}`,
        () => countUnder(index, ordered, withTracks)
      )
  });
}

/** Keys that occur at least twice in a multi-entry index (albums with two or more list entries), key order. */
function keysListedTwice(index: string): Promise<string[]> {
  return keptAlbumKeys(`listed twice in ${index}`, async () => {
    const seen = new Map<string, number>();
    for (const key of (await db.albums.orderBy(index).primaryKeys()) as string[])
      seen.set(key, (seen.get(key) ?? 0) + 1);
    return [...seen]
      .filter(([, times]) => times >= 2)
      .map(([key]) => key)
      .sort();
  });
}

/** The keys kept in list order where the filter set holds them. */
export function keepKeys(keys: string[], kept: Set<string>): string[] {
  return keys.filter((key) => kept.has(key));
}

/** Keys of the library's albums, key order, through the multi-entry `libraryIds` index. */
function libraryAlbumKeys(libraryId: string): Promise<string[]> {
  return indexKeys('libraryIds', [libraryId]);
}

function libraryAlbums(libraryId: string): AlbumCollection {
  return db.albums.where('libraryIds').equals(libraryId);
}

function holdsLibrary(album: AlbumRecord, libraryId: string): boolean {
  return Array.isArray(album.libraryIds) && album.libraryIds.includes(libraryId);
}

/** The keys of albums with tracks among the given keys, in the keys' order. */
async function keysWithTracksAmong(readKeys: () => Promise<string[]>): Promise<string[]> {
  const [keys, kept] = await Promise.all([readKeys(), keysWithTracks()]);
  return keepKeys(keys, kept);
}

/** A selection of albums with tracks among the given keys, in the keys' order. */
export function withTracks(readKeys: () => Promise<string[]>): AlbumSelection {
  return new AlbumSelection(() => keysWithTracksAmong(readKeys));
}

/**
 * Reads and keeps the key lists and counts that the home page and the first page of each library
 * are made from, so that opening them costs only their own records.
 */
export async function keepBrowseReads(libraryIds: readonly string[]): Promise<void> {
  await Promise.all([
    keysWithTracks(),
    albumsWithoutTracks(),
    countLibraryRecords(),
    ...libraryIds.flatMap((libraryId) => [libraryAlbumKeys(libraryId), countLibraryAlbums(libraryId)])
  ]);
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
  return keptCount(['tracks'], 'tracks', () => db.tracks.count());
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

export function countLibraryTracks(libraryId: string): Promise<number> {
  return keptCount(['albums', 'tracks'], `tracks of library ${JSON.stringify(libraryId)}`, async () => {
    const albumIds = await libraryAlbumKeys(libraryId);
    if (albumIds.length === 0) return 0;
    // One keyed count per album through the `albumId` index; a cursor hopping from album to album
    // over the whole index costs far more.
    const counts = await Promise.all(albumIds.map((albumId) => db.tracks.where('albumId').equals(albumId).count()));
    return counts.reduce((sum, count) => sum + count, 0);
  });
}

// ---- albums: lookups and lists ----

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

// ---- albums: counts ----

export function countAlbums(): Promise<number> {
  return keptCount(['albums'], 'albums', () => db.albums.count());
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

export async function countAlbumsByMusicBrainzStatus({ status, libraryId }: { status: string; libraryId?: string }) {
  const byStatus = db.albums.where('musicbrainz.status').equals(status);
  if (!libraryId) return byStatus.count();
  return countInLibrary(byStatus, libraryId);
}

export async function countAlbumsByFormat({ format, libraryId }: { format: string; libraryId?: string }) {
  const byFormat = db.albums.where('format').equals(format);
  if (!libraryId) return byFormat.count();
  return countInLibrary(byFormat, libraryId);
}

/** How many albums of an index range the library holds, from the two indexes' keys alone. */
async function countInLibrary(range: AlbumCollection, libraryId: string): Promise<number> {
  const [keys, inLibrary] = await Promise.all([range.primaryKeys(), libraryAlbumKeys(libraryId)]);
  return keepKeys(keys as string[], new Set(inLibrary)).length;
}

export function countLibraryAlbums(libraryId: string): Promise<number> {
  return keptCount(['albums'], `albums of library ${JSON.stringify(libraryId)}`, () =>
    libraryAlbums(libraryId).count()
  );
}

export async function countLibraryRecords(): Promise<{ artists: number; albums: number; tracks: number }> {
  const [artists, albums, tracks] = await Promise.all([countArtists(), countAlbums(), countTracks()]);
  return { artists, albums, tracks };
}

// ---- artists ----

export function countArtists(): Promise<number> {
  return keptCount(['artists'], 'artists', () => db.artists.count());
}

export function countLibraryArtists(libraryId: string): Promise<number> {
  return keptCount(['albums'], `artists of library ${JSON.stringify(libraryId)}`, async () => {
    const albums = await libraryAlbums(libraryId).toArray();
    return new Set(albums.map((album) => album.artistId).filter((artistId) => !!artistId)).size;
  });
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
