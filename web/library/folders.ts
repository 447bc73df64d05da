// Folder records: one per album folder of a library's source, with the ingestion state
// (`synced`) and the presence state (`state`) at the last rescan.

import { db } from './database';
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
  // The `libraryId` index yields equal keys in `sourceId` order.
  const selection = libraryFolders(libraryId).filter((folder) => wanted.has(folder.synced as number));
  return count ? selection.count() : selection.toArray();
}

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

export function listMissingFolders(): Promise<FolderRecord[]> {
  return db.folders.filter((folder) => folder.state === FolderState.MISSING).toArray();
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
