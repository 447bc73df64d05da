import 'fake-indexeddb/auto';
import Dexie, { liveQuery } from 'dexie';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from './database';
import { followLibraryInsights, libraryInsights, type LibraryInsightsRecord } from './insights';
import { KorvelDatabase } from './database';
import { ALBUMS_PER_READ } from './queries/selection';
import { freshDatabase } from '$testing/testDatabase';
import { tableWatch } from '$testing/tableWatch';

beforeEach(freshDatabase);

function album(albumId: string, libraryIds: string[], fields: Record<string, unknown> = {}) {
  return {
    albumId,
    libraryId: libraryIds[0],
    libraryIds,
    artistId: `artist-${albumId}`,
    title: albumId,
    ...fields
  } as never;
}

describe('libraryInsights', () => {
  it('counts one library, the whole database without one, and covers and offline copies always over everything', async () => {
    await db.albums.bulkPut([
      album('a1', ['L1'], { format: 'lp', musicbrainz: { status: 'matched' } }),
      album('a2', ['L1', 'L2'], {
        format: 'ep',
        musicbrainz: { status: 'tagged' },
        resolutionStatus: 'manual-resolution-needed'
      }),
      album('a3', ['L2'], { format: 'single', artistId: 'artist-a1', resolutionStatus: 'manual-resolution-needed' })
    ]);
    await db.tracks.bulkPut([
      { trackId: 't1', albumId: 'a1' },
      { trackId: 't2', albumId: 'a2' },
      { trackId: 't3', albumId: 'a3' }
    ] as never);
    await db.artists.bulkPut([{ artistId: 'artist-a1' }, { artistId: 'artist-a2' }] as never);
    await db.covers.put({ albumId: 'a3' } as never);
    await db.downloads.put({ itemId: 't3', type: 'track' } as never);

    expect(await libraryInsights({ libraryId: 'L1' })).toEqual({
      artists: 2,
      albums: 2,
      tracks: 2,
      lps: 1,
      eps: 1,
      singles: 0,
      covers: 1,
      downloads: 1,
      enriched: 1,
      toEnrich: 1,
      manualResolution: 1
    });
    expect(await libraryInsights()).toEqual({
      artists: 2,
      albums: 3,
      tracks: 3,
      lps: 1,
      eps: 1,
      singles: 1,
      covers: 1,
      downloads: 1,
      enriched: 1,
      toEnrich: 1,
      manualResolution: 2
    });
  });

  it('gives zeros for a library without albums', async () => {
    await db.albums.put(album('a1', ['other']));
    expect(await libraryInsights({ libraryId: 'empty' })).toEqual({
      artists: 0,
      albums: 0,
      tracks: 0,
      lps: 0,
      eps: 0,
      singles: 0,
      covers: 0,
      downloads: 0,
      enriched: 0,
      toEnrich: 0,
      manualResolution: 0
    });
  });
});

describe('libraryInsights as a live query', () => {
  it('runs again when an album and its tracks are added', async () => {
    const seen: number[] = [];
    const subscription = liveQuery(() => libraryInsights({ libraryId: 'L1' })).subscribe((record) =>
      seen.push(record.tracks)
    );
    await vi.waitFor(() => expect(seen).toEqual([0]));
    await db.transaction('rw', db.albums, db.tracks, async () => {
      await db.albums.put(album('a1', ['L1']));
      await db.tracks.bulkPut([
        { trackId: 't1', albumId: 'a1' },
        { trackId: 't2', albumId: 'a1' }
      ] as never);
    });
    await vi.waitFor(() => expect(seen.at(-1)).toBe(2));
    subscription.unsubscribe();
  });
});

