// @vitest-environment happy-dom
// Track identifiers are hashes of tag texts, so two different tracks of two albums can come out
// equal: both must be stored. The fixture is the pair a generated 100,000-track library holds.
import 'fake-indexeddb/auto';
import { join } from 'node:path';
import { beforeAll, expect, it, vi } from 'vitest';

vi.mock('$shell/native', (original) => import('$testing/folderLibrary').then((m) => m.nativeOverFiles(original)));
vi.mock('$shell/plugins', (original) => import('$testing/folderLibrary').then((m) => m.pluginsOverFiles(original)));

import { makeTrack } from '../../../tests/fixtures/audioLibrary';
import { db } from '../database';
import { albumIdFor, trackIdFor } from '../identifiers';
import { ingestLibrary, runLibraryScan } from '../jobs/pipeline';
import { groupedAlbumStores, ingestFolder, type IngestResult } from './ingestFolder';
import { startFolderLibrary, temporaryRoot } from '$testing/folderLibrary';

const libraryId = 'filesystem-collisions';
const root = temporaryRoot('korvel-collisions-');

// two albums, one track each, whose track identifiers are the same hash
const TRACKS = [
  { albumartist: 'Lantern Garden 247', album: 'Desert Electric 247', title: 'Northern Amber Winter' },
  { albumartist: 'Paper Island 370', album: 'Paper Thunder 3570', title: 'Paper Island' }
];

beforeAll(async () => {
  for (const { albumartist, album, title } of TRACKS)
    makeTrack(join(root, albumartist, album, '01.flac'), {
      file: '',
      tags: { title, artist: albumartist, album_artist: albumartist, album, track: '1/1' }
    });
  await startFolderLibrary({ libraryId, rootPath: root, enabled: true, friendlyName: 'Collisions' });
});

it('two tracks of two albums whose identifiers hash alike are both stored, and stay so when read again', async () => {
  expect(trackIdFor(TRACKS[0])).toBe(trackIdFor(TRACKS[1]));
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  await runLibraryScan(libraryId);
  await ingestLibrary(
    libraryId,
    () => false,
    () => {}
  );
  const stored = async () =>
    (await db.tracks.toArray()).map((track) => [track.title, track.albumId, track.trackId]).sort();
  const first = await stored();
  expect(first.map(([title]) => title)).toEqual(['Northern Amber Winter', 'Paper Island']);
  expect(new Set(first.map(([, albumId]) => albumId)).size).toBe(2);
  expect(new Set(first.map(([, , trackId]) => trackId)).size).toBe(2);
  await ingestLibrary(
    libraryId,
    () => false,
    () => {}
  );
  expect(await stored()).toEqual(first);
});

it('two such tracks stored side by side in one shared transaction are both kept', async () => {
  await startFolderLibrary({ libraryId, rootPath: root, enabled: true, friendlyName: 'Collisions' });
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  await runLibraryScan(libraryId);
  const folders = (await db.folders.toArray()).filter(
    (folder) => folder.path?.endsWith('247') || folder.path?.endsWith('3570')
  );
  expect(folders).toHaveLength(2);
  // A first store holds the transaction open (with database reads only) until both folders'
  // stores wait behind it, so those two share the next transaction. The folders' records are
  // handed over: reading them would wait for that transaction.
  const stores = groupedAlbumStores();
  let waiting = 0;
  const store = stores.store.bind(stores);
  stores.store = (work, key) => {
    waiting += 1;
    return store(work, key);
  };
  const holder = stores.store(async () => {
    while (waiting < 3) await db.folders.count();
    return undefined as unknown as IngestResult;
  });
  const options = { stores };
  await Promise.all([
    holder,
    ...folders.map((folder) => ingestFolder(folder.sourceId, libraryId, false, options, folder))
  ]);
  const tracks = await db.tracks.toArray();
  expect(tracks.map((track) => track.title).sort()).toEqual(['Northern Amber Winter', 'Paper Island']);
  expect(new Set(tracks.map((track) => track.trackId)).size).toBe(2);
});

