// What a library's last scan and ingestion had to leave out, as one list: each folder or file by
// its path with the reason in plain words. The scan's part is kept in web storage until the next
// scan of the library replaces it; the ingestion's part lives on the folder records (a folder
// that failed as a whole, the files a folder's build could not read), so it stays until the
// folder is read again. Enrichment and other jobs leave both alone.

import { readLocalJson, removeLocal, writeLocalJson } from '$shell/storage';
import { db } from '../database';
import { FolderState, FolderSyncState } from '../folders';
import type { FolderRecord } from '../records';
import { errorMessage } from '$shell/errors';

/** Why a path was left out; each has its own text in the language tables. */
export type LeftOutReason = 'permission' | 'name' | 'unreadable' | 'vanished';

export interface LeftOutEntry {
  path: string;
  reason: LeftOutReason;
  /** The system's own words, for the copy a user may send on. */
  detail: string;
}

/** A file of a folder that its build could not read, as the folder record keeps it. */
export interface LeftOutFile {
  path: string;
  message: string;
}

const storageKey = (libraryId: string) => `leftout:${libraryId}`;

/** The reason of a failure text of the scan, the file reads or the album building. */
export function leftOutReason(message: string): LeftOutReason {
  if (/permission denied|os error 13\b|EACCES|access denied/i.test(message)) return 'permission';
  if (/not valid UTF-8|rename it to read it/i.test(message)) return 'name';
  if (/no such file|os error 2\b|ENOENT|not found/i.test(message)) return 'vanished';
  return 'unreadable';
}

const entryOf = (path: string, message: string): LeftOutEntry => ({
  path,
  reason: leftOutReason(message),
  detail: message
});

/** Bumped whenever a library's scan part changes, so views read the list again. */
let scanVersion = $state(0);

export function leftOutVersion(): number {
  return scanVersion;
}

/** Replaces the library's scan part with what this scan left out. */
export function recordScanLeftOut(libraryId: string, problems: { path: string; message: string }[]): void {
  const entries = problems.map((problem) => entryOf(problem.path, problem.message));
  memory.set(libraryId, entries);
  try {
    if (entries.length === 0) removeLocal(storageKey(libraryId));
    else writeLocalJson(storageKey(libraryId), entries);
  } catch (failure) {
    // a full web storage loses only the copy that would outlive this page load
    console.warn('LEFT OUT | Not stored |', errorMessage(failure));
  }
  scanVersion += 1;
}

/** This page load's scan parts, ahead of web storage. */
const memory = new Map<string, LeftOutEntry[]>();

function scanLeftOut(libraryId: string): LeftOutEntry[] {
  return memory.get(libraryId) ?? readLocalJson<LeftOutEntry[]>(storageKey(libraryId)) ?? [];
}

function folderEntries(folder: FolderRecord): LeftOutEntry[] {
  if (folder.state === FolderState.MISSING) return [];
  if (folder.synced === FolderSyncState.FAILED) {
    return [entryOf((folder.path as string | undefined) ?? folder.sourceId, errorMessage(folder.error))];
  }
  const files = (folder.leftOut as LeftOutFile[] | undefined) ?? [];
  return files.map((file) => entryOf(file.path, file.message));
}

/** The library's whole list: the scan's part, then the folders' in folder order. */
export async function libraryLeftOut(libraryId: string): Promise<LeftOutEntry[]> {
  const folders = await db.folders.where('libraryId').equals(libraryId).toArray();
  return [...scanLeftOut(libraryId), ...folders.flatMap(folderEntries)];
}
