// The library records a backup carries and what a restore does with them. The database names
// its libraries only by identifier; the records themselves (address, share, folder) live in web
// storage, which a reset empties. So a backup carries them too, without passwords or the
// availability this computer last saw, and a restore brings back the ones this computer lacks.
// A folder library is not added back on the backup's word alone: its folder is read from disk,
// so the user confirms it with one press.
import { hasLibrary, addLibrary, type LibraryRecord, type NewLibrary } from '$library/registry.svelte';
import { parseSourceId, SOURCE_TYPES } from '$library/identifiers';
import type { SourceType } from '$library/records';

/** Fields of a record that are this computer's passing state or a secret: never in a backup. */
const NOT_CARRIED = ['password', 'pathAvailable', 'proxyAvailable', 'lanAvailable', 'tailscaleAvailable'];

/** The library records as a backup carries them. */
export function backupLibraryRecords(records: readonly LibraryRecord[]): NewLibrary[] {
  return records.map((record) => {
    const copy: NewLibrary = { ...record };
    for (const field of NOT_CARRIED) delete copy[field];
    return copy;
  });
}

/** A library the restored database refers to and this computer did not have. */
export interface MissingLibrary {
  libraryId: string;
  type?: SourceType;
  friendlyName?: string;
  /** A folder library's folder, as the backup names it. */
  rootPath?: string;
  /** Albums of the restored database that list the library. */
  albums: number;
  /** The record came back from the backup (not for folder libraries, which the user confirms). */
  restored: boolean;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function typeOfSource(sourceId: unknown): { libraryId: string; type: SourceType } | undefined {
  try {
    const { libraryId, sourceType } = parseSourceId(sourceId);
    return { libraryId, type: sourceType };
  } catch {
    return undefined;
  }
}

/** Every library the document's albums and folders name, with the albums that name it. */
export function librariesNamedBy(
  document: Record<string, unknown>
): Map<string, { type?: SourceType; albums: number }> {
  const named = new Map<string, { type?: SourceType; albums: number }>();
  const note = (libraryId: unknown, type?: SourceType, album = false) => {
    if (typeof libraryId !== 'string' || libraryId === '') return;
    const entry = named.get(libraryId) ?? { albums: 0 };
    if (type) entry.type = type;
    if (album) entry.albums += 1;
    named.set(libraryId, entry);
  };
  for (const album of Array.isArray(document.albums) ? document.albums : []) {
    if (!isRecord(album)) continue;
    const ids = new Set<string>(
      Array.isArray(album.libraryIds) ? album.libraryIds.filter((id) => typeof id === 'string') : []
    );
    if (typeof album.libraryId === 'string') ids.add(album.libraryId);
    const types = new Map<string, SourceType>();
    for (const sourceId of Array.isArray(album.sourceIds) ? album.sourceIds : [album.sourceId]) {
      const source = typeOfSource(sourceId);
      if (source) types.set(source.libraryId, source.type);
    }
    for (const id of ids) note(id, types.get(id), true);
  }
  for (const folder of Array.isArray(document.folders) ? document.folders : []) {
    if (!isRecord(folder)) continue;
    const source = typeOfSource(folder.sourceId);
    note(folder.libraryId ?? source?.libraryId, source?.type);
  }
  return named;
}

/** The document's library records that can stand as records: an identifier and a known type. */
function carriedRecords(document: Record<string, unknown>): NewLibrary[] {
  const carried = Array.isArray(document.libraries) ? document.libraries : [];
  return carried.filter(
    (record): record is NewLibrary =>
      isRecord(record) &&
      typeof record.libraryId === 'string' &&
      record.libraryId !== '' &&
      SOURCE_TYPES.includes(record.type as SourceType)
  );
}

/**
 * After a restore: adds back the media server and SMB library records the backup carries and
 * this computer lacks, and answers every library the document carries or its albums name that
 * this computer does not have, restored ones included, so that the user can be told.
 */
export function restoreLibraryRecords(document: Record<string, unknown>): MissingLibrary[] {
  const named = librariesNamedBy(document);
  const missing = new Map<string, MissingLibrary>();
  for (const record of carriedRecords(document)) {
    const libraryId = record.libraryId!;
    if (hasLibrary(libraryId) || missing.has(libraryId)) continue;
    const type = record.type as SourceType;
    const restored = type !== 'filesystem';
    if (restored) {
      const clean: NewLibrary = { ...record, enabled: true };
      for (const field of NOT_CARRIED) delete clean[field];
      addLibrary(clean);
    }
    missing.set(libraryId, {
      libraryId,
      type,
      friendlyName: typeof record.friendlyName === 'string' ? record.friendlyName : undefined,
      rootPath: type === 'filesystem' && typeof record.rootPath === 'string' ? record.rootPath : undefined,
      albums: named.get(libraryId)?.albums ?? 0,
      restored
    });
  }
  for (const [libraryId, { type, albums }] of named) {
    if (missing.has(libraryId) || hasLibrary(libraryId)) continue;
    missing.set(libraryId, { libraryId, type, albums, restored: false });
  }
  return [...missing.values()];
}
