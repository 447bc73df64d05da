// The library registry: one record per library in web storage under "library:{libraryId}", kept
// in an observable list that the pages render from. SMB passwords live in protected storage only:
// the stored text never holds one, the in-memory records carry it once it has been read back.

import { format } from 'date-fns';
import { db } from './database';
import { parseSourceId } from './identifiers';
import { deleteLibraryPassword, readLibraryPassword, storeLibraryPassword } from './librarySecrets';
import type { AlbumRecord, SourceType } from './records';
import { readLocalJsonByPrefix, removeLocal, writeLocalJson } from '$shell/storage';

export const LIBRARY_KEY_PREFIX = 'library:';
const STAMP_PATTERN = 'yyyy-MM-dd HH:mm';

export interface LibraryRecord {
  libraryId: string;
  type: SourceType;
  enabled: boolean;
  friendlyName?: string;
  importedAt?: string;
  lastScannedAt?: string;
  rootPath?: string;
  pathAvailable?: boolean;
  host?: string;
  share?: string;
  port?: number;
  username?: string;
  password?: string;
  proxyAvailable?: boolean;
  lanAvailable?: boolean;
  tailscaleAvailable?: boolean;
  tailscaleIp?: string;
  ip?: string;
  href?: string;
  location?: string;
  server?: string;
  [field: string]: unknown;
}

export type NewLibrary = Partial<LibraryRecord> & { [field: string]: unknown };

const libraries = $state<LibraryRecord[]>([]);

/** Passwords known to be in protected storage, by library. */
const storedSecrets = new Map<string, string>();
let secretWork: Promise<void> = Promise.resolve();
let secretFailures: { libraryId: string; failure: Error }[] = [];

function storageKey(libraryId: string): string {
  return `${LIBRARY_KEY_PREFIX}${libraryId}`;
}

function queueSecretWork(what: string, libraryId: string, work: () => Promise<void>): void {
  secretWork = secretWork.then(work).catch((error: unknown) => {
    const failure = new Error(
      `LIBRARY SECRETS | ${what} failed | ${libraryId}: ${error instanceof Error ? error.message : String(error)}`
    );
    console.error(failure.message);
    secretFailures.push({ libraryId, failure });
  });
}

/**
 * Resolves when every protected-storage write queued so far has ended; rejects with the first
 * failure since the last call (the password then lives in memory only, for this run), of one of
 * `libraryIds` when given: a caller is not told of another library's failure, which was logged.
 */
export async function settleLibrarySecrets(libraryIds?: readonly string[]): Promise<void> {
  await secretWork;
  const first = secretFailures.find(({ libraryId }) => !libraryIds || libraryIds.includes(libraryId));
  secretFailures = [];
  if (first) throw first.failure;
}

/** Brings protected storage in line with the record's password. */
function syncSecret(record: LibraryRecord): void {
  const { libraryId } = record;
  const password = record.password;
  if (password) {
    if (storedSecrets.get(libraryId) === password) return;
    storedSecrets.set(libraryId, password);
    queueSecretWork('Store', libraryId, () =>
      storeLibraryPassword(libraryId, password).catch((error: unknown) => {
        // Not stored after all: the next write of the record tries again.
        if (storedSecrets.get(libraryId) === password) storedSecrets.delete(libraryId);
        throw error;
      })
    );
  } else if (storedSecrets.has(libraryId)) {
    storedSecrets.delete(libraryId);
    queueSecretWork('Delete', libraryId, () => deleteLibraryPassword(libraryId));
  }
}

function forgetSecret(record: LibraryRecord): void {
  const { libraryId } = record;
  if (record.type !== 'smb' && !storedSecrets.has(libraryId) && !record.password) return;
  storedSecrets.delete(libraryId);
  queueSecretWork('Delete', libraryId, () => deleteLibraryPassword(libraryId));
}

/** Writes a plain copy of the record, without its password. */
function writeRecord(record: LibraryRecord): void {
  const plain = $state.snapshot(record) as LibraryRecord;
  delete plain.password;
  writeLocalJson(storageKey(record.libraryId), plain);
}

