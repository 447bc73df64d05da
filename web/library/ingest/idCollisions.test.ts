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
