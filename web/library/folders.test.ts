import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db } from './database';
import {
  FolderState,
  FolderSyncState,
  countActiveFolders,
  countMissingFolders,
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
