// The selection and paging engine: an album query known by the ordered keys of its albums, read
// a page at a time, with the key lists and counts kept until the tables they come from are written.

import Dexie, { cmp } from 'dexie';
import { afterNextPaint } from '$shell/frames';
import { db } from '../database';
import type { AlbumRecord } from '../records';

export type AlbumCollection = ReturnType<typeof db.albums.toCollection>;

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
        void afterNextPaint().then(() => {
          if (db.isOpen()) this.readKeys().catch((error) => console.debug('Album keys not kept', error));
        });
        return head;
      }
    }
    const keys = (await this.readKeys()).slice(start, end);
    return (await db.albums.bulkGet(keys)).filter((album): album is AlbumRecord => !!album);
  }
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
export function keptCount(tables: string[], name: string, read: () => Promise<number>): Promise<number> {
  return db.reads.read(tables, `count: ${name}`, read);
}

/**
 * Keys of the albums whose `tracks` count is above 0; kept as one set. Where the few albums without
 * tracks are known, every key but theirs (the table's own keys cost a fraction of an index's);
 * else from the `tracks` index.
 */
export function keysWithTracks(): Promise<Set<string>> {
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
export function albumsWithoutTracks(): Promise<AlbumRecord[] | undefined> {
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
export function keysListedTwice(index: string): Promise<string[]> {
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

/**
 * Albums read for a count come a hundred at a time: the webview makes every record of one answer
 * on the page's thread in one go, so the thousands of albums of a large library in one read hold
 * up the page for a long frame (500 albums took up to half a second on a busy machine), and a
 * count that a live panel runs again after each write of an ingestion would stall it again and
 * again.
 */
export const ALBUMS_PER_READ = 100;

/** The albums of `keys` (those still stored), `ALBUMS_PER_READ` at a time, each read handed to `take`. */
export async function eachAlbumRead(keys: readonly string[], take: (albums: AlbumRecord[]) => void): Promise<void> {
  for (let start = 0; start < keys.length; start += ALBUMS_PER_READ) {
    const albums = await db.albums.bulkGet(keys.slice(start, start + ALBUMS_PER_READ));
    take(albums.filter((album): album is AlbumRecord => !!album));
  }
}

/**
 * Every album in key order, `ALBUMS_PER_READ` at a time, each read handed to `take`; `between`,
 * when given, is awaited between two reads.
 */
export async function eachAlbumReadOfAll(
  take: (albums: AlbumRecord[]) => void,
  between?: () => Promise<void>
): Promise<void> {
  let last: string | undefined;
  for (;;) {
    if (last !== undefined && between) await between();
    const from = last === undefined ? db.albums.toCollection() : db.albums.where(':id').above(last);
    const albums = await from.limit(ALBUMS_PER_READ).toArray();
    if (albums.length > 0) take(albums);
    if (albums.length < ALBUMS_PER_READ) return;
    last = albums[albums.length - 1].albumId;
  }
}

/** Keys of the library's albums, key order, through the multi-entry `libraryIds` index. */
export function libraryAlbumKeys(libraryId: string): Promise<string[]> {
  return indexKeys('libraryIds', [libraryId]);
}

export function libraryAlbums(libraryId: string): AlbumCollection {
  return db.albums.where('libraryIds').equals(libraryId);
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
