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
import { trackIdFor } from '../identifiers';
import { ingestLibrary, runLibraryScan } from '../jobs/pipeline';
import { readTags } from '../tags/readTags';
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
    (folder) => folder.path.endsWith('247') || folder.path.endsWith('3570')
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
  let open!: () => void;
  const gate = new Promise<void>((resolve) => (open = resolve));
  const holder = stores.store(async () => {
    open();
    while (waiting < 3) await db.folders.count();
    return undefined as unknown as IngestResult;
  });
  const options = { stores, readItemTags: (item: Parameters<typeof readTags>[0]) => gate.then(() => readTags(item)) };
  await Promise.all([
    holder,
    ...folders.map((folder) => ingestFolder(folder.sourceId, libraryId, false, options, folder))
  ]);
  const tracks = await db.tracks.toArray();
  expect(tracks.map((track) => track.title).sort()).toEqual(['Northern Amber Winter', 'Paper Island']);
  expect(new Set(tracks.map((track) => track.trackId)).size).toBe(2);
});