function persist(record: LibraryRecord): void {
  syncSecret(record);
  writeRecord(record);
}

/** Reads every "library:" key into the list, in storage order. */
export function loadLibraryRegistry(): void {
  libraries.length = 0;
  storedSecrets.clear();
  for (const record of readLocalJsonByPrefix<LibraryRecord>(LIBRARY_KEY_PREFIX)) libraries.push(record);
}

/**
 * Fills the SMB passwords in from protected storage, and moves a password still stored in the
 * clear there (the clear copy is removed only once the protected copy is written). The boot
 * awaits it before it registers SMB credentials.
 */
export async function loadLibrarySecrets(): Promise<void> {
  for (const record of libraries) {
    if (record.type !== 'smb') continue;
    const { libraryId } = record;
    if (record.password && storedSecrets.get(libraryId) === record.password) continue;
    try {
      if (record.password) {
        await storeLibraryPassword(libraryId, record.password);
        storedSecrets.set(libraryId, record.password);
        writeRecord(record);
      } else {
        const password = await readLibraryPassword(libraryId);
        if (password !== null) {
          storedSecrets.set(libraryId, password);
          record.password = password;
        }
      }
    } catch (error) {
      console.error('LIBRARY SECRETS | Load failed |', libraryId, error instanceof Error ? error.message : error);
    }
  }
}

function byImportedAt(group: LibraryRecord[]): LibraryRecord[] {
  const stamped = group.filter((record) => record.importedAt);
  const unstamped = group.filter((record) => !record.importedAt);
  stamped.sort((a, b) => (a.importedAt! < b.importedAt! ? -1 : a.importedAt! > b.importedAt! ? 1 : 0));
  return [...stamped, ...unstamped];
}

/** Enabled libraries first, then the others; each group by `importedAt`, unstamped ones last. */
export function listLibraries({
  type,
  disabled = true
}: { type?: SourceType; disabled?: boolean } = {}): LibraryRecord[] {
  let records = [...libraries];
  if (type) records = records.filter((record) => record.type === type);
  if (!disabled) records = records.filter((record) => record.enabled === true);
  const enabled = records.filter((record) => record.enabled === true);
  const others = records.filter((record) => record.enabled !== true);
  return [...byImportedAt(enabled), ...byImportedAt(others)];
}

/** Identifiers of the enabled libraries, in list order. */
export function enabledLibraryIds(): string[] {
  return libraries.filter((record) => record.enabled === true).map((record) => record.libraryId);
}

function findLibrary(libraryId: string): LibraryRecord | undefined {
  return libraries.find((record) => record.libraryId === libraryId);
}

export function hasLibrary(libraryId: string): boolean {
  return findLibrary(libraryId) !== undefined;
}

export function getLibrary(libraryId: string): LibraryRecord {
  const record = findLibrary(libraryId);
  if (!record) {
    throw new Error(`CRITICAL | Library not found | id: ${libraryId} url: ${globalThis.location?.href}`);
  }
  return record;
}

export function addLibrary(fields: NewLibrary): { library: LibraryRecord; added: boolean } {
  const { libraryId, type } = fields;
  if (!libraryId) throw new Error('CRITICAL | addLibrary requires a libraryId');
  const existing = findLibrary(libraryId);
  if (existing) return { library: existing, added: false };
  if (!type) throw new Error('CRITICAL | addLibrary requires a type');
  console.log('ADD LIBRARY |', type, libraryId);
  libraries.push({ ...fields, libraryId, type, enabled: fields.enabled ?? false });
  const library = libraries[libraries.length - 1];
  persist(library);
  return { library, added: true };
}

/** Overlays the changes on the record (an absent value removes the field) and stores it whole. */
export function updateLibrary(libraryId: string, partial: Record<string, unknown>) {
  const record = getLibrary(libraryId);
  for (const [field, value] of Object.entries(partial)) {
    if (value === undefined) delete record[field];
    else record[field] = value;
  }
  persist(record);
  return { id: libraryId, partial };
}

