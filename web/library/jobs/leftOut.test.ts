// @vitest-environment happy-dom
// The library's list of what its scan and ingestion left out: the reason of each system text,
// the scan's part and the folders' part together, and the list as the library page and the add
// page show it, in English and in Italian.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));

import LeftOutList from './LeftOutList.svelte';
import { leftOutReason, libraryLeftOut, recordScanLeftOut } from './leftOut.svelte';
import { db } from '../database';
import { FolderState, FolderSyncState } from '../folders';
import { freshDatabase } from '$testing/testDatabase';
import { tableWatch } from '$testing/tableWatch';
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

describe('the reads of the list', () => {
  // the folder records the list reads: how many reads, and the most records one answer held
  const reads = { count: 0, largest: 0 };
  const watch = tableWatch('left-out-reads', (table, name) =>
    name !== 'folders'
      ? {}
      : {
          async query(request) {
            const answer = await table.query(request);
            if (request.values) {
              reads.count += 1;
              reads.largest = Math.max(reads.largest, answer.result.length);
            }
            return answer;
          },
          async getMany(request) {
            reads.count += 1;
            reads.largest = Math.max(reads.largest, request.keys.length);
            return table.getMany(request);
          }
        }
  );
  beforeEach(async () => {
    db.close();
    db.use(watch);
    await library();
    Object.assign(reads, { count: 0, largest: 0 });
  });
  afterEach(() => {
    db.close();
    db.unuse({ stack: 'dbcore', name: 'left-out-reads' });
  });

  it("a large library's folders are read a few hundred at a time, in folder order", async () => {
    // 450 more folders, each leaving one file out, stored in reverse order
    await db.folders.bulkAdd(
      Array.from({ length: 450 }, (_, i) => {
        const path = `/m/Many ${String(449 - i).padStart(3, '0')}`;
        return {
          sourceId: `filesystem::lib::${path}`,
          libraryId: 'lib',
          path,
          sourceType: 'filesystem',
          state: FolderState.ACTIVE,
          synced: FolderSyncState.COMPLETE,
          leftOut: [{ path: `${path}/x.flac`, message: 'End of stream' }]
        };
      })
    );
    const paths = (await libraryLeftOut('lib')).map((entry) => entry.path);
    expect(paths.slice(0, 3)).toEqual(['/m/Locked', '/m/Broken', '/m/Gaps/gone.flac']);
    expect(paths.slice(3)).toEqual(
      Array.from({ length: 450 }, (_, i) => `/m/Many ${String(i).padStart(3, '0')}/x.flac`)
    );
    expect(reads.largest).toBeLessThanOrEqual(200);
  });

  it("is read again for its own library's scan, not for another library's", async () => {
    box.show(LeftOutList, { libraryId: 'lib' });
    await vi.waitFor(() => {
      flushSync();
      expect(box.target.querySelectorAll('[data-testid="left-out-entry"]')).toHaveLength(3);
    });
    const before = reads.count;
    recordScanLeftOut('other', [{ path: '/o/Locked', message: 'Permission denied (os error 13)' }]);
    flushSync();
    // the list's own library scanned next: its read is the one that follows
    recordScanLeftOut('lib', []);
    await vi.waitFor(() => {
      flushSync();
      expect(box.target.querySelectorAll('[data-testid="left-out-entry"]')).toHaveLength(2);
    });
    expect(reads.count - before).toBe(1);
  });
});
