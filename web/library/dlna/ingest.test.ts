// @vitest-environment happy-dom
// A media-server library ingested end to end against a real MiniDLNA in a network namespace,
// beside a folder library of the same files: both must give the same albums. Then the server
// is stopped during a scan, which must fail without deleting anything.
import 'fake-indexeddb/auto';
import { beforeAll, describe, expect, test, vi } from 'vitest';
import { http, installByteRoute, isRoot } from '$testing/realServer';

vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: CommandArgs) => import('$testing/realServer').then((m) => m.route(cmd, args))
}));

import { BIG_ALBUM_TRACKS } from '../../../tests/fixtures/upnp/media';
import type { MiniDlna } from '../../../tests/fixtures/upnp/miniDlna';
import { db } from '../database';
import { FolderState, FolderSyncState } from '../folders';
import { listAlbumTracks } from '../queries';
import { addLibrary } from '../registry.svelte';
import { ingestLibrary, pipelineServices, runLibraryScan } from '../jobs/pipeline';
import { freshDatabase } from '$testing/testDatabase';
import type { CommandArgs } from '$testing/commandArgs';
import { serveMiniDlnaLibrary } from '$testing/miniDlnaLibrary';

installByteRoute();

let server: MiniDlna;
const folderLibrary = 'filesystem-upnp-fixtures';
const warnings: unknown[] = [];

async function scanAndIngest(libraryId: string) {
  const report = await runLibraryScan(libraryId);
  warnings.length = 0;
  await ingestLibrary(
    libraryId,
    () => false,
    (record) => warnings.push(record)
  );
  return report;
}

/** What the library holds, without the fields that name where the files came from. */
async function libraryContents() {
  const albums = await db.albums.orderBy('albumId').toArray();
  return Promise.all(
    albums.map(async (album) => ({
      albumId: album.albumId,
      title: album.title,
      albumartist: album.albumartist,
      year: album.year,
      tracks: album.tracks,
      trackList: (await listAlbumTracks({ albumId: album.albumId })).map((t) => [
        t.trackId,
        t.title,
        t.artistId,
        t.track?.no,
        t.disk?.no
      ])
    }))
  );
}

describe.runIf(isRoot)('media-server library ingestion against MiniDLNA', () => {
  const served = serveMiniDlnaLibrary('korvel-dlna-ingest-');
  beforeAll(() => {
    server = served.server;
    pipelineServices.rebuildSearchIndex = vi.fn(async () => undefined);
    addLibrary({ libraryId: folderLibrary, type: 'filesystem', rootPath: served.media, friendlyName: 'Same files' });
  });

  let fromServer: Awaited<ReturnType<typeof libraryContents>>;

  test('a library created by its address ingests the albums the folder library does', async () => {
    await freshDatabase();
    const report = await scanAndIngest(folderLibrary);
    expect(report.scanned.albums).toBe(5); // the two disc folders are two folders
    const fromFolders = await libraryContents();

    await freshDatabase();
    expect(await scanAndIngest(server.udn)).toMatchObject({ scanned: { albums: 4 }, added: { albums: 4 }, missing: 0 });
    expect(warnings).toEqual([]);
    fromServer = await libraryContents();
    expect(fromServer).toEqual(fromFolders);
    expect(fromServer.map((a) => a.title).sort()).toEqual(['007', 'First Light', 'Marathon', 'Two Discs']);
    expect(fromServer.find((a) => a.title === 'Marathon')!.trackList).toHaveLength(BIG_ALBUM_TRACKS);
    const folders = await db.folders.where('libraryId').equals(server.udn).toArray();
    expect(folders.map((f) => [f.state, f.synced])).toEqual(
      folders.map(() => [FolderState.ACTIVE, FolderSyncState.COMPLETE])
    );
    const track = (await db.tracks.toArray()).find((t) => t.title === 'Dawn & Dusk')!;
    expect(track.sourceRef).toMatch(/^\d+\.flac$/);
  });

  test.each([
    ['stopped after the first Browse of the scan', 2],
    ['already stopped', 1]
  ])('a scan of a server %s fails and deletes nothing', async (_case, stopAtPost) => {
    const foldersBefore = await db.folders.orderBy('sourceId').toArray();
    let posts = 0;
    http.beforeSend = async (line) => {
      if (line.startsWith('POST') && ++posts === stopAtPost) await server.stop();
    };
    if (stopAtPost === 1) await server.stop();
    try {
      await expect(runLibraryScan(server.udn)).rejects.toThrow();
    } finally {
      http.beforeSend = undefined;
    }
    expect(await db.folders.orderBy('sourceId').toArray()).toEqual(foldersBefore);
    expect(await libraryContents()).toEqual(fromServer);
  });
});
