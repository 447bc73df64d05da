import 'fake-indexeddb/auto';
import Dexie from 'dexie';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DATABASE_VERSION, SCHEMA_VERSION, db, openDatabase } from './database';
import { logOperation, logTimedOperation } from './operationLog';
import { createDatabaseAt, freshDatabase } from '$testing/testDatabase';

function indexNames(table: string): string[] {
  return db
    .table(table)
    .schema.indexes.map((index) => index.name)
    .sort();
}

describe('schema', () => {
  beforeEach(freshDatabase);

  it('creates the fourteen tables of schema 67 and the search revision table, at 67.1, with their keys and indexes', async () => {
    expect([SCHEMA_VERSION, db.verno]).toEqual([67, DATABASE_VERSION]);
    expect(db.backendDB().version).toBe(671);
    expect(db.tables.map((t) => t.name).sort()).toEqual(
      [
        'albums',
        'artists',
        'covers',
        'downloads',
        'folders',
        'likes',
        'logs',
        'lyrics',
        'playbackHistory',
        'playlistTracks',
        'playlists',
        'recommendations',
        'searchRevision',
        'selections',
        'tracks'
      ].sort()
    );
    expect(indexNames('albums')).toEqual(
      [
        'artistId',
        'createdAt',
        'format',
        'genre',
        'libraryId',
        'libraryIds',
        'mainReleaseType',
        'media',
        'musicbrainz.status',
        'sourceIds',
        'tracks',
        'type',
        'updatedAt',
        'year'
      ].sort()
    );
    expect(indexNames('playlistTracks')).toEqual(
      ['[playlistId+position]', '[playlistId+trackId]', 'addedAt', 'playlistId', 'trackId'].sort()
    );
    expect(db.likes.schema.primKey.auto).toBe(true);
    expect(indexNames('playbackHistory')).toContain('rendererId');
    // A list field has one index entry per element.
    expect(db.albums.schema.idxByName.libraryIds.multi).toBe(true);
    expect(db.albums.schema.idxByName.sourceIds.multi).toBe(true);
    await db.albums.bulkPut([
      { albumId: 'a', libraryIds: ['L1'] },
      { albumId: 'b', libraryIds: ['L1', 'L2'] }
    ]);
    expect(await db.albums.where('libraryIds').equals('L1').primaryKeys()).toEqual(['a', 'b']);
    expect(await db.albums.where('libraryIds').equals('L2').primaryKeys()).toEqual(['b']);
  });

  it('numbers auto keys from 1', async () => {
    expect(await db.likes.add({ itemId: 'x', type: 'album', date: '' })).toBe(1);
    expect(await db.likes.add({ itemId: 'y', type: 'album', date: '' })).toBe(2);
  });
});

