import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import { listRecentlyPlayedAlbums, listRecentlyPlayedTracks } from './recentlyPlayed';

const ids = (list: { albumId: string }[]) => list.map((album) => album.albumId);

beforeEach(freshDatabase);

describe('lists derived from the history', () => {
  async function play(trackId: string, albumId: string | undefined, timestamp: number) {
    await db.playbackHistory.add({ trackId, albumId, timestamp });
  }

  beforeEach(async () => {
    await db.albums.bulkPut([
      { albumId: 'A', libraryId: 'libA', libraryIds: ['libA'] },
      { albumId: 'B', libraryId: 'libB', libraryIds: ['libB'] }
    ]);
    await db.tracks.bulkPut([
      { trackId: 't1', albumId: 'A', title: 'One' },
      { trackId: 't2', albumId: 'B', title: 'Two' },
      { trackId: 't3', albumId: 'gone', title: 'Orphan' }
    ]);
  });

  it('recent tracks: each track once at its latest play, deleted tracks as missing rows, orphans skipped', async () => {
    await play('t1', 'A', 1);
    await play('t2', 'B', 2);
    await play('t1', 'A', 3);
    await play('t3', 'gone', 4);
    await play('deleted', 'A', 5);
    const recent = await listRecentlyPlayedTracks();
    expect(recent).toEqual([
      { trackId: 'deleted', missing: true, index: 0, historyTimestamp: 5 },
      expect.objectContaining({ trackId: 't1', libraryId: 'libA', index: 1, historyTimestamp: 3 }),
      expect.objectContaining({ trackId: 't2', libraryId: 'libB', index: 2, historyTimestamp: 2 })
    ]);
    expect(await listRecentlyPlayedTracks(2)).toHaveLength(2);
  });

  it('recent albums: latest played first, deleted albums left out, at most the count', async () => {
    await play('t1', 'A', 1);
    await play('t2', 'B', 2);
    await play('t3', 'gone', 3);
    await play('t1', undefined, 4);
    expect(ids(await listRecentlyPlayedAlbums())).toEqual(['B', 'A']);
    expect(await listRecentlyPlayedAlbums(1)).toEqual([expect.objectContaining({ albumId: 'B', index: 0 })]);
  });
});