describe('libraryInsights over a large library', () => {
  // The panel's counts must not read a large library's albums in one answer, nor ask a count per
  // album all at once: the page makes each answer whole before it draws again.
  const LARGE = ALBUMS_PER_READ * 2 + 1;
  // every hundredth album waits for a person to resolve it
  const FLAGGED = Math.floor((LARGE - 1) / 100) + 1;
  let largestRead = 0;
  let countsAsked = 0;
  let mostCountsAsked = 0;
  let recordsRead = 0;
  let countsMade = 0;
  const countTransactions = new Set<unknown>();
  const watchReads = tableWatch('insights-read-sizes', (table) => ({
    async query(request) {
      const answer = await table.query(request);
      if (request.values) largestRead = Math.max(largestRead, answer.result.length);
      if (request.values) recordsRead += answer.result.length;
      return answer;
    },
    async getMany(request) {
      largestRead = Math.max(largestRead, request.keys.length);
      recordsRead += request.keys.length;
      return table.getMany(request);
    },
    async count(request) {
      countsAsked += 1;
      countsMade += 1;
      countTransactions.add(request.trans);
      mostCountsAsked = Math.max(mostCountsAsked, countsAsked);
      try {
        return await table.count(request);
      } finally {
        countsAsked -= 1;
      }
    }
  }));

  beforeEach(async () => {
    db.close();
    db.use(watchReads);
    await db.open();
    await db.albums.bulkPut(
      Array.from({ length: LARGE }, (_, i) =>
        album(`a${String(i).padStart(5, '0')}`, ['L1'], {
          artistId: `artist-${i % 7}`,
          resolutionStatus: i % 100 === 0 ? 'manual-resolution-needed' : undefined
        })
      )
    );
    await db.albums.put(album('b1', ['L2'], { resolutionStatus: 'manual-resolution-needed' }));
    await db.tracks.bulkPut(
      Array.from({ length: LARGE }, (_, i) => ({
        trackId: `t${i}`,
        albumId: `a${String(i).padStart(5, '0')}`
      })) as never
    );
    largestRead = 0;
    mostCountsAsked = 0;
  });
  afterEach(() => {
    db.close();
    db.unuse({ stack: 'dbcore', name: 'insights-read-sizes' });
  });

  it('counts it in reads of a hundred albums and a hundred counts at a time', async () => {
    const record = await libraryInsights({ libraryId: 'L1' });
    expect([record.albums, record.tracks, record.artists, record.manualResolution]).toEqual([LARGE, LARGE, 7, FLAGGED]);
    expect((await libraryInsights()).manualResolution).toBe(FLAGGED + 1);
    expect(largestRead).toBeLessThanOrEqual(ALBUMS_PER_READ);
    expect(mostCountsAsked).toBeLessThanOrEqual(ALBUMS_PER_READ);
  });

  it('as a live query, runs again when an album beyond its first read changes', async () => {
    const seen: number[] = [];
    const subscription = liveQuery(() => libraryInsights({ libraryId: 'L1' })).subscribe((record) =>
      seen.push(record.manualResolution)
    );
    await vi.waitFor(() => expect(seen).toEqual([FLAGGED]));
    await db.albums.update(`a${String(LARGE - 2).padStart(5, '0')}`, { resolutionStatus: 'manual-resolution-needed' });
    await vi.waitFor(() => expect(seen.at(-1)).toBe(FLAGGED + 1));
    subscription.unsubscribe();
  });

  it('followed, asks the track counts of a hundred albums in one transaction', async () => {
    countTransactions.clear();
    const followed = follow('L1');
    try {
      await vi.waitFor(() => expect(followed.latest?.tracks).toBe(LARGE));
      // the albums' counts in parts of a hundred, and the four totals a transaction each
      expect(countTransactions.size).toBeLessThanOrEqual(Math.ceil((LARGE + 1) / ALBUMS_PER_READ) + 4);
    } finally {
      followed.stop();
    }
  });

  it('followed, reads after a write only what the write touched, and still follows it', async () => {
    const followed = follow('L1');
    try {
      await vi.waitFor(() => expect(followed.latest?.manualResolution).toBe(FLAGGED));
      expect(largestRead).toBeLessThanOrEqual(ALBUMS_PER_READ);
      expect(mostCountsAsked).toBeLessThanOrEqual(ALBUMS_PER_READ);
      recordsRead = 0;
      countsMade = 0;
      const last = `a${String(LARGE - 2).padStart(5, '0')}`;
      await db.transaction('rw', db.albums, db.tracks, async () => {
        await db.albums.update(last, { resolutionStatus: 'manual-resolution-needed', format: 'lp' });
        await db.tracks.put({ trackId: 'another', albumId: last } as never);
      });
      await vi.waitFor(() =>
        expect([followed.latest?.manualResolution, followed.latest?.lps, followed.latest?.tracks]).toEqual([
          FLAGGED + 1,
          1,
          LARGE + 1
        ])
      );
      // the write's own reads (the album updated, the track's earlier record) and the kept
      // counts': the album, its track count and the tracks' total; not the library's albums again
      expect(recordsRead).toBeLessThanOrEqual(4);
      expect(countsMade).toBeLessThanOrEqual(2);
      expect(followed.latest).toEqual(await libraryInsights({ libraryId: 'L1' }));
    } finally {
      followed.stop();
    }
  });
});

