// Times the album queries the home and browse pages run, over a generated library of 20,000
// tracks in 2,000 albums stored in the interface's database (fake-indexeddb in Node). Each query
// runs 20 times with nothing kept (the kept key lists and counts are dropped before every run, as
// on a fresh page); the median is printed beside the median of one whole read of the albums table,
// measured in the same run, as the reference.

import 'fake-indexeddb/auto';
import { db, openDatabase } from '$library/database';
import { addLike } from '$library/likes';
import { addToListenLater, listPlaylistTracks, LISTEN_LATER_PLAYLIST_ID } from '$library/playlists';
import {
  albumsByTrackCount,
  albumsInSeveralLibraries,
  albumsWithSeveralSources,
  albumsWithoutMusicBrainz,
  countAlbumsWithoutMusicBrainz,
  countLibraryAlbums,
  countLibraryRecords,
  countLibraryTracks,
  listAlbumTracks,
  listLibraryAlbumsPage,
  readPage
} from '$library/queries';
import { listLikedAlbums } from '$library/likes';
import type { AlbumRecord, TrackRecord } from '$library/records';
import { browseCategoryQueries } from '$pages/browse/categoryQueries';

const ALBUMS = 2000;
const TRACKS_PER_ALBUM = 10;
const RUNS = 20;
const FORMATS = ['lp', 'lp', 'lp', 'ep', 'single', 'box-set'];
const TYPES = ['studio', 'studio', 'live', 'compilation', 'soundtrack'];
const GENRES = ['rock', 'pop', 'jazz-blues', 'classical', 'electronic'];
const LIBRARIES = ['filesystem-00000001', 'smb-00000002', 'uuid:server-3'];

function albumAt(i: number): AlbumRecord {
  const libraryIds = i % 10 === 0 ? [LIBRARIES[0], LIBRARIES[1]] : [LIBRARIES[i % 3]];
  const sourceIds = libraryIds.map((libraryId) => `filesystem::${libraryId}::/music/${i}`);
  if (i % 25 === 0) sourceIds.push(`filesystem::${libraryIds[0]}::/music/${i}-b`);
  return {
    albumId: `album-${String((i * 7919) % 100000).padStart(5, '0')}-${i}`,
    title: `Album ${i}`,
    indexType: 'album',
    albumartist: `Artist ${i % 400}`,
    artistId: `artist-${i % 400}`,
    albumArtistId: `artist-${i % 400}`,
    format: FORMATS[i % FORMATS.length],
    type: TYPES[i % TYPES.length],
    types: [TYPES[i % TYPES.length]],
    media: i % 7 === 0 ? 'vinyl' : 'cd',
    genre: GENRES[i % GENRES.length],
    styles: ['style a', 'style b'],
    year: 1960 + (i % 60),
    disks: 1,
    tracks: i % 50 === 0 ? 3 : TRACKS_PER_ALBUM,
    duration: 2400,
    libraryId: libraryIds[0],
    libraryIds,
    sourceId: sourceIds[0],
    sourceIds,
    musicbrainz: i % 3 === 0 ? { status: 'none', matchedAt: '' } : { status: 'tagged', source: 'file', matchedAt: '' },
    createdAt: new Date(Date.UTC(2024, 0, 1) + i * 60000).toISOString(),
    updatedAt: new Date(Date.UTC(2024, 0, 1) + i * 60000).toISOString()
  };
}

function tracksOf(album: AlbumRecord): TrackRecord[] {
  return Array.from({ length: TRACKS_PER_ALBUM }, (_, n) => ({
    trackId: `track-${album.albumId}-${n}`,
    albumId: album.albumId,
    artistId: album.artistId,
    indexType: 'track',
    sourceId: album.sourceId,
    sourceRef: `/music/${album.title}/${String(n + 1).padStart(2, '0')} Song ${n}.flac`,
    sourceType: 'filesystem',
    title: `Song ${n} of ${album.title}`,
    artist: album.albumartist,
    album: album.title,
    track: { no: n + 1, of: TRACKS_PER_ALBUM },
    disk: { no: 1, of: 1 },
    genre: album.genre,
    duration: 240,
    container: 'FLAC',
    codec: 'FLAC',
    sampleRate: 44100,
    bitRate: 900000,
    numberOfChannels: 2,
    lossless: true
  }));
}

