// Brings a library's folder records in step with a scan: new folders are added PENDING, known
// ones marked active or missing, and folders stored under another library taken back.

import { db } from '../database';
import { FolderState, FolderSyncState } from '../folders';
import type { FolderRecord } from '../records';
import { requireValue } from '$shell/values';
import type { FolderDescriptor } from '../sources/librarySources';

export interface FolderDiff {
  added: FolderDescriptor[];
  active: FolderRecord[];
  removed: FolderRecord[];
}

export function diffFolders(known: FolderRecord[], current: FolderDescriptor[]): FolderDiff {
  const knownIds = new Set(known.map((folder) => folder.sourceId));
  const currentIds = new Set(current.map((folder) => folder.sourceId));
  const diff = {
    added: current.filter((folder) => !knownIds.has(folder.sourceId)),
    active: known.filter((folder) => currentIds.has(folder.sourceId)),
    removed: known.filter((folder) => !currentIds.has(folder.sourceId))
  };
  console.info('RESCAN |', { missing: diff.removed.map((folder) => folder.sourceId) });
  return diff;
}

/** Folder records written at once by a scan. */
export const FOLDERS_PER_WRITE = 200;

async function setState(sourceId: string, state: FolderState): Promise<void> {
  const changed = await db.folders.update(sourceId, { state });
  // a record that already holds the state counts as found
  if (changed === 0 && !(await db.folders.get(sourceId))) throw new Error(`Folder not found: ${sourceId}`);
}

export async function syncLibraryFolders(
  libraryId: string,
  currentFolders: FolderDescriptor[]
): Promise<{ added: number; skipped: number; active: number; missing: number }> {
  requireValue(libraryId, 'libraryId');
  const known = await db.folders.where('libraryId').equals(libraryId).toArray();
  const { added, active, removed } = diffFolders(known, currentFolders);
  const records: FolderRecord[] = added.map((folder) => ({
    ...folder,
    synced: FolderSyncState.PENDING,
    state: FolderState.ACTIVE
  }));
  await db.transaction('rw', db.folders, async () => {
    // A couple of hundred records a write: the page copies every record of one write before it
    // draws again; the ten thousand folders of a large library's first scan in one write held it
    // up for about a second, 500 a write still for more than 100 ms on a busy machine.
    for (let start = 0; start < records.length; start += FOLDERS_PER_WRITE)
      await db.folders.bulkAdd(records.slice(start, start + FOLDERS_PER_WRITE));
    for (const folder of active) await setState(folder.sourceId, FolderState.ACTIVE);
    for (const folder of removed) await setState(folder.sourceId, FolderState.MISSING);
  });
  return {
    added: records.length,
    skipped: currentFolders.length - records.length,
    active: active.length,
    missing: removed.length
  };
}
export { syncLibraryFolders as syncFolders };

export async function reclaimFolders(currentFolders: FolderDescriptor[]): Promise<{ reclaimed: number }> {
  if (currentFolders.length === 0) return { reclaimed: 0 };
  const bySourceId = new Map(currentFolders.map((folder) => [folder.sourceId, folder]));
  const stored = (await db.folders.bulkGet([...bySourceId.keys()])).filter(
    (folder): folder is FolderRecord => !!folder && folder.libraryId !== bySourceId.get(folder.sourceId)!.libraryId
  );
  if (stored.length === 0) return { reclaimed: 0 };
  await db.transaction('rw', db.folders, async () => {
    for (const folder of stored) {
      await db.folders.update(folder.sourceId, {
        libraryId: bySourceId.get(folder.sourceId)!.libraryId,
        synced: FolderSyncState.PENDING
      });
    }
  });
  return { reclaimed: stored.length };
}
export { reclaimFolders as reclaimMovedFolders };
