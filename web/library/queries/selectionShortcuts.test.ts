import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '../database';
import { cmp } from 'dexie';
import {
  AlbumSelection,
  deleteAlbum,
  indexSelection,
  keepKeys,
  listLibraryAlbumsPage,
  readPage,
  updateAlbum
} from './index';
import type { AlbumRecord } from '../records';
import { freshDatabase } from '$testing/testDatabase';

beforeEach(freshDatabase);

const FORMATS = ['lp', 'ep', 'single', undefined];

/**
 * 45 albums over two libraries (`L` holds every album with `oneLibrary`) and four formats; `odd`
 * gives some of them unusual track counts.
 */
function albums(odd: Record<number, unknown> = {}, oneLibrary = false): AlbumRecord[] {
  return Array.from({ length: 45 }, (_, i) => {
    const album: AlbumRecord = {
      albumId: `a${String(i).padStart(3, '0')}`,
      libraryIds: i % 5 === 0 || oneLibrary ? ['L', 'M', 'L'] : i % 3 === 0 ? ['M'] : ['L'],
      format: FORMATS[i % 4],
      genre: i % 2 ? 'rock' : 'jazz',
      musicbrainz: { status: i % 4 ? 'tagged' : 'none' },
      tracks: 1 + (i % 9)
    };
    if (i in odd) {
      if (odd[i] === 'absent') delete album.tracks;
      else album.tracks = odd[i] as number;
    }
    return album;
  });
}

const SELECTIONS: [string, unknown[], boolean][] = [
  ['libraryIds', ['L'], true],
  ['libraryIds', ['M'], true],
  ['format', ['lp'], true],
  ['format', ['single', 'ep'], true],
  ['genre', ['rock'], true],
  ['musicbrainz.status', ['none'], false],
  ['format', ['box-set'], true]
];

/** The same selection read as every page was read before: each value's index keys, kept where the `tracks` index holds them above 0. */
function throughKeys(index: string, values: unknown[], tracks: boolean): AlbumSelection {
  return new AlbumSelection(async () => {
    const ordered = [...new Set(values)].sort(cmp);
    const keys = (
      await Promise.all(
        ordered.map((v) =>
          db.albums
            .where(index)
            .equals(v as string)
            .primaryKeys()
        )
      )
    ).flat();
    if (!tracks) return keys as string[];
    return keepKeys(keys as string[], new Set((await db.albums.where('tracks').above(0).primaryKeys()) as string[]));
  });
}

/** Page 1 (as a first visit reads it), page 2 and the count of every selection, each way. */
async function answers(select: typeof indexSelection | typeof throughKeys) {
  const out: Record<string, unknown> = {};
  for (const [index, values, tracks] of SELECTIONS) {
    const selection = select(index, values, { withTracks: tracks } as never) as AlbumSelection;
    const [first, second, count] = await Promise.all([
      readPage(selection),
      readPage(selection, { offset: 20 }),
      selection.count()
    ]);
    const ids = (page: Awaited<typeof first>) => [page.items.map((a) => `${a.albumId}@${a.index}`), page.hasMore];
    out[`${index} ${values}`] = { first: ids(first), second: ids(second), count };
  }
  return out;
}

const shortcut = (index: string, values: unknown[], options: never) => indexSelection(index, values, options);
const keyed = (index: string, values: unknown[], { withTracks: tracks }: { withTracks: boolean }) =>
  throughKeys(index, values, tracks);

describe('first pages and counts read without the key lists', () => {
  it.each<[string, Record<number, unknown>, boolean?]>([
    ['every album with tracks', {}],
    ['albums at 0 and below', { 0: 0, 5: -2, 6: 0, 12: 0 }],
    ['counts that are other keys', { 1: '3', 2: new Date(0), 3: [1] }],
    ['an album without a count', { 4: 'absent', 7: 0 }],
    ['a count that is no key', { 8: Number.NaN }],
    ['one library holding every album', { 3: 0 }, true],
    ['one library holding every album, one without a count', { 3: 'absent' }, true]
  ])('give what the key lists give: %s', async (_, odd, oneLibrary) => {
    await db.albums.bulkPut(albums(odd, oneLibrary));
    const expected = await answers(keyed as never);
    db.reads.forget('all');
    expect(await answers(shortcut as never)).toEqual(expected);
  });

  it('give what the key lists give with many albums without tracks', async () => {
    const many = albums();
    for (let i = 0; i < 230; i++) many.push({ albumId: `z${i}`, libraryIds: ['L'], format: 'lp', tracks: 0 });
    many.push({ albumId: 'zz', libraryIds: ['L'], format: 'lp', tracks: 4 });
    await db.albums.bulkPut(many);
    const expected = await answers(keyed as never);
    db.reads.forget('all');
    expect(await answers(shortcut as never)).toEqual(expected);
  });

  const writes: [string, () => Promise<unknown>][] = [
    ['an album losing its tracks', () => updateAlbum('a001', { tracks: 0 })],
    ['an album gaining tracks', () => updateAlbum('a000', { tracks: 4 })],
    ['an album moved to another library', () => updateAlbum('a002', { libraryIds: ['M'] })],
    ['an album without a count', () => updateAlbum('a010', { tracks: undefined })],
    ['an album added first', () => db.albums.put({ albumId: 'a', libraryIds: ['L'], format: 'lp', tracks: 2 })],
    ['an album deleted', () => deleteAlbum({ albumId: 'a004' })],
    ['the albums cleared', () => db.albums.clear()]
  ];
  it.each(writes.flatMap(([name, write]) => [[name, write, false] as const, [name, write, true] as const]))(
    'follow %s (one library holding every album: %s)',
    async (_, write, oneLibrary) => {
      await db.albums.bulkPut(albums({ 0: 0, 6: 0 }, oneLibrary));
      // everything read and kept, each way, before the write
      await answers(shortcut as never);
      await answers(keyed as never);
      await write();
      const after = await answers(shortcut as never);
      db.close();
      await db.open();
      expect(after).toEqual(await answers(keyed as never));
    }
  );

  it('read the key list once the first page is out, so the next page finds it kept', async () => {
    await db.albums.bulkPut(albums());
    const first = await listLibraryAlbumsPage({ libraryId: 'L' });
    // the albums without tracks, then the library's keys and the keys with tracks
    await expect.poll(() => db.reads.size).toBe(3);
    // an album put in first behind the database library's back: kept keys do not see it
    await new Promise<void>((resolve, reject) => {
      const tx = db.backendDB().transaction('albums', 'readwrite');
      tx.objectStore('albums').put({ albumId: 'a', libraryIds: ['L'], tracks: 1 });
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    const second = await listLibraryAlbumsPage({ libraryId: 'L', offset: 20 });
    expect(second.items[0].index).toBe(20);
    expect(first.items.map((a) => a.albumId)).not.toContain(second.items[0].albumId);
    expect(second.items[0].albumId > first.items[19].albumId).toBe(true);
    db.close();
    await db.open();
    expect((await listLibraryAlbumsPage({ libraryId: 'L', offset: 20 })).items[0].albumId).toBe(
      first.items[19].albumId
    );
  });
});
