// The import of a peer's sync export: its five stages, and the merge that writes only what a
// sync document is for. Entries of the auto-numbered playlist table keep this device's numbering,
// so a peer's entry never replaces a local one that happens to share its number, and importing
// the same document again adds nothing.
import { captureEvent } from '$shell/analytics';
import { ANSWER_CAPS, http, HttpError } from '$shell/http';
import { db } from '$library/database';
import type { PlaylistTrackRecord } from '$library/records';
import {
  getLibrary,
  hasLibrary,
  mergeImportedLibraries,
  settleLibrarySecrets,
  updateLibrary,
  type NewLibrary
} from '$library/registry.svelte';
import { rebuildSearchIndex } from '$library/search.svelte';
import { registerSmbLibrary } from '$library/sources/smbProxy.svelte';
import { importTables } from '../backup/databaseDocument';
import { peerImportTables, type TableName } from '../backup/tableGroups';
import { checkImportAddress } from './importLink';
import { createSequence, type Step } from './sequence.svelte';

export const IMPORT_CONNECT_TIMEOUT_MS = 5000;

/** The library kinds a peer may hand over: media servers and SMB shares. */
const IMPORTABLE_LIBRARY_TYPES = new Set(['dlna', 'smb']);

const entryTables = peerImportTables.filter((name) => name !== 'playlistTracks');

type PlaylistEntry = Partial<PlaylistTrackRecord> & Record<string, unknown>;

/** Adds the peer's playlist entries that this device lacks, each under a number of its own. */
async function mergePlaylistEntries(entries: PlaylistEntry[]): Promise<void> {
  // the entries this device holds, read once as index keys rather than looked up one by one
  const held = await db.playlistTracks.orderBy('[playlistId+trackId]').keys();
  const seen = new Set(held.map((key) => JSON.stringify(key)));
  const missing: PlaylistEntry[] = [];
  for (const entry of entries) {
    const { playlistId, trackId } = entry;
    if (typeof playlistId !== 'string' || typeof trackId !== 'string') continue;
    const key = JSON.stringify([playlistId, trackId]);
    if (seen.has(key)) continue;
    seen.add(key);
    const copy = { ...entry };
    delete copy.id;
    missing.push(copy);
  }
  if (missing.length > 0) await db.playlistTracks.bulkAdd(missing as PlaylistTrackRecord[]);
}

/**
 * Writes the document's sync tables (and lyrics) in one transaction: records keyed by their own
 * identifiers replace the local ones, playlist entries are merged as above. Other tables are
 * not read.
 */
export async function importPeerTables(document: unknown): Promise<void> {
  await db.transaction('rw', [...peerImportTables] as TableName[], async () => {
    await importTables(document, entryTables);
    const entries = (document as Record<string, unknown>).playlistTracks;
    if (Array.isArray(entries)) await mergePlaylistEntries(entries as PlaylistEntry[]);
  });
}

/**
 * Takes the document's media-server and SMB library records into the registry (SMB passwords go
 * to protected storage there) and registers each SMB library with the SMB proxy, so its tracks
 * play at once. Other kinds of record are left out.
 */
export async function importPeerLibraries(records: unknown): Promise<void> {
  if (!Array.isArray(records)) throw new TypeError('The peer sent "libraries" that are not a list.');
  const accepted = (records as NewLibrary[]).filter(
    (record) => record !== null && typeof record === 'object' && IMPORTABLE_LIBRARY_TYPES.has(String(record.type))
  );
  if (accepted.length < records.length)
    console.warn('SYNC | Left out library records of other kinds:', records.length - accepted.length);
  const added = accepted.filter((record) => !record.libraryId || !hasLibrary(record.libraryId));
  mergeImportedLibraries(accepted);
  // a password that protected storage refused would live in memory only: say so now
  await settleLibrarySecrets();
  for (const record of added) {
    if (record.type !== 'smb' || !record.libraryId) continue;
    const library = getLibrary(record.libraryId);
    try {
      await registerSmbLibrary(library);
    } catch (failure) {
      console.warn('SYNC | SMB proxy registration failed |', library.libraryId, failure);
      updateLibrary(library.libraryId, { proxyAvailable: false });
    }
  }
}

/** The peer's answer, with refusals of the pairing code worded for the user. */
async function download(src: string) {
  checkImportAddress(src);
  try {
    return await http.get(src, { timeout: IMPORT_CONNECT_TIMEOUT_MS, maxBytes: ANSWER_CAPS.PEER_DOCUMENT });
  } catch (failure) {
    if (failure instanceof HttpError && failure.response.status === 403)
      throw new Error('The other Korvel refused the pairing code. Check the code its Synced Devices page shows.', {
        cause: failure
      });
    if (failure instanceof HttpError && failure.response.status === 429)
      throw new Error(
        'The other Korvel refuses pairing codes for a while after too many wrong ones. Try again later.',
        {
          cause: failure
        }
      );
    throw failure;
  }
}

const importSteps: Step[] = [
  {
    name: 'Initializing',
    fn: ({ src }) => {
      console.info('SYNC | src', src);
      if (typeof src !== 'string' || src === '') throw new Error('Missing import URL.');
    }
  },
  {
    name: 'Downloading',
    activeLabel: 'Downloading database...',
    successLabel: 'Download complete.',
    fn: async ({ src }) => {
      const { data, status, headers } = await download(src as string);
      return { data, status, headers, dbJson: data };
    }
  },
  {
    name: 'Inserting',
    activeLabel: 'Importing records...',
    successLabel: 'Database updated.',
    fn: async ({ dbJson }) => {
      // a null document fails here, with the platform's message for reading a field of null
      const document = dbJson as Record<string, unknown>;
      const count = document.total_albums ? document.total_albums : 'Unknown';
      // an answer that holds no record (a text, a list, a number) writes nothing
      if (typeof document === 'object' && !Array.isArray(document)) {
        await importPeerTables(document);
        if (document.libraries !== undefined) await importPeerLibraries(document.libraries);
      }
      return { count };
    }
  },
  { name: 'Indexing', activeLabel: 'Re-indexing search...', fn: () => rebuildSearchIndex() },
  {
    name: 'Complete',
    fn: ({ count }) => {
      captureEvent('database_synced', { albums_count: count as number | string });
      console.info('SYNC | Completed.');
    }
  }
];

/** The one import runner of the program run; every visit of the import page runs it again. */
export const importSequence = createSequence({ steps: importSteps });
