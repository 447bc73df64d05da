// Folder records: one per album folder of a library's source, with the ingestion state
// (`synced`) and the presence state (`state`) at the last rescan.

import { cmp } from 'dexie';
import { db } from './database';
import { followFolderTallies, type FolderTallyState } from './queries/folderTallies';
import type { FolderRecord } from './records';
import { requireValue } from '$shell/values';

export const FolderSyncState = {
  PENDING: 0,
  QUICK: 1,
  COMPLETE: 2,
  FAILED: 3
} as const;
export type FolderSyncState = (typeof FolderSyncState)[keyof typeof FolderSyncState];

export const FolderState = {
  ACTIVE: 'active',
  MISSING: 'missing'
} as const;
export type FolderState = (typeof FolderState)[keyof typeof FolderState];

function libraryFolders(libraryId: string) {
  requireValue(libraryId, 'libraryId');
  return db.folders.where('libraryId').equals(libraryId);
}

/** The library's folders whose `synced` is in the filter, by `sourceId`; or their number. */
export function listFoldersByStatus(
  libraryId: string,
  statusFilter: number | number[],
  count?: false
): Promise<FolderRecord[]>;
export function listFoldersByStatus(libraryId: string, statusFilter: number | number[], count: true): Promise<number>;
export async function listFoldersByStatus(
  libraryId: string,
  statusFilter: number | number[],
  count = false
): Promise<FolderRecord[] | number> {
  const wanted = new Set(Array.isArray(statusFilter) ? statusFilter : [statusFilter]);
  const inStatus = (folder: FolderRecord) => wanted.has(folder.synced as number);
  // The `libraryId` index yields equal keys in `sourceId` order.
  if (count) return libraryFolders(libraryId).filter(inStatus).count();
  // The list (an ingestion pass's folders) through the `synced` index: at a start with nothing
  // to read it finds none at once, where a walk of the library's folders steps through every one
  // of them (ten thousand of a large library, twice per start, before any other library's job).
  requireValue(libraryId, 'libraryId');
  // one key read per state: a read of several at once steps through the index entry by entry
  const keys = (
    await Promise.all([...wanted].map((synced) => db.folders.where('synced').equals(synced).primaryKeys()))
  ).flat() as string[];
  const found: FolderRecord[] = [];
  for (let start = 0; start < keys.length; start += FOLDERS_PER_READ) {
    const read = await db.folders.bulkGet(keys.slice(start, start + FOLDERS_PER_READ));
    for (const folder of read) if (folder && folder.libraryId === libraryId && inStatus(folder)) found.push(folder);
  }
  return found.sort((a, b) => cmp(a.sourceId, b.sourceId));
}

/** Folder records read at once for a list: a few hundred, so that no one answer holds up the page. */
const FOLDERS_PER_READ = 200;

export async function countActiveFolders(libraryId: string): Promise<number> {
  return libraryFolders(libraryId)
    .filter((folder) => folder.state === FolderState.ACTIVE)
    .count();
}

export async function countMissingFolders(libraryId: string): Promise<number> {
  return libraryFolders(libraryId)
    .filter((folder) => folder.state === FolderState.MISSING)
    .count();
}

/**
 * Every missing folder of every library, `sourceId` order. No index holds the presence state, so
 * every folder is read: a few hundred records a read, not one step per folder (a scan asks this
 * each time, and a large library has ten thousand of them).
 */
export async function listMissingFolders(): Promise<FolderRecord[]> {
  const missing: FolderRecord[] = [];
  let last: string | undefined;
  for (;;) {
    const from = last === undefined ? db.folders.toCollection() : db.folders.where(':id').above(last);
    const read = await from.limit(FOLDERS_PER_READ).toArray();
    for (const folder of read) if (folder.state === FolderState.MISSING) missing.push(folder);
    if (read.length < FOLDERS_PER_READ) return missing;
    last = read[read.length - 1].sourceId;
  }
}

export function getFolder(sourceId: string): Promise<FolderRecord | undefined> {
  return db.folders.get(sourceId);
}

export async function setFolderSynced(sourceId: string, status: FolderSyncState): Promise<void> {
  await db.folders.update(sourceId, { synced: status });
}

export async function markFolderFailed(sourceId: string, error: unknown): Promise<void> {
  await db.folders.update(sourceId, { synced: FolderSyncState.FAILED, error });
}

/** Fails when the folder is not stored; a folder that is already PENDING is no failure. */
export async function resetFolderToPending(sourceId: string): Promise<void> {
  await db.transaction('rw', db.folders, async () => {
    if (!(await db.folders.get(sourceId))) throw new Error(`Folder not found: ${sourceId}`);
    await db.folders.update(sourceId, { synced: FolderSyncState.PENDING });
  });
}

/** Every folder of the library back to PENDING, missing ones included; answers the number changed. */
export async function resetLibraryFolders(libraryId: string): Promise<number> {
  return libraryFolders(libraryId).modify({ synced: FolderSyncState.PENDING });
}

/** The counts of a library's folder card: presence states and ingestion states. */
export interface FolderStats {
  active: number;
  missing: number;
  pending: number;
  quick: number;
  complete: number;
  failed: number;
}

/** What `countActiveFolders`, `countMissingFolders` and `listFoldersByStatus` count, from the kept folder states. */
export function folderStatsOf(state: FolderTallyState, libraryId: string): FolderStats {
  const stats: FolderStats = { active: 0, missing: 0, pending: 0, quick: 0, complete: 0, failed: 0 };
  for (const folder of state.folders.values()) {
    if (folder.libraryId !== libraryId) continue;
    if (folder.state === FolderState.ACTIVE) stats.active += 1;
    else if (folder.state === FolderState.MISSING) stats.missing += 1;
    if (folder.synced === FolderSyncState.PENDING) stats.pending += 1;
    else if (folder.synced === FolderSyncState.QUICK) stats.quick += 1;
    else if (folder.synced === FolderSyncState.COMPLETE) stats.complete += 1;
    else if (folder.synced === FolderSyncState.FAILED) stats.failed += 1;
  }
  return stats;
}

/**
 * A library's folder counts: `listener` gets them once the kept folder states are read and again
 * after each write of folder records. Answers the stop.
 */
export function followFolderStats(libraryId: string, listener: (stats: FolderStats) => void): () => void {
  requireValue(libraryId, 'libraryId');
  return followFolderTallies((state) => listener(folderStatsOf(state, libraryId)));
}
