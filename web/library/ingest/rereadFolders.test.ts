// @vitest-environment happy-dom
// Folders read again after their files changed, and folders whose files cannot all be read,
// ingested end to end over the test machine's file system (the native side stood in for as in
// ingest.test.ts): a re-read folder's album holds exactly the tracks its files give now, and
// every file left out is on the library's list with its reason until the folder is read again.
import 'fake-indexeddb/auto';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', (original) => import('$testing/folderLibrary').then((m) => m.nativeOverFiles(original)));
vi.mock('$shell/plugins', (original) => import('$testing/folderLibrary').then((m) => m.pluginsOverFiles(original)));

import { makeCorruptFile, makeTrack } from '../../../tests/fixtures/audioLibrary';
import { db } from '../database';
import { FolderSyncState, resetLibraryFolders } from '../folders';
import { ingestLibrary, pipelineServices, runEnrichment, runLibraryScan } from '../jobs/pipeline';
import { addLike, isLiked } from '../likes';
import { addToListenLater, isInListenLater } from '../playlists';
import { libraryLeftOut, recordScanLeftOut } from '../jobs/leftOut.svelte';
import { readTagsInPool } from '../tags/tagWorkerPool';
import { ingestFolder } from './ingestFolder';
import type { SourceItem } from '../cataloguing/trackRecords';
import { startFolderLibrary, temporaryRoot } from '$testing/folderLibrary';

const root = temporaryRoot('korvel-reread-');
const libraryId = 'filesystem-reread';
const warnings: unknown[] = [];
const tagsOf = (album: string, title: string, track: string) => ({
  title,
  artist: 'Band',
  album_artist: 'Band',
  album,
  track
});

/** Files removed just before their first read: listed by the scan, gone when read. */
const vanishing = new Set<string>();
async function readVanishing(item: SourceItem) {
  if (vanishing.delete(item.sourceRef)) rmSync(item.sourceRef);
  return readTagsInPool(item);
}

async function ingest() {
  warnings.length = 0;
  await ingestLibrary(
    libraryId,
    () => false,
    (record) => warnings.push(record)
  );
}

async function resetAndIngest() {
  await runLibraryScan(libraryId);
  await resetLibraryFolders(libraryId);
  await ingest();
}

const albumNamed = async (title: string) => (await db.albums.toArray()).find((album) => album.title === title);
const titlesOf = async (albumId: string) =>
  (await db.tracks.where('albumId').equals(albumId).toArray()).map((track) => track.title).sort();

beforeAll(async () => {
  const kept = join(root, 'Kept');
  makeTrack(join(kept, '01.flac'), { file: '', tags: tagsOf('Kept', 'One', '1') });
  makeTrack(join(kept, '02.flac'), { file: '', tags: tagsOf('Kept', 'Two', '2') });
  makeTrack(join(kept, '03.mp3'), { file: '', tags: tagsOf('Kept', 'Three', '3') });
  makeTrack(join(kept, 'field.wav'), { file: '' });
  makeTrack(join(root, 'Renamed', '01.flac'), { file: '', tags: tagsOf('Old Name', 'First', '1') });
  makeTrack(join(root, 'Renamed', '02.flac'), { file: '', tags: tagsOf('Old Name', 'Second', '2') });
  const gaps = join(root, 'Gaps');
  makeTrack(join(gaps, '01.flac'), { file: '', tags: tagsOf('Gaps', 'Good', '1') });
  makeTrack(join(gaps, '02.ogg'), { file: '', tags: tagsOf('Gaps', 'Also Good', '2') });
  writeFileSync(join(gaps, 'empty.flac'), new Uint8Array());
  makeCorruptFile(join(gaps, 'noise.mp3'));
  makeTrack(join(gaps, 'gone.flac'), { file: '', tags: tagsOf('Gaps', 'Gone', '5') });
  vanishing.add(join(gaps, 'gone.flac'));

  await startFolderLibrary({ libraryId, rootPath: root, enabled: false, friendlyName: 'Reread' });
  pipelineServices.ingest = { readItemTags: readVanishing };
  await runLibraryScan(libraryId);
  await ingest();
});

afterAll(() => {
  pipelineServices.ingest = {};
});

describe('what the ingestion left out', () => {
  it('files that cannot be read in a folder that reads are listed with their reasons', async () => {
    const gaps = (await albumNamed('Gaps'))!;
    expect(await titlesOf(gaps.albumId)).toEqual(['Also Good', 'Good']);
    const folder = (await db.folders.get(gaps.sourceId!))!;
    expect(folder.synced).toBe(FolderSyncState.COMPLETE);
    const listed = Object.fromEntries(
      (await libraryLeftOut(libraryId)).map((entry) => [entry.path.slice(root.length + 1), entry.reason])
    );
    expect(listed).toEqual({
      'Gaps/empty.flac': 'unreadable',
      'Gaps/noise.mp3': 'unreadable',
      'Gaps/gone.flac': 'vanished'
    });
  });
});

