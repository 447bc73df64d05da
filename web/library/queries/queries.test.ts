import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '../database';
import { FolderSyncState } from '../folders';
import {
  albumPrimaryLibraries,
  albumsByTrackCount,
  albumsInSeveralLibraries,
  albumsWithSeveralSources,
  albumsWithoutMusicBrainz,
  countAlbumsByFormat,
  countAlbumsByMusicBrainzStatus,
  countLibraryAlbums,
  countLibraryArtists,
  countLibraryRecords,
  countLibraryTracks,
  deleteAlbum,
  getAlbumOfTrack,
  getAlbums,
  getArtistWithAlbums,
  keepBrowseReads,
  listAlbumTracks,
  listAlbumsByIds,
  listEnrichCandidates,
  listLibraryAlbumsPage,
  listTracks,
  readPage,
  resolveLikedItem,
  updateAlbum,
  updateAlbumAndTracks
} from './index';
import type { AlbumRecord } from '../records';
import { freshDatabase } from '$testing/testDatabase';

beforeEach(freshDatabase);

const pad = (n: number) => String(n).padStart(3, '0');

function libraryAlbumsOf(count: number, libraryId = 'L'): AlbumRecord[] {
  return Array.from({ length: count }, (_, i) => ({ albumId: `a${pad(i)}`, libraryIds: [libraryId], tracks: 3 }));
}

describe('library album pages', () => {
  it.each([
    { albums: 0, offset: 0, items: [], hasMore: false },
    { albums: 20, offset: 0, items: [0, 19], hasMore: false },
    { albums: 21, offset: 0, items: [0, 19], hasMore: true },
    { albums: 21, offset: 20, items: [20, 20], hasMore: false },
    { albums: 45, offset: 0, items: [0, 19], hasMore: true },
    { albums: 45, offset: 40, items: [40, 44], hasMore: false }
  ])('$albums albums at offset $offset', async ({ albums, offset, items, hasMore }) => {
    await db.albums.bulkAdd(libraryAlbumsOf(albums));
    const page = await listLibraryAlbumsPage({ libraryId: 'L', offset });
    expect(page.hasMore).toBe(hasMore);
    const expected = items.length ? Array.from({ length: items[1] - items[0] + 1 }, (_, i) => items[0] + i) : [];
    expect(page.items.map((album) => album.index)).toEqual(expected);
    expect(page.items.map((album) => album.albumId)).toEqual(expected.map((i) => `a${pad(i)}`));
  });

  it('skips albums without tracks and albums of other libraries before counting the offset', async () => {
    await db.albums.bulkAdd([
      ...libraryAlbumsOf(3),
      { albumId: 'a000x', libraryIds: ['L'], tracks: 0 },
      { albumId: 'a001x', libraryIds: ['M'], tracks: 4 },
      { albumId: 'a001y', libraryIds: ['M', 'L'], tracks: 4 }
    ]);
    const page = await listLibraryAlbumsPage({ libraryId: 'L', offset: 1, limit: 2 });
    expect(page.items.map((a) => [a.albumId, a.index])).toEqual([
      ['a001', 1],
      ['a001y', 2]
    ]);
    expect(page.hasMore).toBe(true);
    expect(await countLibraryAlbums('L')).toBe(5);
  });

  it('pages the browse selections in albumId order', async () => {
    await db.albums.bulkAdd([
      { albumId: 'c', libraryIds: ['L', 'M'], sourceIds: ['s1'], musicbrainz: { status: 'none' } },
      { albumId: 'a', libraryIds: ['L'], sourceIds: ['s1', 's2'], musicbrainz: { status: 'tagged' } },
      { albumId: 'b', libraryIds: ['L', 'M'], musicbrainz: { status: 'none' } },
      { albumId: 'd', libraryIds: ['L'] }
    ]);
    expect((await albumsWithoutMusicBrainz().toArray()).map((a) => a.albumId)).toEqual(['b', 'c']);
    expect(await albumsInSeveralLibraries().primaryKeys()).toEqual(['b', 'c']);
    expect(await albumsWithSeveralSources().primaryKeys()).toEqual(['a']);
    const page = await readPage(albumsWithoutMusicBrainz(), { offset: 1, limit: 20 });
    expect(page).toEqual({ items: [expect.objectContaining({ albumId: 'c', index: 1 })], hasMore: false });
  });
});

