import 'fake-indexeddb/auto';
import Dexie, { liveQuery } from 'dexie';
import { beforeEach, describe, expect, it } from 'vitest';
import { DATABASE_NAME, db, KorvelDatabase } from './database';
import {
  countAlbums,
  countLibraryAlbums,
  countLibraryArtists,
  countLibraryRecords,
  countLibraryTracks,
  deleteAlbum,
  indexKeys,
  listLibraryAlbumsPage,
  readPage,
  updateAlbum,
  withTracks
} from './queries';
import { ReadCache, writtenTables } from './readCache';
import type { AlbumRecord, TrackRecord } from './records';
import { freshDatabase } from '$testing/testDatabase';

beforeEach(freshDatabase);

const albumOf = (i: number, extra: Partial<AlbumRecord> = {}): AlbumRecord => ({
  albumId: `a${String(i).padStart(3, '0')}`,
  artistId: `artist${i % 3}`,
  libraryIds: ['L'],
  tracks: 2,
  format: 'lp',
  ...extra
});
const trackOf = (albumId: string, n: number): TrackRecord => ({ trackId: `${albumId}-${n}`, albumId }) as TrackRecord;

async function fill(albums: number): Promise<void> {
  const records = Array.from({ length: albums }, (_, i) => albumOf(i));
  await db.albums.bulkPut(records);
  await db.tracks.bulkPut(records.flatMap((album) => [trackOf(album.albumId, 1), trackOf(album.albumId, 2)]));
}

const lps = () => withTracks(() => indexKeys('format', ['lp']));

/** What the pages show, read through the kept reads. */
async function shown() {
  const [page, records, libraryAlbums, libraryTracks, libraryArtists, lpPage, lpCount] = await Promise.all([
    listLibraryAlbumsPage({ libraryId: 'L', offset: 20 }),
    countLibraryRecords(),
    countLibraryAlbums('L'),
    countLibraryTracks('L'),
    countLibraryArtists('L'),
    readPage(lps()),
    lps().count()
  ]);
  return {
    page: page.items.map((album) => album.albumId),
    hasMore: page.hasMore,
    records,
    libraryAlbums,
    libraryTracks,
    libraryArtists,
    lps: lpPage.items.map((album) => album.albumId),
    lpCount
  };
}

/** The same answers read afresh: a new connection starts with nothing kept. */
async function truth() {
  db.close();
  await db.open();
  return shown();
}

