// @vitest-environment happy-dom
// The queue against a real HTTP server on loopback that stands where the SMB proxy serves an SMB
// library's tracks; the files land in a scratch folder through the stand-in of the shell's
// download command, which writes a temporary name and renames it, as the shell does.
import 'fake-indexeddb/auto';
import { createServer, type Server, type ServerResponse } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { offlineNative } from '$testing/offlineNative';

const scratch = mkdtempSync(join(tmpdir(), 'korvel-offline-queue-'));
const native = offlineNative(scratch);

vi.mock('$shell/native', async (importOriginal) => ({
  ...(await importOriginal<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: Record<string, unknown>) => native.handle(cmd, args)
}));

import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary } from '$library/registry.svelte';
import { setSmbProxyBaseUrl } from '$library/sources/smbProxy.svelte';
import * as queue from './downloadQueue.svelte';
import { isToggleDisabled, toggleState, type ToggleState } from './toggleState';

const LIBRARY = 'offline-smb';
const tracksFolder = join(scratch, 'tracks');

/** Each track's bytes: its name repeated, 64 KiB in all. */
const body = (name: string) => Buffer.alloc(64 * 1024, name);

// ---- the server ----

let server: Server;
let baseUrl: string;
/** The paths asked for, in order. */
const asked: string[] = [];
/** Answers for a path other than the whole file (a status, or a hold after half the body). */
const special = new Map<string, number | ((res: ServerResponse) => void)>();