describe('a folder read again', () => {
  it('holds the tracks its files give now; the tracks still given keep likes and playlist entries', async () => {
    const album = (await albumNamed('Kept'))!;
    expect(await titlesOf(album.albumId)).toEqual(['One', 'Three', 'Two', 'field']);
    const one = (await db.tracks.toArray()).find((track) => track.title === 'One')!;
    await addLike({ itemId: one.trackId, type: 'track' });
    await addToListenLater(one.trackId);

    // a retagged file, a deleted one and a deleted WAV placeholder's file
    makeTrack(join(root, 'Kept', '02.flac'), { file: '', tags: tagsOf('Kept', 'Two (remastered)', '2') });
    rmSync(join(root, 'Kept', '03.mp3'));
    rmSync(join(root, 'Kept', 'field.wav'));
    await resetAndIngest();

    const again = (await db.albums.get(album.albumId))!;
    expect(await titlesOf(album.albumId)).toEqual(['One', 'Two (remastered)']);
    expect(again.tracks).toBe(2);
    expect(await db.tracks.get(one.trackId)).toBeDefined();
    expect(await isLiked({ itemId: one.trackId, type: 'track' })).toBe(true);
    expect(await isInListenLater(one.trackId)).toBe(true);
  });

  it('an album title changed in every file moves the tracks; the old album goes', async () => {
    const old = (await albumNamed('Old Name'))!;
    makeTrack(join(root, 'Renamed', '01.flac'), { file: '', tags: tagsOf('New Name', 'First', '1') });
    makeTrack(join(root, 'Renamed', '02.flac'), { file: '', tags: tagsOf('New Name', 'Second', '2') });
    await resetAndIngest();
    expect(await db.albums.get(old.albumId)).toBeUndefined();
    expect(await db.tracks.where('albumId').equals(old.albumId).count()).toBe(0);
    const renamed = (await albumNamed('New Name'))!;
    expect(await titlesOf(renamed.albumId)).toEqual(['First', 'Second']);
    expect(renamed.tracks).toBe(2);
  });

  it("counts the albums after the old album's removal when one folder is read again alone", async () => {
    const before = (await albumNamed('New Name'))!;
    makeTrack(join(root, 'Renamed', '01.flac'), { file: '', tags: tagsOf('Third Name', 'First', '1') });
    makeTrack(join(root, 'Renamed', '02.flac'), { file: '', tags: tagsOf('Third Name', 'Second', '2') });
    const result = await ingestFolder(before.sourceId!, libraryId);
    expect(await db.albums.get(before.albumId)).toBeUndefined();
    expect(result.album.title).toBe('Third Name');
    expect(result.total).toBe(await db.albums.count());
    expect(await titlesOf(result.album.albumId)).toEqual(['First', 'Second']);
  });

  it('stores each file once, however often the library is reset', async () => {
    await resetAndIngest();
    // Kept 2, Renamed 2, Gaps 2: one track per readable file
    expect(await db.tracks.count()).toBe(6);
    const albums = await db.albums.toArray();
    for (const album of albums)
      expect(await db.tracks.where('albumId').equals(album.albumId).count()).toBe(album.tracks);
  });
});

describe('a folder read again with files unchanged', () => {
  it('puts again only the tracks whose files changed; the others stay exactly as stored', async () => {
    await resetAndIngest();
    const before = new Map((await db.tracks.toArray()).map((track) => [track.trackId, JSON.stringify(track)]));
    const one = [...before.keys()].find((trackId) => JSON.parse(before.get(trackId)!).title === 'One')!;
    makeTrack(join(root, 'Kept', '01.flac'), { file: '', tags: { ...tagsOf('Kept', 'One', '1'), genre: 'Jazz' } });
    const puts = vi.spyOn(db.tracks, 'bulkPut');
    try {
      await resetAndIngest();
      expect(puts.mock.calls.flatMap(([records]) => records.map((track) => track.title))).toEqual(['One']);
    } finally {
      puts.mockRestore();
    }
    const after = new Map((await db.tracks.toArray()).map((track) => [track.trackId, JSON.stringify(track)]));
    expect([...after.keys()].sort()).toEqual([...before.keys()].sort());
    for (const [trackId, record] of after) if (trackId !== one) expect(record).toBe(before.get(trackId));
    expect(after.get(one)).not.toBe(before.get(one));
    expect(JSON.parse(after.get(one)!)).toEqual({ ...JSON.parse(before.get(one)!), genre: expect.anything() });
  });
});

describe('the list of what was left out', () => {
  it('is kept beside the scan part and through enrichment, until the folder is read again', async () => {
    recordScanLeftOut(libraryId, [
      { path: `${root}/Locked`, message: 'Permission denied (os error 13)' },
      { path: `${root}/Bad\uFFFDName`, message: 'The name is not valid UTF-8; rename it to read it' }
    ]);
    pipelineServices.enrichLibrary = async function* () {
      yield { current: 1, total: 1 };
    };
    await runEnrichment(
      libraryId,
      () => false,
      () => {}
    );
    const reasons = (await libraryLeftOut(libraryId)).map((entry) => entry.reason);
    expect(reasons.slice(0, 2)).toEqual(['permission', 'name']);
    expect(reasons).toHaveLength(4);

    // the broken files mended and read again: only the scan part is left
    makeTrack(join(root, 'Gaps', 'empty.flac'), { file: '', tags: tagsOf('Gaps', 'Mended', '3') });
    rmSync(join(root, 'Gaps', 'noise.mp3'));
    await resetLibraryFolders(libraryId);
    await ingest();
    expect((await libraryLeftOut(libraryId)).map((entry) => entry.reason)).toEqual(['permission', 'name']);
    // the next scan replaces its part
    recordScanLeftOut(libraryId, []);
    expect(await libraryLeftOut(libraryId)).toEqual([]);
  });
});
