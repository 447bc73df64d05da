// @vitest-environment happy-dom
// An album whose discs lie in two folders, ingested end to end over the test machine's file
// system (the native side stood in for as in ingest.test.ts), with the stores of the two disc
// folders made to run in either order in both passes: the records stored are the same either way.
import 'fake-indexeddb/auto';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', (original) => import('$testing/folderLibrary').then((m) => m.nativeOverFiles(original)));
vi.mock('$shell/plugins', (original) => import('$testing/folderLibrary').then((m) => m.pluginsOverFiles(original)));

import { makeTrack } from '../../../tests/fixtures/audioLibrary';
import { db } from '../database';
import { freshDatabase } from '$testing/testDatabase';
import { ingestLibrary, pipelineServices, runLibraryScan } from '../jobs/pipeline';
import { readTagsInPool } from '../tags/tagWorkerPool';
import type { SourceItem } from '../cataloguing/trackRecords';
import { startFolderLibrary, temporaryRoot } from '$testing/folderLibrary';
import { mergeAlbum } from '../cataloguing/albumWriter';
import type { AlbumRecord } from '../records';
import { FolderOrder } from './folderOrder';

const root = temporaryRoot('korvel-order-');
const libraryId = 'filesystem-order';
const sourceOf = (folder: string) => `filesystem::${libraryId}::${join(root, folder)}`;

/**
 * Two discs of one album whose tags differ in the album's own fields (year, genre, disc count),
 * with one title on both, which has lyrics on the second disc.
 */
const DISCS: Record<string, { genre: string; date: string; titles: string[]; disc: string }> = {
  'Disc 1': { genre: 'Rock', date: '1999', titles: ['Opening', 'Second'], disc: '1/2' },
  'Disc 2': { genre: 'Jazz', date: '2001', titles: ['Opening', 'Closing'], disc: '2' }
};
const SECOND_OPENING_LYRICS = 'Words of the second disc';

/**
 * Ingests the library with the stores of `first`'s folder made before those of the other disc
 * folder in each pass: the other disc's reads wait until `first`'s folder record was written as
 * many times as that disc has been read (once per pass), which is within `first`'s store.
 */
async function ingestWithFirst(first: string): Promise<void> {
  const firstId = sourceOf(first);
  let written = 0;
  const waiting: { after: number; release: () => void }[] = [];
  const noteWrite = (key: unknown) => {
    if (key !== firstId) return;
    written += 1;
    for (const entry of waiting.filter(({ after }) => after <= written)) entry.release();
  };
  const onCreate = (key: unknown) => noteWrite(key);
  const onUpdate = (_changes: object, key: unknown) => noteWrite(key);
  db.folders.hook('creating', onCreate);
  db.folders.hook('updating', onUpdate);
  const otherReads = new Map<string, number>();
  pipelineServices.ingest = {
    readItemTags: async (item: SourceItem) => {
      const folder = item.sourceRef.slice(0, item.sourceRef.lastIndexOf('/'));
      if (folder !== join(root, first)) {
        const after = (otherReads.get(folder) ?? 0) + 1;
        otherReads.set(folder, after);
        if (written < after) await new Promise<void>((release) => waiting.push({ after, release }));
      }
      return readTagsInPool(item);
    }
  };
  try {
    await ingestLibrary(
      libraryId,
      () => false,
      () => {}
    );
  } finally {
    db.folders.hook('creating').unsubscribe(onCreate);
    db.folders.hook('updating').unsubscribe(onUpdate);
    pipelineServices.ingest = {};
  }
}

/** Every record of the tables an ingestion writes, without the times of their writing. */
async function storedRecords() {
  const timeless = <T extends object>(record: T) =>
    Object.fromEntries(Object.entries(record).filter(([field]) => !['createdAt', 'updatedAt'].includes(field)));
  const tables = { albums: db.albums, tracks: db.tracks, artists: db.artists, folders: db.folders, lyrics: db.lyrics };
  return Object.fromEntries(
    await Promise.all(
      Object.entries(tables).map(async ([name, table]) => [name, (await table.toArray()).map(timeless)] as const)
    )
  );
}