export function markLibraryScanned(libraryId: string) {
  return updateLibrary(libraryId, { lastScannedAt: format(new Date(), STAMP_PATTERN) });
}

export function markLibraryImported(libraryId: string) {
  return updateLibrary(libraryId, { importedAt: format(new Date(), STAMP_PATTERN), enabled: true });
}

/** Removes every library record and its password; the database is left to the caller. */
export function clearLibraries(): void {
  for (const record of libraries) {
    removeLocal(storageKey(record.libraryId));
    forgetSecret(record);
  }
  libraries.length = 0;
}

/** Known libraries take over the imported `ip` only; unknown ones are added enabled. */
export function mergeImportedLibraries(imported: NewLibrary[]): void {
  if (!Array.isArray(imported)) throw new TypeError('mergeImportedLibraries requires a list of libraries');
  for (const record of imported) {
    if (record.libraryId && hasLibrary(record.libraryId)) updateLibrary(record.libraryId, { ip: record.ip });
    else addLibrary({ ...record, enabled: true });
  }
}

function sourceLibrary(sourceId: string): string | undefined {
  try {
    return parseSourceId(sourceId).libraryId;
  } catch {
    return undefined;
  }
}

/**
 * Removes a library's albums, tracks and folders. Albums shared with other libraries stay with
 * them, without this library's entries and sources. Orphan tracks and artists go afterwards.
 */
export async function removeLibraryData(libraryId: string): Promise<{ orphanTracks: number; orphanArtists: number }> {
  await db.transaction('rw', db.albums, db.tracks, db.folders, async () => {
    const albums = await db.albums.filter((album) => !!album.libraryIds?.includes(libraryId)).toArray();
    const heldAlone = albums.filter((album) => album.libraryIds!.every((id) => id === libraryId));
    const shared = albums.filter((album) => !heldAlone.includes(album));
    const aloneIds = heldAlone.map((album) => album.albumId);
    if (aloneIds.length > 0) {
      await db.tracks.where('albumId').anyOf(aloneIds).delete();
      await db.albums.bulkDelete(aloneIds);
    }
    await db.albums.bulkUpdate(
      shared.map((album) => ({ key: album.albumId, changes: withoutLibrary(album, libraryId) }))
    );
    await db.folders.where('libraryId').equals(libraryId).delete();
  });
  const albumIds = new Set(await db.albums.toCollection().primaryKeys());
  const orphanTracks = await db.tracks.filter((track) => !albumIds.has(track.albumId as string)).delete();
  const artistIds = new Set((await db.albums.toArray()).map((album) => album.artistId).filter((id) => !!id));
  const orphanArtists = await db.artists.filter((artist) => !artistIds.has(artist.artistId)).delete();
  return { orphanTracks, orphanArtists };
}

function withoutLibrary(album: AlbumRecord, libraryId: string): Partial<AlbumRecord> {
  const libraryIds = album.libraryIds!.filter((id) => id !== libraryId);
  const changes: Partial<AlbumRecord> = {
    libraryIds,
    libraryId: album.libraryId === libraryId ? libraryIds[0] : album.libraryId
  };
  if (Array.isArray(album.sourceIds)) {
    const sourceIds = album.sourceIds.filter((sourceId) => sourceLibrary(sourceId) !== libraryId);
    changes.sourceIds = sourceIds;
    if (album.sourceId && sourceLibrary(album.sourceId) === libraryId) changes.sourceId = sourceIds[0];
  }
  return changes;
}

/** Removes the library's data from the database, then its record and its password. */
export async function deleteLibrary(libraryId: string): Promise<void> {
  if (typeof libraryId !== 'string' || libraryId.length === 0) {
    throw new Error(`CRITICAL | deleteLibrary requires a valid libraryId, got: ${libraryId}`);
  }
  await removeLibraryData(libraryId);
  const index = libraries.findIndex((record) => record.libraryId === libraryId);
  if (index === -1) return;
  const [record] = libraries.splice(index, 1);
  removeLocal(storageKey(libraryId));
  forgetSecret(record);
}

if (typeof localStorage !== 'undefined') loadLibraryRegistry();