it('two albums whose identifiers hash alike stay two albums, read after read; disc folders still join', async () => {
  const albumsRoot = temporaryRoot('korvel-album-collisions-');
  const albumsLibrary = 'filesystem-album-collisions';
  // "Aa" and "BB" hash alike, and so do the two album texts
  const folders = [
    { path: 'Aa', album: 'Aa', title: 'First Light' },
    { path: 'BB', album: 'BB', title: 'Second Wind' },
    { path: 'BB/CD2', album: 'BB', title: 'Third Eye' }
  ];
  for (const { path, album, title } of folders)
    makeTrack(join(albumsRoot, path, '01.flac'), {
      file: '',
      tags: { title, artist: 'Pair', album_artist: 'Pair', album, track: '1/1' }
    });
  expect(albumIdFor({ albumartist: 'Pair', album: 'Aa' })).toBe(albumIdFor({ albumartist: 'Pair', album: 'BB' }));
  await startFolderLibrary({ libraryId: albumsLibrary, rootPath: albumsRoot, enabled: true, friendlyName: 'Pairs' });
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  await runLibraryScan(albumsLibrary);
  const albums = async () => {
    const tracks = await db.tracks.toArray();
    return (await db.albums.toArray())
      .map((album) => ({
        albumId: album.albumId,
        title: album.title,
        tracks: album.tracks,
        titles: tracks
          .filter((track) => track.albumId === album.albumId)
          .map((track) => track.title)
          .sort()
      }))
      .sort((a, b) => String(a.title).localeCompare(String(b.title)));
  };
  await ingestLibrary(
    albumsLibrary,
    () => false,
    () => {}
  );
  const first = await albums();
  expect(first.map(({ title, tracks, titles }) => ({ title, tracks, titles }))).toEqual([
    { title: 'Aa', tracks: 1, titles: ['First Light'] },
    { title: 'BB', tracks: 2, titles: ['Second Wind', 'Third Eye'] }
  ]);
  await ingestLibrary(
    albumsLibrary,
    () => false,
    () => {}
  );
  expect(await albums()).toEqual(first);
});

// Without an album artist tag, tracks of like-named albums of different artists have one text:
// "undefined-Hits-Intro" three times. Read in one run, or the albums added one run after another.
it.each([
  { runs: [['Ann', 'Bob', 'Cy']], name: 'in one run' },
  { runs: [['Ann'], ['Bob'], ['Cy']], name: 'one album a run' }
])('three tracks of one text on three albums are all stored, $name, and keep their ids', async ({ runs }) => {
  const textRoot = temporaryRoot('korvel-text-collisions-');
  const textLibrary = 'filesystem-text-collisions';
  await startFolderLibrary({ libraryId: textLibrary, rootPath: textRoot, enabled: true, friendlyName: 'Texts' });
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  const read = async () => {
    await runLibraryScan(textLibrary);
    await ingestLibrary(
      textLibrary,
      () => false,
      () => {}
    );
  };
  for (const artists of runs) {
    for (const artist of artists)
      makeTrack(join(textRoot, artist, '01.flac'), {
        file: '',
        tags: { title: 'Intro', artist, album: 'Hits', track: '1/1' }
      });
    await read();
  }
  const stored = async () => {
    const albums = new Map((await db.albums.toArray()).map((album) => [album.albumId, album.albumartist]));
    return (await db.tracks.toArray())
      .map((track) => [track.artist, albums.get(String(track.albumId)), track.trackId])
      .sort();
  };
  const first = await stored();
  expect(first.map(([artist, albumArtist]) => [artist, albumArtist])).toEqual([
    ['Ann', 'Ann'],
    ['Bob', 'Bob'],
    ['Cy', 'Cy']
  ]);
  expect(new Set(first.map(([, , trackId]) => trackId)).size).toBe(3);
  // the album stored first keeps the identifier its tags give
  expect(first.map(([, , trackId]) => trackId)).toContain(trackIdFor({ album: 'Hits', title: 'Intro' }));
  await read();
  expect(await stored()).toEqual(first);
});