beforeAll(async () => {
  for (const [folder, { genre, date, titles, disc }] of Object.entries(DISCS))
    titles.forEach((title, index) =>
      makeTrack(join(root, folder, `0${index + 1}.flac`), {
        file: '',
        tags: {
          title,
          artist: 'Band',
          album_artist: 'Band',
          album: 'Split',
          genre,
          date,
          disc,
          track: `${index + 1}`,
          ...(folder === 'Disc 2' && index === 0 ? { LYRICS: SECOND_OPENING_LYRICS } : {})
        }
      })
    );
  makeTrack(join(root, 'Single', '01.flac'), {
    file: '',
    tags: { title: 'Alone', artist: 'Other', album_artist: 'Other', album: 'Single', track: '1' }
  });
  await startFolderLibrary({ libraryId, rootPath: root, enabled: false, friendlyName: 'Order' });
});

afterAll(() => {
  pipelineServices.ingest = {};
});

describe('an album split over disc folders', () => {
  it('is stored alike whichever disc folder is stored first in each pass', async () => {
    const stored: Record<string, Awaited<ReturnType<typeof storedRecords>>> = {};
    for (const first of ['Disc 1', 'Disc 2']) {
      await freshDatabase();
      await runLibraryScan(libraryId);
      await ingestWithFirst(first);
      stored[first] = await storedRecords();
      // the folder listed first gives the primary source, the sources follow folder order, and
      // the album's own fields are those of the last folder, as when the folders are stored in order
      const split = (await db.albums.toArray()).find((album) => album.title === 'Split');
      expect(split, first).toMatchObject({
        sourceId: sourceOf('Disc 1'),
        sourceIds: [sourceOf('Disc 1'), sourceOf('Disc 2')],
        year: 2001,
        genre: 'jazz-blues',
        tracks: 4
      });
      // the title found on both discs: two tracks, the lyrics with the second disc's
      const openings = (await db.tracks.toArray()).filter((track) => track.title === 'Opening');
      expect(openings.map((track) => track.sourceId).sort(), first).toEqual([sourceOf('Disc 1'), sourceOf('Disc 2')]);
      const second = openings.find((track) => track.sourceId === sourceOf('Disc 2'))!;
      expect(
        (await db.lyrics.toArray()).map(({ trackId, content }) => [trackId, content]),
        first
      ).toEqual([[second.trackId, SECOND_OPENING_LYRICS]]);
    }
    expect(stored['Disc 2']).toEqual(stored['Disc 1']);
  });
});

describe('the order of a pass', () => {
  it('forgets a store whose transaction was undone', async () => {
    await freshDatabase();
    const [a, b, c] = ['a', 'b', 'c'].map((name) => `filesystem::${libraryId}::/${name}`);
    const built = (sourceId: string): AlbumRecord => ({
      albumId: 'album-x',
      title: 'X',
      genre: sourceId.slice(-1),
      libraryId,
      libraryIds: [libraryId],
      sourceId,
      sourceIds: [sourceId]
    });
    const order = new FolderOrder([a, b, c]);
    // the last folder's store is undone with the transaction it shared
    await expect(
      db.transaction('rw', db.albums, async () => {
        order.ordered(null, built(c), c);
        throw new Error('undone');
      })
    ).rejects.toThrow('undone');
    const first = await db.transaction('rw', db.albums, async () => order.ordered(null, built(a), a));
    const second = await db.transaction('rw', db.albums, async () =>
      order.ordered(first, mergeAlbum(first, built(b)), b)
    );
    // b's fields are the last folder's that was stored
    expect(second).toMatchObject({ genre: 'b', sourceId: a, sourceIds: [a, b] });
  });
});