beforeAll(async () => {
  server = createServer((req, res) => {
    const name = decodeURIComponent((req.url ?? '').split('/').pop() ?? '');
    asked.push(name);
    const answer = special.get(name);
    special.delete(name);
    if (typeof answer === 'number') return res.writeHead(answer).end('no');
    if (answer) return answer(res);
    res.writeHead(200, { 'content-length': body(name).length }).end(body(name));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  setSmbProxyBaseUrl(baseUrl);
  addLibrary({ libraryId: LIBRARY, type: 'smb', enabled: true, lanAvailable: true, host: '127.0.0.1', share: 'm' });
});

afterAll(async () => {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
  rmSync(scratch, { recursive: true, force: true });
});

beforeEach(async () => {
  await freshDatabase();
  rmSync(tracksFolder, { recursive: true, force: true });
  mkdirSync(tracksFolder, { recursive: true });
  asked.length = 0;
  special.clear();
  queue.saveDownloadQueue(); // ends a save that an earlier test left pending
  localStorage.removeItem(queue.DOWNLOAD_QUEUE_KEY);
});

/** An album of `count` tracks of the SMB library, stored in the database; answers its track records. */
async function album(albumId: string, count: number) {
  const tracks = Array.from({ length: count }, (_, i) => ({
    trackId: `${albumId}-t${i + 1}`,
    albumId,
    title: `Track ${i + 1}`,
    sourceRef: `${albumId}/${i + 1} Track.flac`
  }));
  await db.albums.put({ albumId, libraryId: LIBRARY, title: albumId, albumartist: 'Band' } as never);
  await db.tracks.bulkPut(tracks as never);
  return tracks;
}

const stored = (trackId: string) => existsSync(join(tracksFolder, trackId));
const rows = async () => (await db.downloads.toArray()).map((row) => `${row.type}:${row.itemId}`).sort();
const leftovers = () => readdirSync(tracksFolder).filter((name) => name.endsWith('.part'));

describe('the download queue', () => {
  it.each([
    [3, [33, 67, 100]],
    [8, [13, 25, 38, 50, 63, 75, 88, 100]]
  ])('an album of %i tracks reports %j, stores every track and gets its album row', async (count, expected) => {
    const tracks = await album(`a${count}`, count);
    const seen: number[] = [];
    const entry = {
      albumId: `a${count}`,
      tracks,
      get progress() {
        return seen.at(-1) ?? 0;
      },
      set progress(value: number) {
        seen.push(value);
      }
    };
    expect(await queue.downloadAlbum(entry)).toEqual({ total: count, downloaded: count, skipped: 0, failed: 0 });
    expect(seen).toEqual(expected);
    for (const track of tracks)
      expect(readFileSync(join(tracksFolder, track.trackId))).toEqual(body(track.sourceRef.split('/').pop()!));
    expect(await rows()).toEqual([`album:a${count}`, ...tracks.map((t) => `track:${t.trackId}`)].sort());
  });

  it('takes albums one at a time in order, ignores a second ask for a queued one and stores nothing of a failed track', async () => {
    const first = await album('first', 2);
    const second = await album('second', 2);
    special.set('2 Track.flac', 503); // the first album's second track only: a path is asked once here
    const run = queue.enqueueAlbumDownload('first', first);
    await queue.enqueueAlbumDownload('second', second); // appended while the first runs
    await queue.enqueueAlbumDownload('first', first); // already queued: nothing
    expect(queue.downloadQueue.map((e) => e.albumId)).toEqual(['first', 'second']);
    expect(queue.downloadProgress('second')).toBe(0);
    await run;
    expect(queue.downloadQueue).toEqual([]);
    expect(asked).toEqual(['1 Track.flac', '2 Track.flac', '1 Track.flac', '2 Track.flac']);
    // the failed track has neither file nor row, and its album has no row
    expect(await rows()).toEqual(['album:second', 'track:first-t1', 'track:second-t1', 'track:second-t2']);
    expect([stored('first-t2'), leftovers()]).toEqual([false, []]);
    expect(() => queue.downloadProgress('first')).toThrow('Album first not in download queue');
    // asked again, only the missing track is fetched
    asked.length = 0;
    await queue.enqueueAlbumDownload('first', first);
    expect(asked).toEqual(['2 Track.flac']);
    expect(await rows()).toContain('album:first');
  });

  it('resumes after a restart mid-album: the stored tracks are skipped and the cut-off one is fetched again', async () => {
    const tracks = await album('long', 4);
    let held: ServerResponse | undefined;
    special.set('3 Track.flac', (res) => {
      res.writeHead(200, { 'content-length': body('3 Track.flac').length });
      res.write(body('3 Track.flac').subarray(0, 1000));
      held = res;
    });
    void queue.enqueueAlbumDownload('long', tracks);
    await vi.waitFor(() => expect(held).toBeDefined(), { timeout: 60_000 });
    expect(queue.downloadProgress('long')).toBe(50);
    window.dispatchEvent(new Event('beforeunload'));

    // the page goes away: the next one loads the stored list afresh
    vi.resetModules();
    const { setSmbProxyBaseUrl: setBase } = await import('$library/sources/smbProxy.svelte');
    setBase(baseUrl);
    const next = await import('./downloadQueue.svelte');
    expect(next.downloadQueue.map((e) => [e.albumId, e.progress, e.tracks.length])).toEqual([['long', 0, 4]]);
    asked.length = 0;
    await next.resumeDownloadQueue();
    expect(asked).toEqual(['3 Track.flac', '4 Track.flac']);
    for (const track of tracks) expect(stored(track.trackId)).toBe(true);
    expect(readFileSync(join(tracksFolder, 'long-t3'))).toEqual(body('3 Track.flac'));
    expect(await rows()).toContain('album:long');
    expect(next.downloadQueue).toEqual([]);
    next.saveDownloadQueue(); // its pending save would land in a later test

    // the old page's cut-off download leaves no partial file behind and spoils nothing
    held!.destroy();
    await vi.waitFor(() => expect(queue.isDownloadQueueRunning()).toBe(false), { timeout: 60_000 });
    queue.saveDownloadQueue();
    expect(leftovers()).toEqual([]);
    expect(readFileSync(join(tracksFolder, 'long-t3'))).toEqual(body('3 Track.flac'));
  });

  it('removes files and rows, a row whose file was deleted outside too, and counts a track never stored', async () => {
    const tracks = await album('kept', 3);
    await queue.enqueueAlbumDownload('kept', tracks);
    rmSync(join(tracksFolder, 'kept-t2'));
    // a row without its file is fetched again
    asked.length = 0;
    await queue.enqueueAlbumDownload('kept', tracks);
    expect(asked).toEqual(['2 Track.flac']);

    rmSync(join(tracksFolder, 'kept-t2'));
    const never = { trackId: 'kept-t9', title: 'Never Stored' };
    expect(await queue.removeOfflineTracks([...tracks, never])).toEqual({
      removed: 3,
      failed: 1,
      results: [
        { trackId: 'kept-t1', offline: 'no' },
        { trackId: 'kept-t2', offline: 'no' },
        { trackId: 'kept-t3', offline: 'no' },
        { trackId: 'kept-t9', offline: 'yes' }
      ]
    });
    expect(readdirSync(tracksFolder)).toEqual([]);
    expect(await rows()).toEqual(['album:kept']); // the album's row is the toggle's to delete
  });

  it('an album without tracks is downloaded at once; a folder track fails', async () => {
    await queue.enqueueAlbumDownload('empty', []);
    await db.albums.put({ albumId: 'folder', libraryId: 'folder-lib' } as never);
    addLibrary({ libraryId: 'folder-lib', type: 'filesystem', enabled: true, pathAvailable: true, rootPath: '/m' });
    const track = { trackId: 'folder-t1', albumId: 'folder', title: 'Here', sourceRef: '/m/a.flac' };
    await db.tracks.put(track as never);
    expect(await queue.downloadTrack(track)).toBe('failed');
    expect(await rows()).toEqual(['album:empty']);
  });

  it('a stored list that is not a list is left alone and the queue starts empty', async () => {
    localStorage.setItem(queue.DOWNLOAD_QUEUE_KEY, '{"albumId":"x"}');
    vi.resetModules();
    const next = await import('./downloadQueue.svelte');
    expect(next.downloadQueue).toEqual([]);
    expect(localStorage.getItem(queue.DOWNLOAD_QUEUE_KEY)).toBe('{"albumId":"x"}');
  });
});

describe('the album download toggle', () => {
  it.each<[boolean, number, boolean, ToggleState]>([
    [false, 0, false, 'no'],
    [false, 0, true, 'yes'],
    [true, 0, false, 'queue'],
    [true, 0, true, 'queue'],
    [true, 50, true, 'active'],
    [true, 100, true, 'queue']
  ])('queued %s at %i %% with the album row %s shows %s', (queued, progress, downloaded, state) => {
    expect(toggleState({ queued, progress, downloaded })).toBe(state);
  });

  it('is disabled while the source is away, except to remove a copy', () => {
    const states: ToggleState[] = ['no', 'queue', 'active', 'yes'];
    expect(states.map((s) => isToggleDisabled(s, false))).toEqual([true, true, true, false]);
    expect(states.map((s) => isToggleDisabled(s, true))).toEqual([false, false, false, false]);
  });
});