/** Follows the panel's counts of `libraryId` (all libraries when absent); `latest` holds the last record. */
function follow(libraryId?: string) {
  const followed: { latest?: LibraryInsightsRecord; stop: () => void } = { stop: () => {} };
  followed.stop = followLibraryInsights(libraryId, (record) => (followed.latest = record));
  return followed;
}

describe('followLibraryInsights', () => {
  const tracks = (albumId: string, count: number, from = 0) =>
    Array.from({ length: count }, (_, i) => ({ trackId: `${albumId}-t${from + i}`, albumId })) as never;

  // each step a write as the library makes them; after each, the followed counts equal a fresh count
  const steps: [string, () => Promise<unknown>][] = [
    [
      'an album and its tracks stored together',
      () =>
        db.transaction('rw', db.albums, db.tracks, db.artists, async () => {
          await db.albums.put(album('a1', ['L1'], { format: 'lp', musicbrainz: { status: 'tagged' } }));
          await db.tracks.bulkPut(tracks('a1', 3));
          await db.artists.put({ artistId: 'artist-a1' } as never);
        })
    ],
    ['an album in two libraries', () => db.albums.put(album('a2', ['L1', 'L2'], { format: 'ep' }))],
    ['tracks added to it', () => db.tracks.bulkAdd(tracks('a2', 2))],
    ['a track moved to another album', () => db.tracks.put({ trackId: 'a1-t0', albumId: 'a2' } as never)],
    [
      'an album enriched and flagged',
      () => db.albums.update('a1', { format: 'single', 'musicbrainz.status': 'matched' })
    ],
    ['flagged for a manual choice', () => db.albums.update('a2', { resolutionStatus: 'manual-resolution-needed' })],
    ['an album moved to another library', () => db.albums.update('a2', { libraryIds: ['L2'] })],
    ["an album's tracks deleted", () => db.tracks.where('albumId').equals('a1').delete()],
    ['tracks stored again', () => db.tracks.bulkPut(tracks('a1', 4))],
    ['a cover and an offline copy', () => db.covers.put({ albumId: 'a1' } as never)],
    ['an offline copy', () => db.downloads.put({ itemId: 'a1-t1', type: 'track' } as never)],
    ['a large write of tracks', () => db.tracks.bulkPut(tracks('a2', 1500, 10))],
    ['an album deleted', () => db.albums.delete('a1')],
    ['the tracks table cleared', () => db.tracks.clear()],
    [
      'a write through a second database object',
      async () => {
        const other = new KorvelDatabase();
        try {
          await other.albums.put(album('a3', ['L1'], { artistId: 'artist-a3', format: 'lp' }));
          await other.tracks.bulkPut(tracks('a3', 2));
        } finally {
          other.close();
        }
      }
    ]
  ];

  it('equals a fresh full count after every write of a sequence, for one library and for all', async () => {
    const one = follow('L1');
    const all = follow();
    try {
      for (const [, write] of steps) {
        await write();
        await vi.waitFor(async () => {
          expect(one.latest).toEqual(await libraryInsights({ libraryId: 'L1' }));
          expect(all.latest).toEqual(await libraryInsights());
        });
      }
    } finally {
      one.stop();
      all.stop();
    }
  });

  it('counts again in full after a write made elsewhere (told by the database library only)', async () => {
    await db.albums.put(album('a1', ['L1']));
    const one = follow('L1');
    try {
      await vi.waitFor(() => expect(one.latest?.albums).toBe(1));
      // a write of another context: the records change under the database library's feet, and
      // only its change notice comes (as a worker's arrives, copied)
      const open = indexedDB.open(db.name);
      const raw = await new Promise<IDBDatabase>((resolve) => (open.onsuccess = () => resolve(open.result)));
      await new Promise((resolve) => {
        const tx = raw.transaction('albums', 'readwrite');
        tx.objectStore('albums').put(album('a2', ['L1']));
        tx.oncomplete = resolve;
      });
      raw.close();
      Dexie.on.storagemutated.fire({ [`idb://${db.name}/albums/`]: {} } as never);
      await vi.waitFor(() => expect(one.latest?.albums).toBe(2));
    } finally {
      one.stop();
    }
  });
});