describe('upgrades', () => {
  afterEach(() => vi.useRealTimers());

  it('brings a version-60 database to 67.1, rewriting every record', async () => {
    await createDatabaseAt(60, async (old) => {
      await old.table('albums').bulkAdd([
        {
          albumId: 'repeats',
          libraryIds: ['a', 'b', 'a'],
          libraryId: 'a',
          sourceIds: ['s1', 's1'],
          updateDate: '2023-05-01T10:00:00.000Z'
        },
        { albumId: 'primary', libraryId: 'a', sourceId: 'filesystem::a::x', updateDate: '' },
        { albumId: 'neither' }
      ]);
      await old.table('tracks').add({ trackId: 't', albumId: 'repeats', libraryId: 'a' });
      await old.table('artists').add({ artistId: 'r', name: 'R', libraryId: 'a' });
      await old.table('covers').bulkAdd([
        { albumId: 'c1', paths: ['one.jpg'] },
        { albumId: 'c2', paths: [] },
        { albumId: 'c3', paths: ['x.jpg'], status: 'missing' }
      ]);
      await old.table('playbackHistory').add({ trackId: 't', albumId: 'repeats', timestamp: 5 });
    });
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2025-01-02T03:04:05.678Z') });
    await openDatabase();
    expect(db.backendDB().version).toBe(671);

    const [repeats, primary, neither] = await db.albums.bulkGet(['repeats', 'primary', 'neither']);
    expect(repeats).toEqual({
      albumId: 'repeats',
      libraryId: 'a',
      libraryIds: ['a', 'b'],
      sourceIds: ['s1'],
      updatedAt: '2023-05-01T10:00:00.000Z',
      createdAt: '2023-05-01T10:00:00.000Z'
    });
    expect(primary).toEqual({
      albumId: 'primary',
      libraryId: 'a',
      libraryIds: ['a'],
      sourceId: 'filesystem::a::x',
      sourceIds: ['filesystem::a::x'],
      updatedAt: '',
      createdAt: '2025-01-02T03:04:05.678Z'
    });
    expect(neither).toEqual({
      albumId: 'neither',
      libraryIds: [],
      sourceIds: [],
      createdAt: '2025-01-02T03:04:05.678Z'
    });
    expect(await db.tracks.get('t')).toEqual({ trackId: 't', albumId: 'repeats' });
    expect(await db.artists.get('r')).toEqual({ artistId: 'r', name: 'R' });
    expect((await db.covers.toArray()).map((c) => c.status)).toEqual(['available', undefined, 'missing']);
    expect(await db.playbackHistory.where('rendererId').equals('x').count()).toBe(0);
    expect((await db.playbackHistory.toArray())[0]).not.toHaveProperty('rendererId');
    expect(await db.albums.where('createdAt').equals('2025-01-02T03:04:05.678Z').count()).toBe(2);
  });

  it.each([
    {
      from: 62,
      fill: (old: Dexie) =>
        old.table('albums').bulkAdd([
          { albumId: 'none', libraryIds: ['a'], updateDate: 'd' },
          { albumId: 'one', libraryIds: ['a'], sourceId: 'smb::a::x', updateDate: 'd' }
        ]),
      check: async () => {
        expect((await db.albums.get('none'))!.sourceIds).toEqual([]);
        expect((await db.albums.get('one'))!.sourceIds).toEqual(['smb::a::x']);
      }
    },
    {
      from: 63,
      fill: (old: Dexie) => old.table('albums').add({ albumId: 'undated', libraryIds: [], sourceIds: [] }),
      check: async () => {
        const album = await db.albums.get('undated');
        expect(album!.createdAt).toBe('2025-01-02T03:04:05.678Z');
        expect(album).not.toHaveProperty('updatedAt');
        expect(album).not.toHaveProperty('updateDate');
      }
    },
    {
      from: 64,
      fill: (old: Dexie) => old.table('covers').bulkAdd([{ albumId: 'c', paths: ['a.jpg', 'b.jpg'] }]),
      check: async () => expect((await db.covers.get('c'))!.status).toBe('available')
    },
    {
      from: 65,
      fill: (old: Dexie) => old.table('playbackHistory').add({ trackId: 't', timestamp: 1 }),
      check: async () => {
        await db.playbackHistory.add({ trackId: 'u', timestamp: 2, rendererId: 'r1' });
        expect(await db.playbackHistory.where('rendererId').equals('r1').count()).toBe(1);
      }
    },
    {
      from: 66,
      fill: (old: Dexie) =>
        old.table('albums').bulkAdd([
          { albumId: 'a', libraryIds: ['L1', 'L2'], sourceIds: ['s1', 's2'], musicbrainz: { status: 'none' } },
          { albumId: 'b', libraryIds: ['L2'], sourceIds: ['s3'], musicbrainz: { status: 'tagged' } }
        ]),
      check: async () => {
        // the records stay as they were; the new indexes hold the stored albums
        expect(await db.albums.get('a')).toEqual({
          albumId: 'a',
          libraryIds: ['L1', 'L2'],
          sourceIds: ['s1', 's2'],
          musicbrainz: { status: 'none' }
        });
        expect(await db.albums.where('libraryIds').equals('L2').primaryKeys()).toEqual(['a', 'b']);
        expect(await db.albums.where('sourceIds').equals('s2').primaryKeys()).toEqual(['a']);
        expect(await db.albums.where('musicbrainz.status').equals('tagged').primaryKeys()).toEqual(['b']);
      }
    },
    {
      from: 67,
      fill: async (old: Dexie) => {
        await old.table('albums').add({ albumId: 'a', libraryIds: ['L1'] });
        await old.table('tracks').add({ trackId: 't', albumId: 'a', title: 'Kept' });
      },
      check: async () => {
        // nothing lost; no mark until the first write of tracks or albums, which stores one with it
        expect(await db.tracks.get('t')).toEqual({ trackId: 't', albumId: 'a', title: 'Kept' });
        expect(await db.albums.where('libraryIds').equals('L1').primaryKeys()).toEqual(['a']);
        expect(await db.searchRevision.count()).toBe(0);
        await db.tracks.put({ trackId: 'u', albumId: 'a' });
        expect(await db.searchRevision.count()).toBe(1);
      }
    }
  ])('brings a version-$from database to 67.1', async ({ from, fill, check }) => {
    await createDatabaseAt(from, fill);
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2025-01-02T03:04:05.678Z') });
    await openDatabase();
    expect(db.verno).toBe(DATABASE_VERSION);
    await check();
  });

  it('rejects the opening and changes nothing when a rewrite fails', async () => {
    await createDatabaseAt(63, (old) => old.table('albums').add({ albumId: 'x', libraryIds: [], updateDate: 'd' }));
    const failing = vi.spyOn(Date.prototype, 'toISOString').mockImplementation(() => {
      throw new Error('clock broke');
    });
    await expect(openDatabase()).rejects.toThrow();
    failing.mockRestore();
    db.close();
    const check = new Dexie('korvel');
    await check.open();
    expect(check.verno).toBe(63);
    expect(await check.table('albums').get('x')).toEqual({ albumId: 'x', libraryIds: [], updateDate: 'd' });
    check.close();
  });
});

