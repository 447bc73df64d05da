import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from './database';
import {
  FolderState,
  FolderSyncState,
  countActiveFolders,
  countMissingFolders,
  followFolderStats,
  type FolderStats,
  getFolder,
  listFoldersByStatus,
  listMissingFolders,
  markFolderFailed,
  resetFolderToPending,
  resetLibraryFolders,
  setFolderSynced
} from './folders';
import { freshDatabase } from '$testing/testDatabase';

const { PENDING, QUICK, COMPLETE, FAILED } = FolderSyncState;

beforeEach(async () => {
  await freshDatabase();
  await db.folders.bulkAdd([
    { sourceId: 'filesystem::L::c', libraryId: 'L', synced: PENDING, state: FolderState.MISSING },
    { sourceId: 'filesystem::L::a', libraryId: 'L', synced: QUICK, state: FolderState.ACTIVE },
    { sourceId: 'filesystem::L::b', libraryId: 'L', synced: COMPLETE, state: FolderState.ACTIVE },
    { sourceId: 'filesystem::L::d', libraryId: 'L', synced: FAILED },
    { sourceId: 'smb::M::x', libraryId: 'M', synced: PENDING, state: FolderState.MISSING }
  ]);
});

describe('folder records', () => {
  it('lists a library’s folders by ingestion state in sourceId order, missing ones included', async () => {
    expect((await listFoldersByStatus('L', [PENDING, QUICK])).map((f) => f.sourceId)).toEqual([
      'filesystem::L::a',
      'filesystem::L::c'
    ]);
    expect(await listFoldersByStatus('L', [PENDING, QUICK], true)).toBe(2);
    expect(await listFoldersByStatus('L', FAILED, true)).toBe(1);
  });

  it('counts presence states, a folder without a state in neither', async () => {
    expect(await countActiveFolders('L')).toBe(2);
    expect(await countMissingFolders('L')).toBe(1);
    expect((await listMissingFolders()).map((f) => f.sourceId)).toEqual(['filesystem::L::c', 'smb::M::x']);
  });

  it.each([
    ['listFoldersByStatus', () => listFoldersByStatus('', PENDING)],
    ['countActiveFolders', () => countActiveFolders('')],
    ['resetLibraryFolders', () => resetLibraryFolders('')]
  ])('%s refuses an empty libraryId', async (_name, call) => {
    await expect(call()).rejects.toThrow('libraryId is required');
  });

  it('moves folders through their states; unknown folders are no error except for the reset', async () => {
    await setFolderSynced('filesystem::L::a', COMPLETE);
    await markFolderFailed('filesystem::L::b', { name: 'Error', message: 'unreadable' });
    await setFolderSynced('nope', COMPLETE);
    await markFolderFailed('nope', 'x');
    expect((await getFolder('filesystem::L::a'))?.synced).toBe(COMPLETE);
    expect(await getFolder('filesystem::L::b')).toMatchObject({ synced: FAILED, error: { message: 'unreadable' } });
    await resetFolderToPending('filesystem::L::b');
    await resetFolderToPending('filesystem::L::c');
    expect((await getFolder('filesystem::L::b'))?.synced).toBe(PENDING);
    await expect(resetFolderToPending('nope')).rejects.toThrow('Folder not found: nope');
  });

  it('resets every folder of the library, missing ones too, and answers how many it set', async () => {
    expect(await resetLibraryFolders('L')).toBe(4);
    expect(await listFoldersByStatus('L', PENDING, true)).toBe(4);
    expect((await getFolder('smb::M::x'))?.synced).toBe(PENDING);
  });
});

describe("an ingestion pass's folders in a large library", () => {
  it("are found without stepping through the library's other folders, in sourceId order", async () => {
    const name = (i: number) => `filesystem::L::${String(i).padStart(5, '0')}`;
    await db.folders.bulkAdd(
      Array.from({ length: 1000 }, (_, i) => ({ sourceId: name(i), libraryId: 'L', synced: COMPLETE }))
    );
    // more pending folders than one read takes, added out of order, one of another library
    const pending = Array.from({ length: 450 }, (_, i) => name(1000 + ((i * 7) % 450)));
    await db.folders.bulkAdd(pending.map((sourceId) => ({ sourceId, libraryId: 'L', synced: PENDING })));
    await db.folders.add({ sourceId: 'filesystem::N::z', libraryId: 'N', synced: QUICK });
    const steps = vi.spyOn(IDBCursor.prototype, 'continue');
    const read = vi.spyOn(IDBObjectStore.prototype, 'get');
    try {
      const listed = (await listFoldersByStatus('L', [PENDING, QUICK])).map((f) => f.sourceId);
      expect(listed).toEqual(['filesystem::L::a', 'filesystem::L::c', ...pending].sort());
      expect(steps).not.toHaveBeenCalled();
      // each record asked once: the pending folders of every library, none of the complete ones
      expect(read.mock.calls.length).toBeLessThanOrEqual(pending.length + 4);
    } finally {
      steps.mockRestore();
      read.mockRestore();
    }
  });
});

