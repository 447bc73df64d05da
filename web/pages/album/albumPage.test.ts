// @vitest-environment happy-dom
// The album page's resolution and re-ingest flows over a folder library of generated files,
// ingested by the real library code (the native folder walk and file reads stood in for by the
// test machine's file system).
import 'fake-indexeddb/auto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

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
import { db } from '$library/database';
import { FolderState, FolderSyncState } from '$library/folders';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import { freshDatabase } from '$testing/testDatabase';
import { ingestLibrary, pipelineServices, runLibraryScan } from '$library/jobs/pipeline';
import { toastQueue } from '$shell/toasts.svelte';
import { albumRouteLoad } from './load';
import { AlbumPageState } from './albumPage.svelte';

const libraryId = 'filesystem-album-page';
const RG = 'rg-album-page';
let root: string;
let albumId: string;

const tags = (disc: number, track: number) => ({
  title: `D${disc}T${track}`,
  artist: 'Ørjan',
  album_artist: 'Ørjan',
  album: 'Two Discs',
  track: `${track}/2`,
  disc: `${disc}/2`,
  date: '1999',
  MUSICBRAINZ_RELEASEGROUPID: RG,
  MUSICBRAINZ_ALBUMID: 'r-1'
});

async function openPage(): Promise<AlbumPageState> {
  return new AlbumPageState(await albumRouteLoad(albumId));
}

/** Marks the album as needing a choice among its sources, with the primary source gone. */
async function flagAlbum(extraMissing: boolean): Promise<string[]> {
  const album = (await db.albums.get(albumId))!;
  const sources = album.sourceIds!.filter((id) => !id.includes('missing'));
  const missing = `filesystem::${libraryId}::/gone/missing`;
  await db.folders.put({
    sourceId: missing,
    libraryId,
    sourceType: 'filesystem',
    state: FolderState.MISSING,
    synced: FolderSyncState.COMPLETE
  });
  const sourceIds = extraMissing ? [missing, ...sources] : sources;
  await db.albums.update(albumId, { sourceIds, sourceId: sourceIds[0], resolutionStatus: 'manual-resolution-needed' });
  return sources;
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'korvel-album-page-'));
  // written out of play order, so the page's order is the sort's and not the file system's
  makeTrack(join(root, 'Ørjan', 'Two Discs', 'CD2', '01.flac'), { file: '', tags: tags(2, 1) });
  makeTrack(join(root, 'Ørjan', 'Two Discs', 'CD1', '02.flac'), { file: '', tags: tags(1, 2) });
  makeTrack(join(root, 'Ørjan', 'Two Discs', 'CD1', '01.flac'), { file: '', tags: tags(1, 1) });
});

beforeEach(async () => {
  clearLibraries();
  await freshDatabase();
  toastQueue.clear();
  addLibrary({ libraryId, type: 'filesystem', rootPath: root, enabled: true, friendlyName: 'Fixtures' });
  pipelineServices.rebuildSearchIndex = vi.fn(async () => undefined);
  await runLibraryScan(libraryId);
  await ingestLibrary(
    libraryId,
    () => false,
    () => {}
  );
  albumId = (await db.albums.toArray())[0].albumId;
});

afterAll(() => rmSync(root, { recursive: true, force: true }));

const titles = (view: AlbumPageState) => view.tracks.map((track) => track.title);

describe('album page operations', () => {
  it('several remaining sources open the picker; the choice rebuilds the album from that folder', async () => {
    const sources = await flagAlbum(false);
    const view = await openPage();
    expect(titles(view)).toEqual(['D1T1', 'D1T2', 'D2T1']);
    await view.startResolve();
    expect(view.pickerOpen).toBe(true);
    expect(view.candidateSources.map((source) => source.sourceId)).toEqual(sources);
    const cd1 = view.candidateSources.find((source) => source.path?.endsWith('CD1'))!;
    await view.chooseSource(cd1);
    expect(view.pickerOpen).toBe(false);
    expect(view.syncing).toBe(false);
    expect(view.album.resolutionStatus).toBeUndefined();
    expect(view.album.sourceId).toBe(cd1.sourceId);
    expect(titles(view)).toEqual(['D1T1', 'D1T2']);
    expect(view.tracks.every((track) => track.index === track.trackId)).toBe(true);
    expect(toastQueue.list).toEqual([]);
  });

  it('one remaining source beside a missing one resolves at once, without the picker', async () => {
    await db.albums.update(albumId, {
      sourceIds: (await db.albums.get(albumId))!.sourceIds!.filter((id) => id.endsWith('CD2'))
    });
    await flagAlbum(true);
    const view = await openPage();
    await view.startResolve();
    expect(view.pickerOpen).toBe(false);
    expect(view.album.resolutionStatus).toBeUndefined();
    expect(titles(view)).toEqual(['D2T1']);
  });

  it('a failed operation leaves a toast and the album as shown, with syncing cleared', async () => {
    await flagAlbum(false);
    const view = await openPage();
    const shown = view.album;
    await db.albums.delete(albumId);
    await view.resolveFrom(view.album.sourceIds!.map((sourceId) => ({ sourceId, libraryId }))[0]);
    await view.reingest();
    expect(view.syncing).toBe(false);
    expect(view.album).toBe(shown);
    expect(toastQueue.list.map((toast) => [toast.type, toast.message])).toEqual([
      [
        'warn',
        'The album could not be matched with its sources. Try again. If it keeps failing, the log holds the details.'
      ],
      [
        'warn',
        'The album could not be read again from its source. Try again. If it keeps failing, the log holds the details.'
      ]
    ]);
  });

  it('re-ingest reads the primary folder again and shows its tracks in play order', async () => {
    const view = await openPage();
    const primary = view.album.sourceId!;
    await db.tracks.where('albumId').equals(albumId).modify({ title: 'stale' });
    await view.reingest();
    // the other folder is pending again and joins the album at the next ingestion
    expect(titles(view)).toEqual(primary.endsWith('CD1') ? ['D1T1', 'D1T2'] : ['D2T1']);
    expect(toastQueue.list).toEqual([]);
  });
});
