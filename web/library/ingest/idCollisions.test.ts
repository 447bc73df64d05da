// @vitest-environment happy-dom
// Track identifiers are hashes of tag texts, so two different tracks of two albums can come out
// equal: both must be stored. The fixture is the pair a generated 100,000-track library holds.
import 'fake-indexeddb/auto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';

vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: Record<string, unknown>) =>
    import('$testing/folderNative').then((m) => m.fakeInvoke(cmd, args))
}));
vi.mock('$shell/plugins', async (original) => ({
  ...(await original<typeof import('$shell/plugins')>()),
  invokeBytes: (cmd: string, args?: Record<string, unknown>) =>
    import('$testing/folderNative').then((m) => m.fakeInvokeBytes(cmd, args))
}));

import { makeTrack } from '../../../tests/fixtures/audioLibrary';
import { db } from '../database';
import { trackIdFor } from '../identifiers';
import { addLibrary } from '../registry.svelte';
import { freshDatabase } from '$testing/testDatabase';
import { ingestLibrary, pipelineServices, runLibraryScan } from '../sync/pipeline';

const libraryId = 'filesystem-collisions';
let root: string;

// two albums, one track each, whose track identifiers are the same hash
const TRACKS = [
  { albumartist: 'Lantern Garden 247', album: 'Desert Electric 247', title: 'Northern Amber Winter' },
  { albumartist: 'Paper Island 370', album: 'Paper Thunder 3570', title: 'Paper Island' }
];

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'korvel-collisions-'));
  for (const { albumartist, album, title } of TRACKS)
    makeTrack(join(root, albumartist, album, '01.flac'), {
      file: '',
      tags: { title, artist: albumartist, album_artist: albumartist, album, track: '1/1' }
    });
  await freshDatabase();
  addLibrary({ libraryId, type: 'filesystem', rootPath: root, enabled: true, friendlyName: 'Collisions' });
  pipelineServices.rebuildSearchIndex = vi.fn(async () => undefined);
}, 60_000);

afterAll(() => rmSync(root, { recursive: true, force: true }));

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
}, 120_000);
