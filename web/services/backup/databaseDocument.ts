// The database document: the one JSON form in which the library database leaves the program and
// comes back. The backup form carries the user's whole library; the sync form carries what a
// second device can use. Reading a document back checks its shape before anything is written.
import { UserFacingError } from '$shell/failureText';
import { db, SCHEMA_VERSION } from '$library/database';
import type { LibraryRecord } from '$library/registry.svelte';
import { allTables, backupTables, importableTables, syncTables, type TableName } from './tableGroups';

type DatabaseRecord = Record<string, unknown>;
export type TableArrays = Record<string, DatabaseRecord[]>;

/** The keys a document has besides its tables. */
const DOCUMENT_KEYS = new Set([
  'version',
  'export_date',
  'total_albums',
  'total_tracks',
  'total_artists',
  'total_likes',
  'total_offline_albums',
  'total_folders',
  'libraries'
]);
const TABLE_NAMES = new Set<string>(allTables);

export interface BackupSummary {
  export_date?: string;
  total_albums?: number;
  total_tracks?: number;
  total_artists?: number;
  total_likes?: number;
  total_offline_albums?: number;
  total_folders: number;
  rawData: Record<string, unknown>;
}

/** A document that cannot be read back; its message says why, for the user. */
export class DocumentError extends UserFacingError {
  override name = 'DocumentError';
}

/** Every record of each named table, keyed in the list's order, from one read transaction. */
async function readTables(names: readonly TableName[]): Promise<TableArrays> {
  const arrays = await db.transaction('r', names as TableName[], () =>
    Promise.all(names.map((name) => db.table<DatabaseRecord>(name).toArray()))
  );
  return Object.fromEntries(names.map((name, i) => [name, arrays[i]]));
}

/** The tables a backup carries, in their order. */
export function exportAllTables(): Promise<TableArrays> {
  return readTables(backupTables);
}

/** The tables a peer is sent, with `lyrics` last when asked for. */
export function exportSyncTables({ includeLyrics = false }: { includeLyrics?: boolean } = {}): Promise<TableArrays> {
  return readTables(includeLyrics ? [...syncTables, 'lyrics'] : syncTables);
}

/** The backup form of the tables just read, with the library records the backup carries. */
export function composeBackupForm(
  tables: TableArrays,
  now = new Date(),
  libraries: readonly Record<string, unknown>[] = []
): Record<string, unknown> {
  return {
    version: SCHEMA_VERSION,
    export_date: now.toISOString(),
    total_albums: tables.albums.length,
    total_tracks: tables.tracks.length,
    total_artists: tables.artists.length,
    total_likes: tables.likes.length,
    total_offline_albums: tables.downloads.length,
    total_folders: tables.folders.length,
    ...Object.fromEntries(backupTables.map((name) => [name, tables[name]])),
    libraries
  };
}

/**
 * The sync form: albums of no folder library with their tracks and the artists they name, every
 * playlist, the lyrics when read, and the libraries that are not folders.
 */
export function composeSyncForm(
  tables: TableArrays,
  libraries: LibraryRecord[],
  now = new Date()
): Record<string, unknown> {
  const folderLibraries = new Set(libraries.filter((l) => l.type === 'filesystem').map((l) => l.libraryId));
  const albums = tables.albums.filter(
    (album) => !(Array.isArray(album.libraryIds) ? album.libraryIds : []).some((id) => folderLibraries.has(id))
  );
  const albumIds = new Set(albums.map((album) => album.albumId));
  const artistIds = new Set(albums.map((album) => album.artistId).filter((id) => id !== undefined && id !== ''));
  const artists = tables.artists.filter((artist) => artistIds.has(artist.artistId));
  const tracks = tables.tracks.filter((track) => albumIds.has(track.albumId));
  return {
    version: SCHEMA_VERSION,
    export_date: now.toISOString(),
    total_albums: albums.length,
    total_tracks: tracks.length,
    total_artists: artists.length,
    artists,
    albums,
    tracks,
    playlists: tables.playlists,
    playlistTracks: tables.playlistTracks,
    ...(tables.lyrics ? { lyrics: tables.lyrics } : {}),
    libraries: libraries.filter((l) => l.type !== 'filesystem')
  };
}

