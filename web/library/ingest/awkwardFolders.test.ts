// @vitest-environment happy-dom
// Awkward folders of a folder library, ingested end to end over the test machine's file system
// (the native side stood in for as in ingest.test.ts): a folder name holding "::", equal titles
// in one album and across its disc folders, Ogg Vorbis and Opus files long enough that their
// length is only in their last page, and the promise that one ingestion reads each file once.
import 'fake-indexeddb/auto';
import { join } from 'node:path';
import { beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', (original) => import('$testing/folderLibrary').then((m) => m.nativeOverFiles(original)));
vi.mock('$shell/plugins', (original) => import('$testing/folderLibrary').then((m) => m.pluginsOverFiles(original)));

import { makeTrack } from '../../../tests/fixtures/audioLibrary';
import { db } from '../database';
import { FolderSyncState } from '../folders';
import { ingestLibrary, runLibraryScan } from '../jobs/pipeline';
import { opensByPath } from '$testing/folderNative';
import { startFolderLibrary, temporaryRoot } from '$testing/folderLibrary';

const root = temporaryRoot('korvel-awkward-');
const libraryId = 'filesystem-awkward';
const warnings: unknown[] = [];
const tagsOf = (album: string, title: string, extra: Record<string, string> = {}) => ({
  title,
  artist: 'Band',
  album_artist: 'Band',
  album,
  ...extra
});

beforeAll(async () => {
  makeTrack(join(root, 'Colons::Album', '01.flac'), { file: '', tags: tagsOf('Colons', 'One') });
  makeTrack(join(root, 'Twice', '01.flac'), { file: '', tags: tagsOf('Twice', 'Same', { track: '1' }) });
  makeTrack(join(root, 'Twice', '02.flac'), { file: '', tags: tagsOf('Twice', 'Same', { track: '2' }) });
  makeTrack(join(root, 'Split', 'CD1', '01.flac'), {
    file: '',
    tags: tagsOf('Split', 'Intro', { track: '1', disc: '1/2' })
  });
  makeTrack(join(root, 'Split', 'CD2', '01.flac'), {
    file: '',
    tags: tagsOf('Split', 'Intro', { track: '1', disc: '2/2' })
  });
  // long enough for more pages than the tag reader looks at
  makeTrack(join(root, 'Long', '01.ogg'), { file: '', seconds: 40, tags: tagsOf('Long', 'Vorbis') });
  makeTrack(join(root, 'Long', '02.opus'), { file: '', seconds: 30, tags: tagsOf('Long', 'Opus') });
  await startFolderLibrary({ libraryId, rootPath: root, enabled: false, friendlyName: 'Awkward' });
  await runLibraryScan(libraryId);
  opensByPath.clear();
  await ingestLibrary(
    libraryId,
    () => false,
    (record) => warnings.push(record)
  );
});

const album = async (title: string) => {
  const record = (await db.albums.toArray()).find((entry) => entry.title === title);
  const tracks = record ? await db.tracks.where('albumId').equals(record.albumId).toArray() : [];
  return {
    record,
    titles: tracks.map((track) => track.title).sort(),
    durations: tracks.map((track) => track.duration).sort()
  };
};

describe('awkward folders', () => {
  it('every folder ingests, none fails, nothing is left for a later pass', async () => {
    expect(warnings).toEqual([]);
    const folders = await db.folders.toArray();
    expect(folders.map((folder) => folder.synced)).toEqual(folders.map(() => FolderSyncState.COMPLETE));
    expect((await album('Colons')).titles).toEqual(['One']);
  });

  it('equal titles keep one track each, in one folder and across disc folders', async () => {
    expect(await album('Twice')).toMatchObject({ record: { tracks: 2 }, titles: ['Same', 'Same'] });
    expect(await album('Split')).toMatchObject({ record: { tracks: 2 }, titles: ['Intro', 'Intro'] });
    expect(await db.tracks.count()).toBe(7);
  });

  it('Ogg Vorbis and Opus tracks have their length, and so has their album', async () => {
    const long = await album('Long');
    expect(long.durations).toEqual([30, 40]);
    expect(long.record?.duration).toBe(70);
  });

  it('one ingestion opens each file once, though both passes build its album', () => {
    expect(opensByPath.size).toBe(7);
    expect([...opensByPath.values()]).toEqual(Array(7).fill(1));
  });
});