describe('kept reads', () => {
  it('are answered from memory until a write: a write that bypasses Dexie is not seen', async () => {
    await fill(30);
    const before = await shown();
    await new Promise<void>((resolve, reject) => {
      const tx = db.backendDB().transaction('albums', 'readwrite');
      tx.objectStore('albums').put(albumOf(100));
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    expect(await shown()).toEqual(before);
    expect((await truth()).records.albums).toBe(31);
  });

  it.each<[string, () => Promise<unknown>]>([
    ['an added album', () => db.albums.add(albumOf(5, { albumId: 'a0055' }))],
    ['a deleted album and its tracks', () => deleteAlbum({ albumId: 'a003' })],
    ['an album that loses its tracks', () => updateAlbum('a001', { tracks: 0 })],
    ['an album moved to another library', () => updateAlbum('a002', { libraryIds: ['M'] })],
    ['a format changed', () => updateAlbum('a004', { format: 'ep' })],
    ['albums changed by modify', () => db.albums.where('albumId').below('a010').modify({ format: 'single' })],
    ['a track added', () => db.tracks.add(trackOf('a000', 3))],
    ['an artist added', () => db.artists.add({ artistId: 'new', name: 'New' } as never)],
    ['the albums cleared', () => db.albums.clear()],
    [
      'several writes in one transaction',
      () =>
        db.transaction('rw', db.albums, db.tracks, async () => {
          await db.albums.bulkDelete(['a000', 'a001']);
          await db.tracks.where('albumId').anyOf(['a000', 'a001']).delete();
          await db.albums.put(albumOf(200, { artistId: 'elsewhere' }));
        })
    ],
    [
      'a write through another connection of the same database',
      async () => {
        const other = new Dexie(DATABASE_NAME);
        await other.open();
        await other.table('albums').put(albumOf(300, { artistId: 'another' }));
        other.close();
      }
    ]
  ])('follow %s', async (_, write) => {
    await fill(45);
    await shown();
    await write();
    const after = await shown();
    expect(after).toEqual(await truth());
  });

  it('go with a closed connection, which the change events then no longer hold, and start afresh when it opens again', async () => {
    // the search worker opens a connection for each build: none may stay reachable after it closes
    const listeners = () => (Dexie.on.storagemutated as unknown as { subscribers: unknown[] }).subscribers.length;
    const held = listeners();
    for (let i = 0; i < 3; i++) {
      const other = new KorvelDatabase(DATABASE_NAME);
      await other.open();
      expect(listeners()).toBe(held + 1);
      other.close();
    }
    expect(listeners()).toBe(held);
    // a write made while the interface's connection was closed was not heard of: read afresh
    await fill(30);
    await shown();
    db.close({ disableAutoOpen: false });
    const other = new Dexie(DATABASE_NAME);
    await other.open();
    await other.table('albums').put(albumOf(400, { artistId: 'while-closed' }));
    other.close();
    await db.open();
    expect(await shown()).toEqual(await truth());
  });

  it('start empty on a deleted and re-created database', async () => {
    await fill(30);
    await shown();
    await freshDatabase();
    expect(await countAlbums()).toBe(0);
    expect((await shown()).page).toEqual([]);
  });

  it('are not used inside a transaction, which sees its own writes and may be undone', async () => {
    await fill(3);
    await countAlbums();
    let inside = 0;
    await expect(
      db.transaction('rw', db.albums, async () => {
        await db.albums.put(albumOf(50));
        inside = await countAlbums();
        throw new Error('undone');
      })
    ).rejects.toThrow('undone');
    expect(inside).toBe(4);
    expect(await countAlbums()).toBe(3);
  });

  it('leave a live query live', async () => {
    await fill(3);
    await countLibraryAlbums('L');
    const seen: number[] = [];
    const subscription = liveQuery(() => countLibraryAlbums('L')).subscribe((count) => seen.push(count));
    try {
      await expect.poll(() => seen.at(-1)).toBe(3);
      // the live query is told of the write only if it read the database itself, not kept answers
      await db.albums.put(albumOf(60));
      await expect.poll(() => seen.at(-1)).toBe(4);
    } finally {
      subscription.unsubscribe();
    }
  });

  it('keep no failed read, and at most 64 reads', async () => {
    const cache = new ReadCache(() => 'open');
    await expect(cache.read(['albums'], 'k', () => Promise.reject(new Error('gone')))).rejects.toThrow('gone');
    expect(await cache.read(['albums'], 'k', async () => 7)).toBe(7);
    for (let i = 0; i < 100; i++) await cache.read(['albums'], `k${i}`, async () => i);
    expect(cache.size).toBe(64);
    expect(await cache.read(['albums'], 'k99', async () => -1)).toBe(99);
    expect(await cache.read(['albums'], 'k0', async () => -1)).toBe(-1);
  });
});

describe('writtenTables', () => {
  it.each([
    [{ 'idb://korvel/albums/': 1, 'idb://korvel/tracks/albumId': 1, 'idb://other/logs/': 1 }, ['albums', 'tracks']],
    [{ 'idb://other/albums/': 1 }, []],
    [{ all: 1 }, 'all']
  ])('%o', (parts, tables) => {
    const written = writtenTables(parts, 'korvel');
    expect(written === 'all' ? 'all' : [...written].sort()).toEqual(tables);
  });
});