describe('album lookups and counts', () => {
  it('keeps the place of an unknown identifier in getAlbums and skips it in listAlbumsByIds', async () => {
    await db.albums.bulkAdd([{ albumId: 'x' }, { albumId: 'y' }]);
    expect((await getAlbums(['y', 'nope', 'x'])).map((a) => a?.albumId)).toEqual(['y', undefined, 'x']);
    expect((await listAlbumsByIds(['y', 'nope', 'x', 'y'])).map((a) => a.albumId)).toEqual(['x', 'y']);
  });

  it('selects track-count ranges with the lower bound in and the upper bound out', async () => {
    await db.albums.bulkAdd([
      { albumId: 'big', tracks: 999 },
      { albumId: 'six-b', tracks: 6 },
      { albumId: 'six-a', tracks: 6 },
      { albumId: 'five', tracks: 5 },
      { albumId: 'thousand', tracks: 1000 }
    ]);
    expect((await albumsByTrackCount([[6, 1000]])).map((a) => a.albumId)).toEqual(['six-a', 'six-b', 'big']);
    expect(
      (
        await albumsByTrackCount([
          [1, 6],
          [1000, 2000]
        ])
      ).map((a) => a.albumId)
    ).toEqual(['five', 'thousand']);
    expect(
      (
        await albumsByTrackCount([
          [6, 1000],
          [5, 7]
        ])
      ).map((a) => a.albumId)
    ).toEqual(['five', 'six-a', 'six-b', 'big']);
    expect(await albumsByTrackCount([])).toEqual([]);
  });

  it('counts by MusicBrainz status and format, within a library when one is given', async () => {
    await db.albums.bulkAdd([
      { albumId: 'a', libraryIds: ['L'], format: 'lp', musicbrainz: { status: 'tagged' } },
      { albumId: 'b', libraryIds: ['M'], format: 'lp', musicbrainz: { status: 'tagged' } },
      { albumId: 'c', libraryIds: ['M'], format: 'ep' }
    ]);
    expect(await countAlbumsByMusicBrainzStatus({ status: 'tagged' })).toBe(2);
    expect(await countAlbumsByMusicBrainzStatus({ status: 'tagged', libraryId: 'L' })).toBe(1);
    expect(await countAlbumsByMusicBrainzStatus({ status: 'tagged', libraryId: '' })).toBe(2);
    expect(await countAlbumsByFormat({ format: 'lp' })).toBe(2);
    expect(await countAlbumsByFormat({ format: 'lp', libraryId: 'M' })).toBe(1);
  });

  it('counts a library’s tracks and distinct artists through its albums, and whole tables', async () => {
    await db.albums.bulkAdd([
      { albumId: 'a', libraryIds: ['L'], artistId: 'r1' },
      { albumId: 'b', libraryIds: ['L', 'M'], artistId: 'r1' },
      { albumId: 'c', libraryIds: ['L'], artistId: '' },
      { albumId: 'd', libraryIds: ['M'], artistId: 'r2' }
    ]);
    await db.tracks.bulkAdd([
      { trackId: 't1', albumId: 'a' },
      { trackId: 't2', albumId: 'b' },
      { trackId: 't3', albumId: 'd' }
    ]);
    await db.artists.bulkAdd([{ artistId: 'r1' }, { artistId: 'r2' }]);
    expect(await countLibraryTracks('L')).toBe(2);
    expect(await countLibraryTracks('none')).toBe(0);
    expect(await countLibraryArtists('L')).toBe(1);
    expect(await countLibraryRecords()).toEqual({ artists: 2, albums: 4, tracks: 3 });
  });

  it('finds the album of a track, and resolves liked items as albums, then tracks', async () => {
    await db.albums.add({ albumId: 'al' });
    await db.tracks.bulkAdd([
      { trackId: 'tr', albumId: 'al' },
      { trackId: 'lost', albumId: 'gone' }
    ]);
    expect((await getAlbumOfTrack('tr'))?.albumId).toBe('al');
    expect(await getAlbumOfTrack('lost')).toBeUndefined();
    expect(await getAlbumOfTrack('nope')).toBeUndefined();
    expect(await resolveLikedItem({ albumId: 'al', n: 1 })).toMatchObject({
      type: 'album',
      album: { albumId: 'al' },
      n: 1
    });
    expect(await resolveLikedItem({ albumId: 'tr' })).toMatchObject({ type: 'track', track: { trackId: 'tr' } });
    expect(await resolveLikedItem({ albumId: 'neither' })).toEqual({ albumId: 'neither' });
  });

  it('lists enrichment candidates of the library, oldest match first, equal ones in key order', async () => {
    const tagged = (albumId: string, matchedAt: string, extra: Partial<AlbumRecord> = {}): AlbumRecord => ({
      albumId,
      libraryIds: ['L'],
      musicbrainz_releasegroupid: 'rg',
      musicbrainz_albumid: 'al',
      musicbrainz: { status: 'tagged', matchedAt },
      ...extra
    });
    await db.albums.bulkAdd([
      tagged('d', '2024-02-01T00:00:00.000Z'),
      tagged('c', ''),
      tagged('b', '2024-01-01T00:00:00.000Z'),
      tagged('a', '2024-02-01T00:00:00.000Z'),
      tagged('e', '', { musicbrainz: { status: 'tagged', matchedAt: '', enrichError: 'no match' } }),
      tagged('e2', '', { musicbrainz: { status: 'tagged', matchedAt: '', enrichError: '' } }),
      tagged('f', '', { musicbrainz_albumid: '' }),
      tagged('g', '', { libraryIds: ['M'] }),
      tagged('h', '', { musicbrainz: { status: 'matched', matchedAt: '' } })
    ]);
    expect((await listEnrichCandidates({ libraryId: 'L' })).map((a) => a.albumId)).toEqual(['c', 'e2', 'b', 'a', 'd']);
  });
});

