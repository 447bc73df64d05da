// Backup and restore between the database and `database.json` in a backup folder, the reset's
// emptying of the database, and the sync form for a peer and the import of a peer's document.
import { exists, joinPath, mkdir, readTextFile, remove, rename, writeFile } from '$shell/plugins';
import { randomId } from '$shell/ids';
import { listLibraries } from '$library/registry.svelte';
import { rebuildSearchIndex } from '$library/search/search.svelte';
import {
  backupSummary,
  composeBackupForm,
  composeSyncForm,
  DocumentError,
  exportAllTables,
  exportSyncTables,
  importTables,
  replaceDatabase,
  type BackupSummary
} from './databaseDocument';
import { peerImportTables } from './tableGroups';
import { backupLibraryRecords, restoreLibraryRecords, type MissingLibrary } from './backupLibraries';

export const BACKUP_FILE_NAME = 'database.json';

export interface WriteResult {
  folder: string;
  fullPath: string;
}

/**
 * Writes the text as the whole content of the file. It goes to a temporary name in the same
 * folder first and is renamed over the old file, so a crash, a full disk or a reader at the same
 * moment never meets a half-written file.
 */
export async function replaceFile(fullPath: string, text: string): Promise<void> {
  const partial = `${fullPath}.${randomId(8)}.part`;
  try {
    await writeFile(partial, new TextEncoder().encode(text));
    await rename(partial, fullPath);
  } catch (failure) {
    await remove(partial).catch(() => undefined);
    throw failure;
  }
}

/** Writes the document as compact JSON to `database.json` in the folder (made with its parents). */
export async function writeBackupFile({
  folderPath,
  data
}: {
  folderPath: string;
  data: unknown;
}): Promise<WriteResult> {
  await mkdir(folderPath, undefined, true);
  const fullPath = await joinPath(folderPath, BACKUP_FILE_NAME);
  await replaceFile(fullPath, JSON.stringify(data));
  return { folder: folderPath, fullPath };
}

export async function backupExists({ folderPath }: { folderPath: string }): Promise<boolean> {
  return exists(await joinPath(folderPath, BACKUP_FILE_NAME));
}

/** Reads and parses the folder's backup whole; its counts, date and the document. */
export async function readBackupSummary({ folderPath }: { folderPath: string }): Promise<BackupSummary> {
  const text = await readTextFile(await joinPath(folderPath, BACKUP_FILE_NAME));
  const document = parseBackupText(text);
  if (document === null || typeof document !== 'object' || Array.isArray(document))
    throw new DocumentError('The file is not a database document: it holds no JSON object.');
  return backupSummary(document as Record<string, unknown>);
}

export async function backupDatabase({ folderPath }: { folderPath?: string } = {}): Promise<WriteResult> {
  if (!folderPath) throw new Error('folderPath is required for backupDatabase');
  const form = composeBackupForm(await exportAllTables(), new Date(), backupLibraryRecords(listLibraries()));
  return writeBackupFile({ folderPath, data: form });
}

/**
 * Replaces the database with a parsed backup document (checked first, written in one
 * transaction), adds back the library records it carries that this computer lacks, then
 * rebuilds the search index over the restored tracks. Answers the libraries the restored
 * albums need that this computer did not have. Cover records are not in a backup: each
 * album's cover is fetched again when the cover component next shows it.
 */
export async function restoreDocument(document: unknown): Promise<MissingLibrary[]> {
  await replaceDatabase(document);
  const missing = restoreLibraryRecords(document as Record<string, unknown>);
  await rebuildSearchIndex();
  return missing;
}

/** The backup text parsed; a text that is no JSON is refused as no backup. */
export function parseBackupText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new DocumentError('The file is not a Korvel backup: it is not JSON, or it was cut short.');
  }
}

/** Restores the database from `database.json` in the folder, read and parsed before any change. */
export async function restoreDatabase(folderPath: string): Promise<MissingLibrary[]> {
  const { rawData } = await readBackupSummary({ folderPath });
  return restoreDocument(rawData);
}

/** The sync form for a peer, built afresh from the database and the registry; nothing is written. */
export async function prepareSyncExport(options: { includeLyrics?: boolean } = {}): Promise<Record<string, unknown>> {
  console.info('PREPARE SYNC |', { options });
  const tables = await exportSyncTables({ includeLyrics: options.includeLyrics === true });
  return composeSyncForm(tables, listLibraries());
}

/**
 * Writes a peer's document: only the tables a sync document is for (artists, albums, tracks,
 * playlists and their entries, lyrics); its `libraries` are left to the caller.
 */
export function importDocument(document: unknown): Promise<void> {
  return importTables(document, peerImportTables);
}
