import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshDatabase } from '$testing/testDatabase';
import { db } from '../database';
import type { AlbumRecord, ArtistRecord, TrackRecord } from '../records';
import { storesTheSame, writeAlbum } from './albumWriter';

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

describe('a built track against the one stored', () => {
  const stored = { trackId: 't1', title: 'Pier', track: { no: 1, of: 2 }, genre: ['Jazz'], duration: 0 };
  const reordered = { title: 'Pier', trackId: 't1', track: { no: 1, of: 2 }, genre: ['Jazz'], duration: 0 };
  // a put of each of these changes what is stored, field order and fields that hold nothing included
  it.each([
    ['another value deep down', { ...stored, track: { no: 1, of: 3 } }],
    ['one more entry in a list', { ...stored, genre: ['Jazz', 'Soul'] }],
    ['the fields in another order', reordered],
    ['one more field, empty', { ...stored, comment: undefined }],
    ['minus zero for zero', { ...stored, duration: -0 }],
    ['bytes for a list', { ...stored, genre: new Uint8Array([1]) }],
    ['a list for an object', { ...stored, track: [1, 2] }]
  ])('is put again for %s', (_name, built) => {
    expect(storesTheSame(stored, built)).toBe(false);
  });

  it('is not put again when equal field by field', () => {
    expect(storesTheSame(stored, structuredClone(stored))).toBe(true);
    expect(storesTheSame(undefined, stored)).toBe(false);
  });
});