describe('album primary libraries', () => {
  it('maps every album that names a library, as its records say, until an album is written', async () => {
    await db.albums.bulkPut([
      { albumId: 'b', libraryId: 'share', libraryIds: ['share', 'folder'] },
      { albumId: 'a', libraryId: 'folder', libraryIds: ['folder'] },
      { albumId: 'c', libraryId: 'folder', libraryIds: ['folder'] },
      { albumId: 'loose', libraryIds: ['folder'] }
    ]);
    const expected = new Map(
      (await db.albums.toArray()).flatMap((album) => (album.libraryId ? [[album.albumId, album.libraryId]] : []))
    );
    expect(new Map(await albumPrimaryLibraries())).toEqual(expected);
    expect([...expected.keys()].sort()).toEqual(['a', 'b', 'c']);
    expect(await albumPrimaryLibraries()).toBe(await albumPrimaryLibraries()); // kept
    await db.albums.put({ albumId: 'd', libraryId: 'share', libraryIds: ['share'] });
    expect((await albumPrimaryLibraries()).get('d')).toBe('share');
  });

  it('is read ahead with the browse reads: the search page then takes it without reading', async () => {
    await db.albums.bulkPut([{ albumId: 'a', libraryId: 'folder', libraryIds: ['folder'] }]);
    await keepBrowseReads(['folder']);
    const read = vi.spyOn(db.albums, 'orderBy');
    expect(await albumPrimaryLibraries()).toEqual(new Map([['a', 'folder']]));
    expect(read).not.toHaveBeenCalled();
    read.mockRestore();
  });
});

describe('key order', () => {
  it('sorts an artist’s albums by year as keys compare: numbers, then dates, then texts, then none', async () => {
    await db.artists.add({ artistId: 'r', name: 'R' });
    await db.albums.bulkAdd([
      { albumId: 'text-b', artistId: 'r', year: '1999' },
      { albumId: 'none', artistId: 'r' },
      { albumId: 'date', artistId: 'r', year: new Date('1970-01-01') as unknown as string },
      { albumId: 'num-2001', artistId: 'r', year: 2001 },
      { albumId: 'num-1990', artistId: 'r', year: 1990 },
      { albumId: 'text-a', artistId: 'r', year: '1985' },
      { albumId: 'other', artistId: 'q', year: 1 }
    ]);
    const { artist, albums } = await getArtistWithAlbums('r');
    expect(artist?.name).toBe('R');
    expect(albums.map((a) => a.albumId)).toEqual(['num-1990', 'num-2001', 'date', 'text-a', 'text-b', 'none']);
    expect(await getArtistWithAlbums('nobody')).toEqual({ artist: undefined, albums: [] });
  });

  it('lists tracks in descending trackId order by code unit', async () => {
    await db.tracks.bulkAdd([{ trackId: 'b' }, { trackId: 'B' }, { trackId: 'a' }, { trackId: 'é' }]);
    expect((await listTracks()).map((t) => t.trackId)).toEqual(['é', 'b', 'a', 'B']);
  });
});

