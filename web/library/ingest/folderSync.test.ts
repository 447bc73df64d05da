import 'fake-indexeddb/auto';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { db } from '../database';
import { FolderState, FolderSyncState } from '../folders';
import { freshDatabase } from '$testing/testDatabase';
import { tableWatch } from '$testing/tableWatch';
import { FOLDERS_PER_WRITE, syncLibraryFolders } from './folderSync';

// The first scan of a large library must not write its folders in one request: the page copies
// every record of a request before it draws again.
let largestWrite = 0;
const watchWrites = tableWatch('folder-write-sizes', (table) => ({
  mutate(request) {
    if (request.type === 'add' || request.type === 'put') largestWrite = Math.max(largestWrite, request.values.length);
    return table.mutate(request);
  }
}));

beforeEach(async () => {
  await freshDatabase();
  db.close();
  db.use(watchWrites);
  await db.open();
  largestWrite = 0;
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  db.close();
  db.unuse({ stack: 'dbcore', name: 'folder-write-sizes' });
  vi.restoreAllMocks();
});

const folder = (n: number) => ({
  id: `f${n}`,
  sourceId: `filesystem::L::/music/f${n}`,
  title: `f${n}`,
  path: `/music/f${n}`,
  libraryId: 'L',
  sourceType: 'filesystem' as const,
  items: [{ id: `f${n}/1.flac`, title: '1.flac', path: `/music/f${n}/1.flac` }]
});

it('a large first scan stores every folder pending and active, a couple of hundred records a write', async () => {
  const count = FOLDERS_PER_WRITE * 2 + 1;
  const scanned = Array.from({ length: count }, (_, n) => folder(n));
  expect(await syncLibraryFolders('L', scanned)).toEqual({ added: count, skipped: 0, active: 0, missing: 0 });
  const stored = await db.folders.toArray();
  expect(stored).toHaveLength(count);
  expect(stored.every((f) => f.synced === FolderSyncState.PENDING && f.state === FolderState.ACTIVE)).toBe(true);
  expect(largestWrite).toBeLessThanOrEqual(FOLDERS_PER_WRITE);
  // scanned again with one folder gone: nothing added, the rest active, that one missing
  expect(await syncLibraryFolders('L', scanned.slice(1))).toEqual({
    added: 0,
    skipped: count - 1,
    active: count - 1,
    missing: 1
  });
  expect((await db.folders.get(scanned[0].sourceId))?.state).toBe(FolderState.MISSING);
});
