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
import { afterNextPaint } from '$shell/frames';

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

/**
 * Bumped for a library whenever its scan part changes, so its views read the list again; a view
 * of another library reads nothing (a large library's list is a read of every one of its folders).
 */
const scanVersions: Record<string, number> = $state({});

export function leftOutVersion(libraryId: string): number {
  return scanVersions[libraryId] ?? 0;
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
  scanVersions[libraryId] = (scanVersions[libraryId] ?? 0) + 1;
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

/** Folder records read at once for the list: a few hundred, so that no one answer holds up the page. */
const FOLDERS_PER_READ = 200;

/**
 * The library's whole list: the scan's part, then the folders' in folder order. The folders are
 * read a few hundred at a time, the window drawing in between: no index tells which of them left
 * files out, and a large library has ten thousand.
 */
export async function libraryLeftOut(libraryId: string): Promise<LeftOutEntry[]> {
  // the `libraryId` index yields equal keys in `sourceId` order
  const keys = (await db.folders.where('libraryId').equals(libraryId).primaryKeys()) as string[];
  const entries: LeftOutEntry[] = [];
  for (let start = 0; start < keys.length; start += FOLDERS_PER_READ) {
    if (start > 0) await afterNextPaint(50);
    const read = await db.folders.bulkGet(keys.slice(start, start + FOLDERS_PER_READ));
    for (const folder of read) if (folder && folder.libraryId === libraryId) entries.push(...folderEntries(folder));
  }
  return [...scanLeftOut(libraryId), ...entries];
}