describe('album tracks', () => {
  it('orders by disc, then track number read as leading integers; ties keep trackId order', async () => {
    await db.tracks.bulkAdd([
      { trackId: 't1', albumId: 'x', disk: { no: 2 }, track: { no: 1 } },
      { trackId: 't2', albumId: 'x', disk: { no: 1 }, track: { no: 2 } },
      { trackId: 't3', albumId: 'x', disk: { no: 1 }, track: { no: 1 } },
      { trackId: 't4', albumId: 'x', disk: { no: 1 }, track: { no: '10/12' } },
      { trackId: 't5', albumId: 'x', disk: { no: 1 }, track: { no: ' 3' } },
      { trackId: 't0', albumId: 'x', disk: { no: 1 }, track: { no: 2 } },
      { trackId: 'other', albumId: 'y', disk: { no: 1 }, track: { no: 1 } }
    ]);
    expect((await listAlbumTracks({ albumId: 'x' })).map((t) => t.trackId)).toEqual([
      't3',
      't0',
      't2',
      't5',
      't4',
      't1'
    ]);
  });

  it('keeps tracks without numbers in the natural order of their file names', async () => {
    const wav = (trackId: string, sourceRef: string) => ({
      trackId,
      albumId: 'w',
      disk: { no: 1 },
      track: { no: 0, of: 'unknown' },
      sourceRef
    });
    await db.tracks.bulkAdd([
      wav('track-4', '/m/Album/10 Ten.wav'),
      wav('track-5', '/m/Album/2 Two.wav'),
      wav('track-2', 'C:\\Music\\Album\\1 One.wav'),
      wav('track-3', '/m/Album/b.wav'),
      wav('track-1', '/m/Album/A.wav'),
      { trackId: 'track-0', albumId: 'w', disk: { no: 1 }, track: { no: 1 }, sourceRef: '/m/Album/z.flac' }
    ]);
    expect((await listAlbumTracks({ albumId: 'w' })).map((t) => t.trackId)).toEqual([
      'track-2',
      'track-5',
      'track-4',
      'track-1',
      'track-3',
      'track-0'
    ]);
  });
});

describe('album writes', () => {
  it('sets nested fields and removes absent ones', async () => {
    await db.albums.add({ albumId: 'x', genre: 'rock', title: 'T' });
    expect(await updateAlbum('x', { 'musicbrainz.enrichError': 'boom', genre: undefined })).toBe(1);
    expect(await db.albums.get('x')).toEqual({ albumId: 'x', title: 'T', musicbrainz: { enrichError: 'boom' } });
    expect(await updateAlbum('nope', { title: 'x' })).toBe(0);
  });

  it('updates an album and its tracks together, skipping unknown tracks', async () => {
    await db.albums.add({ albumId: 'x' });
    await db.tracks.add({ trackId: 't', albumId: 'x' });
    await updateAlbumAndTracks({
      albumId: 'x',
      albumUpdates: { title: 'New' },
      trackUpdates: [
        { key: 't', changes: { title: 'Song' } },
        { key: 'missing', changes: { title: 'x' } }
      ]
    });
    expect((await db.albums.get('x'))?.title).toBe('New');
    expect((await db.tracks.get('t'))?.title).toBe('Song');
    expect(await db.tracks.count()).toBe(1);
  });

  it('deletes an album with its tracks and sets its folders back to pending', async () => {
    await db.albums.add({
      albumId: 'x',
      sourceId: 'filesystem::L::a',
      sourceIds: ['filesystem::L::a', 'filesystem::L::b']
    });
    await db.tracks.bulkAdd([
      { trackId: 't1', albumId: 'x' },
      { trackId: 't2', albumId: 'y' }
    ]);
    await db.folders.bulkAdd([
      { sourceId: 'filesystem::L::a', libraryId: 'L', synced: FolderSyncState.COMPLETE },
      { sourceId: 'filesystem::L::b', libraryId: 'L', synced: FolderSyncState.PENDING }
    ]);
    await deleteAlbum({ albumId: 'x' });
    expect(await db.albums.count()).toBe(0);
    expect(await db.tracks.toCollection().primaryKeys()).toEqual(['t2']);
    expect((await db.folders.toArray()).map((f) => f.synced)).toEqual([0, 0]);
    await expect(deleteAlbum({ albumId: 'x' })).rejects.toThrow('Album not found: x');
  });

  it('undoes the whole deletion when a source folder is not stored', async () => {
    await db.albums.add({ albumId: 'x', sourceIds: ['filesystem::L::a', 'filesystem::L::gone'] });
    await db.tracks.add({ trackId: 't1', albumId: 'x' });
    await db.folders.add({ sourceId: 'filesystem::L::a', libraryId: 'L', synced: FolderSyncState.COMPLETE });
    await expect(deleteAlbum({ albumId: 'x' })).rejects.toThrow('Folder not found: filesystem::L::gone');
    expect(await db.albums.count()).toBe(1);
    expect(await db.tracks.count()).toBe(1);
    expect((await db.folders.get('filesystem::L::a'))?.synced).toBe(FolderSyncState.COMPLETE);
  });
});
