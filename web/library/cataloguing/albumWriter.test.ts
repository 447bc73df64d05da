import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshDatabase } from '$testing/testDatabase';
import { db } from '../database';
import type { AlbumRecord, ArtistRecord, TrackRecord } from '../records';
import { writeAlbum } from './albumWriter';

const album = { albumId: 'al1', title: 'Harbour Lights', libraryIds: ['lib'], sourceIds: [] } as unknown as AlbumRecord;
const artists = [{ artistId: 'ar1', name: 'The Quays' }] as unknown as ArtistRecord[];
const tracks = [
  { trackId: 't1', albumId: 'al1', title: 'Pier' },
  { trackId: 't2', albumId: 'al1', title: 'Tide' }
] as unknown as TrackRecord[];

beforeEach(async () => {
  await freshDatabase();
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('writeAlbum', () => {
  it('stores the album, its artists and its tracks', async () => {
    const result = await writeAlbum({ album, artists, tracks });
    expect(result.tracksIds).toEqual(['t1', 't2']);
    expect([await db.albums.count(), await db.artists.count(), await db.tracks.count()]).toEqual([1, 1, 2]);
  });

  it('fails as a whole and stores nothing when a write fails for another reason than a refused record', async () => {
    vi.spyOn(db.tracks, 'bulkPut').mockRejectedValueOnce(new Error('the disk is full'));
    await expect(writeAlbum({ album, artists, tracks })).rejects.toThrow('the disk is full');
    expect([await db.albums.count(), await db.artists.count(), await db.tracks.count()]).toEqual([0, 0, 0]);
  });
});