describe('operation log', () => {
  beforeEach(freshDatabase);

  it('writes untimed entries only for non-empty parameter lists', async () => {
    await logOperation('WRITE TRACKS', []);
    await logOperation('WRITE TRACKS');
    expect(await db.logs.count()).toBe(0);
    await logOperation('WRITE TRACKS', [{ trackId: 't', error: 'refused' }]);
    const [entry] = await db.logs.toArray();
    expect(entry).toMatchObject({ operation: 'WRITE TRACKS', duration: 0 });
    expect(JSON.parse(entry.params)).toEqual([{ trackId: 't', error: 'refused' }]);
  });

  it('joins a running transaction that holds logs and writes alone inside one that does not', async () => {
    await db.transaction('rw', db.albums, async () => {
      await db.albums.add({ albumId: 'a' });
      await logOperation('OUTSIDE', [1]);
    });
    await expect(
      db.transaction('rw', db.albums, db.logs, async () => {
        await logOperation('INSIDE', [1]);
        throw new Error('roll back');
      })
    ).rejects.toThrow('roll back');
    expect((await db.logs.toArray()).map((e) => e.operation)).toEqual(['OUTSIDE']);
  });

  it('swallows a failed untimed write', async () => {
    const printed = vi.spyOn(console, 'error').mockImplementation(() => {});
    db.close();
    await expect(logOperation('X', [1])).resolves.toBeUndefined();
    expect(printed).toHaveBeenCalledWith('Failed to write logs to DB', expect.anything());
    printed.mockRestore();
    await openDatabase();
  });

  it.each([
    [200, false, 200],
    [200.004, true, 200],
    [12.3456, false, 12.35]
  ])('times %s ms as slow=%s', async (duration, slow, stored) => {
    const key = await logTimedOperation({ operation: 'SEARCH', params: { query: 'q' }, duration });
    expect(await db.logs.get(key)).toMatchObject({ slow, duration: stored, params: '{"query":"q"}' });
  });
});
