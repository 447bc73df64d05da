// @vitest-environment happy-dom
// The exporting side's answers to its native server: each peer request's document goes to that
// request's own file and only while the request waits, without any SMB password, and an album
// update changes only the fields a peer may change.
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// A file system in a map; the native side's commands recorded.
const files = new Map<string, string>();
const calls: [string, Record<string, unknown>][] = [];
vi.mock('$shell/plugins', async (original) => ({
  ...(await original<typeof import('$shell/plugins')>()),
  writeFile: vi.fn(async (path: string, data: Uint8Array) => void files.set(path, new TextDecoder().decode(data))),
  rename: vi.fn(async (from: string, to: string) => {
    files.set(to, files.get(from)!);
    files.delete(from);
  }),
  remove: vi.fn(async (path: string) => void files.delete(path))
}));
const native = vi.hoisted(() => ({ refuseNotify: false }));
vi.mock('$shell/native', () => ({
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    if (cmd === 'notify_sync_ready' && native.refuseNotify) throw 'Failed to lock sync_ready_tx';
    if (cmd === 'plugin:secret|load') return 'pw-secret';
    return null;
  })
}));

import { db } from '$library/database';
import { addLibrary, clearLibraries, loadLibraryRegistry } from '$library/registry.svelte';
import { freshDatabase } from '$testing/testDatabase';
import { answerAlbumReceived, answerSyncDataRequest, prepareSyncDocument } from './syncServer.svelte';

const request = (n: number) => ({
  requestId: String(n).repeat(32),
  fullPath: `/data/exports/sync-database-${String(n).repeat(32)}.json`
});

beforeEach(async () => {
  await freshDatabase();
  clearLibraries();
  localStorage.clear();
  loadLibraryRegistry();
  files.clear();
  calls.length = 0;
  native.refuseNotify = false;
});

describe('the export for a peer', () => {
  it('carries no SMB password, marks the share that needs one, and counts what stays here', async () => {
    addLibrary({ libraryId: 'smb-1', type: 'smb', host: 'nas', share: 'music', password: 'pw-secret', enabled: true });
    addLibrary({ libraryId: 'fs-1', type: 'filesystem', rootPath: '/music', enabled: true });
    await db.albums.bulkPut([
      { albumId: 'a-smb', libraryId: 'smb-1', libraryIds: ['smb-1'] },
      { albumId: 'a-fs', libraryId: 'fs-1', libraryIds: ['fs-1'] }
    ] as never);
    await db.likes.put({ itemId: 'a-fs', type: 'album' } as never);
    const document = await prepareSyncDocument();
    expect(JSON.stringify(document)).not.toContain('pw-secret');
    expect(document.libraries).toEqual([expect.objectContaining({ libraryId: 'smb-1', passwordRequired: true })]);
    expect(document.stayed_behind).toEqual({ folderAlbums: 1, likes: 1 });
  });

  it('writes each request its own file and notifies for that request', async () => {
    await answerSyncDataRequest(request(1));
    expect([...files.keys()]).toEqual([request(1).fullPath]);
    expect(calls.filter(([cmd]) => cmd === 'notify_sync_ready')).toEqual([
      ['notify_sync_ready', { requestId: request(1).requestId }]
    ]);
  });

  it('writes nothing for a request that a newer one overtook while it was queued', async () => {
    const first = answerSyncDataRequest(request(1));
    const second = answerSyncDataRequest(request(2));
    await Promise.all([first, second]);
    expect([...files.keys()]).toEqual([request(2).fullPath]);
    expect(calls.filter(([cmd]) => cmd === 'notify_sync_ready').map(([, a]) => a.requestId)).toEqual([
      request(2).requestId
    ]);
  });

  it('removes the document when the notification fails', async () => {
    native.refuseNotify = true;
    await expect(answerSyncDataRequest(request(3))).rejects.toBe('Failed to lock sync_ready_tx');
    expect(files.size).toBe(0);
  });
});

describe("a peer's album update", () => {
  it('changes only the fields a peer may change', async () => {
    await db.albums.put({ albumId: 'a1', title: 'Old', libraryId: 'smb-1', sourceIds: ['s'] } as never);
    await answerAlbumReceived({ albumId: 'a1', title: 'New', libraryId: 'evil', sourceIds: [], year: 1999 } as never);
    expect(await db.albums.get('a1')).toEqual({
      albumId: 'a1',
      title: 'New',
      libraryId: 'smb-1',
      sourceIds: ['s'],
      year: 1999
    });
    expect(calls.at(-1)).toEqual(['notify_album_update', { found: true }]);
    await answerAlbumReceived({ albumId: 'missing', title: 'x' } as never);
    expect(await db.albums.get('missing')).toBeUndefined();
    expect(calls.at(-1)).toEqual(['notify_album_update', { found: false }]);
  });
});