/** What is read from a backup: its date and counts, and the whole document. */
export function backupSummary(document: Record<string, unknown>): BackupSummary {
  const summary: Record<string, unknown> = {};
  for (const key of [
    'export_date',
    'total_albums',
    'total_tracks',
    'total_artists',
    'total_likes',
    'total_offline_albums'
  ])
    if (key in document) summary[key] = document[key];
  return { ...summary, total_folders: (document.total_folders as number | null | undefined) ?? 0, rawData: document };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** Refuses a document that is no object, or whose carried tables are not lists of records. */
function checkTables(document: unknown, what: string): asserts document is Record<string, unknown> {
  if (!isRecord(document)) throw new DocumentError(`${what} is not a database document: it holds no JSON object.`);
  for (const name of importableTables) {
    const value = document[name];
    if (value === undefined || value === null) continue;
    if (!Array.isArray(value)) throw new DocumentError(`${what} is damaged: "${name}" is not a list of records.`);
    if (!value.every(isRecord))
      throw new DocumentError(`${what} is damaged: "${name}" holds an entry that is not a record.`);
  }
}

/**
 * Refuses what a restore must not write: no object, no numeric `version` or one newer than the
 * schema, a key that names no table, a table that is not a list of records, or no table at all.
 */
export function checkBackupDocument(document: unknown): asserts document is Record<string, unknown> {
  const what = 'The file';
  checkTables(document, what);
  const version = document.version;
  if (typeof version !== 'number' || !Number.isFinite(version))
    throw new DocumentError(`${what} is not a Korvel backup: it has no version number.`);
  if (version > SCHEMA_VERSION)
    throw new DocumentError(
      `${what} is a backup of database version ${version}, newer than this program's version ${SCHEMA_VERSION}.`
    );
  const unknown = Object.keys(document).find((key) => !DOCUMENT_KEYS.has(key) && !TABLE_NAMES.has(key));
  if (unknown !== undefined)
    throw new DocumentError(`${what} is not a Korvel backup: it holds an unknown table "${unknown}".`);
  for (const name of TABLE_NAMES) {
    const value = document[name];
    if (value !== undefined && value !== null && !Array.isArray(value))
      throw new DocumentError(`${what} is damaged: "${name}" is not a list of records.`);
  }
  const libraries = document.libraries;
  if (libraries !== undefined && libraries !== null && !Array.isArray(libraries))
    throw new DocumentError(`${what} is damaged: "libraries" is not a list of records.`);
  if (!importableTables.some((name) => Array.isArray(document[name])))
    throw new DocumentError(`${what} is not a Korvel backup: it holds none of the library's tables.`);
}

/** Puts each listed table that the document carries, inside the transaction that runs. */
function putTables(document: Record<string, unknown>, names: readonly TableName[]): Promise<unknown> {
  return Promise.all(
    names
      .filter((name) => Array.isArray(document[name]) && (document[name] as unknown[]).length > 0)
      .map((name) => db.table(name).bulkPut(document[name] as DatabaseRecord[]))
  );
}

/**
 * Writes the tables of `names` (the importable ones unless told) that the document carries,
 * replacing records by key, all or nothing. Other keys are not read; nothing is cleared.
 */
export async function importTables(document: unknown, names: readonly TableName[] = importableTables): Promise<void> {
  checkTables(document, 'The document');
  await db.transaction('rw', names as TableName[], () => putTables(document, names));
}

/** Empties all fourteen tables in one transaction. */
export async function clearAllTables(): Promise<void> {
  await db.transaction('rw', allTables as unknown as TableName[], () =>
    Promise.all(allTables.map((name) => db.table(name).clear()))
  );
}

/**
 * Replaces the whole database with a backup: the document is checked first, then every table is
 * emptied and the carried ones written in one transaction, so a refused document or a failed
 * write (or a crash) leaves the database as it was.
 */
export async function replaceDatabase(document: unknown): Promise<void> {
  checkBackupDocument(document);
  console.info('RESTORE | Writing |', backupSummaryCounts(document));
  await db.transaction('rw', allTables as unknown as TableName[], async () => {
    await Promise.all(allTables.map((name) => db.table(name).clear()));
    await putTables(document, importableTables);
  });
  console.info('RESTORE | Written');
}

function backupSummaryCounts(document: Record<string, unknown>): Record<string, number> {
  return Object.fromEntries(
    importableTables
      .filter((name) => Array.isArray(document[name]))
      .map((name) => [name, (document[name] as unknown[]).length])
  );
}