describe('the missing folders of a large table', () => {
  it('are read a few hundred records at a time, without stepping through the folders, in sourceId order', async () => {
    const name = (i: number) => `filesystem::L::${String(i).padStart(5, '0')}`;
    await db.folders.bulkAdd(
      Array.from({ length: 1000 }, (_, i) => ({
        sourceId: name(i),
        libraryId: 'L',
        synced: COMPLETE,
        state: i % 300 === 7 ? FolderState.MISSING : FolderState.ACTIVE
      }))
    );
    const steps = vi.spyOn(IDBCursor.prototype, 'continue');
    try {
      expect((await listMissingFolders()).map((f) => f.sourceId)).toEqual([
        name(7),
        name(307),
        name(607),
        name(907),
        'filesystem::L::c',
        'smb::M::x'
      ]);
      expect(steps).not.toHaveBeenCalled();
    } finally {
      steps.mockRestore();
    }
  });
});

describe('followFolderStats', () => {
  const full = async (libraryId: string): Promise<FolderStats> => ({
    active: await countActiveFolders(libraryId),
    missing: await countMissingFolders(libraryId),
    pending: await listFoldersByStatus(libraryId, PENDING, true),
    quick: await listFoldersByStatus(libraryId, QUICK, true),
    complete: await listFoldersByStatus(libraryId, COMPLETE, true),
    failed: await listFoldersByStatus(libraryId, FAILED, true)
  });
  // each step a write as the scan and the ingestion make them
  const steps: (() => Promise<unknown>)[] = [
    () => setFolderSynced('filesystem::L::c', QUICK),
    () => setFolderSynced('filesystem::L::c', COMPLETE),
    () => markFolderFailed('filesystem::L::b', 'unreadable'),
    () => db.folders.update('filesystem::L::a', { state: FolderState.MISSING }),
    () =>
      db.folders.bulkPut([
        { sourceId: 'filesystem::L::e', libraryId: 'L', synced: PENDING, state: FolderState.ACTIVE },
        { sourceId: 'smb::M::y', libraryId: 'M', synced: QUICK, state: FolderState.ACTIVE }
      ]),
    () => db.folders.update('smb::M::x', { libraryId: 'L' }),
    () => resetLibraryFolders('L'),
    () => db.folders.delete('filesystem::L::d'),
    () => db.folders.where('libraryId').equals('M').delete(),
    () => db.folders.clear()
  ];

  it('equals fresh counts after every write of a sequence, and reads only the folders written', async () => {
    const latest: Record<string, FolderStats | undefined> = {};
    const stops = ['L', 'M'].map((libraryId) => followFolderStats(libraryId, (stats) => (latest[libraryId] = stats)));
    try {
      await vi.waitFor(async () => expect(latest.L).toEqual(await full('L')));
      for (const write of steps.slice(0, 2)) {
        const read = vi.spyOn(IDBObjectStore.prototype, 'get');
        const steps = vi.spyOn(IDBCursor.prototype, 'continue');
        const before = latest.L;
        await write();
        await vi.waitFor(() => expect(latest.L).not.toBe(before));
        // the folder written, read back once by the write and once by the counts
        expect(read.mock.calls.length).toBeLessThanOrEqual(2);
        expect(steps).not.toHaveBeenCalled();
        read.mockRestore();
        steps.mockRestore();
      }
      for (const write of steps) {
        await write();
        await vi.waitFor(async () => {
          expect(latest.L).toEqual(await full('L'));
          expect(latest.M).toEqual(await full('M'));
        });
      }
    } finally {
      for (const stop of stops) stop();
    }
  });
});