async function fill(): Promise<AlbumRecord[]> {
  const albums = Array.from({ length: ALBUMS }, (_, i) => albumAt(i));
  await db.albums.bulkPut(albums);
  await db.tracks.bulkPut(albums.flatMap(tracksOf));
  for (const album of albums.slice(0, 200)) await addLike({ itemId: album.albumId, type: 'album' });
  for (const album of albums.slice(0, 100)) await addToListenLater(`track-${album.albumId}-0`);
  return albums;
}

async function median(run: () => Promise<unknown>): Promise<number> {
  await run();
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    db.reads.forget('all');
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return (times[RUNS / 2 - 1] + times[RUNS / 2]) / 2;
}

const categories = browseCategoryQueries;

async function main() {
  await openDatabase();
  const albums = await fill();
  const library = LIBRARIES[1];
  const someAlbum = albums[123].albumId;

  const queries: [string, () => Promise<unknown>][] = [
    ['home: albumsByTrackCount [6, 1000) (whole pool)', () => albumsByTrackCount([[6, 1000]])],
    ['browse: countLibraryRecords', () => countLibraryRecords()],
    ['category lps: page 1 (format index)', () => categories.lps.fetch(0)],
    ['category lps: page 10 (format index)', () => categories.lps.fetch(180)],
    ['category lps: count (index keys)', () => categories.lps.count()],
    ['category eps: page 1 (ep, single)', () => categories.eps.fetch(0)],
    ['category studio: page 1 (type index)', () => categories.studio.fetch(0)],
    ['category rock: page 1 (genre index)', () => categories.rock.fetch(0)],
    ['category vinyl: page 1 (media index)', () => categories.vinyl.fetch(0)],
    ['category latest-albums: page 1 (createdAt, newest first)', () => categories['latest-albums'].fetch(0)],
    ['category missing-mbid: page 1 (status index)', () => readPage(albumsWithoutMusicBrainz())],
    ['category missing-mbid: count (status index)', () => countAlbumsWithoutMusicBrainz()],
    ['category duplicates: page 1 (library index keys)', () => readPage(albumsInSeveralLibraries())],
    ['category folder-duplicates: page 1 (source index keys)', () => readPage(albumsWithSeveralSources())],
    ['category missing-release-type: page 1', () => categories['missing-release-type'].fetch(0)],
    ['category incomplete-lps: page 1', () => categories['incomplete-lps'].fetch(0)],
    ['library albums: page 1', () => listLibraryAlbumsPage({ libraryId: library })],
    ['library albums: page 30 (offset 580)', () => listLibraryAlbumsPage({ libraryId: library, offset: 580 })],
    ['library albums: page 100 (offset 1980)', () => listLibraryAlbumsPage({ libraryId: library, offset: 1980 })],
    ['library albums: count', () => countLibraryAlbums(library)],
    ['library statistics: countLibraryTracks', () => countLibraryTracks(library)],
    ['liked albums: 200 likes', () => listLikedAlbums()],
    ['listen later: 100 entries', () => listPlaylistTracks(LISTEN_LATER_PLAYLIST_ID)],
    ['album page: listAlbumTracks', () => listAlbumTracks({ albumId: someAlbum })]
  ];

  const reference = await median(() => db.albums.toArray());
  console.log(`library queries over ${ALBUMS} albums, ${ALBUMS * TRACKS_PER_ALBUM} tracks, median of ${RUNS} runs`);
  console.log(`reference: whole read of the albums table  ${reference.toFixed(2)} ms`);
  for (const [name, run] of queries) {
    const ms = await median(run);
    console.log(`${name.padEnd(58)} ${ms.toFixed(2).padStart(8)} ms  ${(ms / reference).toFixed(2)}x reference`);
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  }
);
