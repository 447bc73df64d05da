import 'fake-indexeddb/auto';
import { liveQuery } from 'dexie';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from './database';
import { libraryInsights } from './insights';
import { freshDatabase } from '$testing/testDatabase';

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
