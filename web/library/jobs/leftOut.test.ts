// @vitest-environment happy-dom
// The library's list of what its scan and ingestion left out: the reason of each system text,
// the scan's part and the folders' part together, and the list as the library page and the add
// page show it, in English and in Italian.
import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));

import LeftOutList from './LeftOutList.svelte';
import { leftOutReason, libraryLeftOut, recordScanLeftOut } from './leftOut.svelte';
import { db } from '../database';
import { FolderState, FolderSyncState } from '../folders';
import { freshDatabase } from '$testing/testDatabase';
import { mountBox } from '$testing/mountBox';
import { setLocale } from '$shell/translations.svelte';

const box = mountBox();
afterEach(() => setLocale('en'));

describe('reasons', () => {
  it.each([
    ['Permission denied (os error 13)', 'permission'],
    ['The name is not valid UTF-8; rename it to read it', 'name'],
    ['No such file or directory (os error 2)', 'vanished'],
    ["ENOENT: no such file or directory, open '/m/a.flac'", 'vanished'],
    ['the tag reader found no audio in the file', 'unreadable'],
    ['End of stream', 'unreadable'],
    ['No tracks could be read for album: filesystem::l::/m/x', 'unreadable']
  ])('"%s" is %s', (message, reason) => expect(leftOutReason(message)).toBe(reason));
});

async function library() {
  await freshDatabase();
  const folder = (path: string, fields: Record<string, unknown>) =>
    db.folders.add({
      sourceId: `filesystem::lib::${path}`,
      libraryId: 'lib',
      path,
      sourceType: 'filesystem',
      state: FolderState.ACTIVE,
      ...fields
    });
  await folder('/m/Broken', { synced: FolderSyncState.FAILED, error: new Error('No tracks could be read for album') });
  await folder('/m/Gaps', {
    synced: FolderSyncState.COMPLETE,
    leftOut: [{ path: '/m/Gaps/gone.flac', message: 'No such file or directory (os error 2)' }]
  });
  // a folder that is gone from the source is not listed: its albums go with it
  await folder('/m/Gone', { synced: FolderSyncState.FAILED, state: FolderState.MISSING, error: 'x' });
  await folder('/m/Other', {
    synced: FolderSyncState.COMPLETE,
    libraryId: 'other',
    leftOut: [{ path: 'o', message: 'x' }]
  });
  recordScanLeftOut('lib', [{ path: '/m/Locked', message: 'Permission denied (os error 13)' }]);
}

describe('the list', () => {
  it("holds the scan's part, then each folder's of the library", async () => {
    await library();
    expect((await libraryLeftOut('lib')).map(({ path, reason }) => [path, reason])).toEqual([
      ['/m/Locked', 'permission'],
      ['/m/Broken', 'unreadable'],
      ['/m/Gaps/gone.flac', 'vanished']
    ]);
  });

  it.each([
    ['en', 'Cannot be read: permission denied', ' folders or files were left out of the library.'],
    ['it', 'Non leggibile: permesso negato', ' cartelle o file sono stati esclusi dalla libreria.']
  ])('is shown with its reasons in plain words (%s)', async (locale, permission, count) => {
    await library();
    setLocale(locale);
    box.show(LeftOutList, { libraryId: 'lib' });
    await vi.waitFor(() => {
      flushSync();
      expect(box.target.querySelectorAll('[data-testid="left-out-entry"]')).toHaveLength(3);
    });
    const first = box.target.querySelector('[data-testid="left-out-entry"]')!;
    expect(first.textContent).toContain('/m/Locked');
    expect(first.textContent).toContain(permission);
    expect(box.target.querySelector('[data-testid="left-out-count"]')!.textContent).toBe(`3${count}`);
    // a new scan that leaves nothing out shows the folders' part alone
    recordScanLeftOut('lib', []);
    await vi.waitFor(() => {
      flushSync();
      expect(box.target.querySelectorAll('[data-testid="left-out-entry"]')).toHaveLength(2);
    });
  });
});
