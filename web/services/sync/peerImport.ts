// The import of a peer's sync export: its five stages, and the merge that writes only what a
// sync document is for. The peer's document is outside input: every record is checked before
// anything is written, and the tables are then written in one transaction, so a refused document
// changes nothing. A record of the peer whose key this computer already holds is skipped (and
// counted), never written over the local one; playlist entries keep this device's numbering.
// Importing the same document again therefore adds nothing.
import { captureEvent } from '$shell/analytics';
import { ANSWER_CAPS, http, HttpError, type NetworkError } from '$shell/http';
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
import { rebuildSearchIndex } from '$library/search/search.svelte';
import { registerSmbLibrary } from '$library/sources/smbProxy.svelte';
import type { TableName } from '../backup/tableGroups';
import { checkImportAddress } from './importLink';
import { createSequence, type Step } from './sequence.svelte';

export const IMPORT_CONNECT_TIMEOUT_MS = 5000;

/** What went wrong, in kinds the page words for the user; the message is for the log. */
export type ImportFailureKind =
  'missing' | 'unreachable' | 'stopped' | 'busy' | 'wrong_code' | 'paused' | 'refused' | 'failed';

export class ImportFailure extends Error {
  readonly kind: ImportFailureKind;
  /** Seconds to wait (busy, paused) or what the document holds that was refused. */
  readonly seconds?: number;
  readonly reason?: string;
  constructor(
    kind: ImportFailureKind,
    message: string,
    detail: { seconds?: number; reason?: string; cause?: unknown } = {}
  ) {
    super(message, { cause: detail.cause });
    this.name = 'ImportFailure';
    this.kind = kind;
    this.seconds = detail.seconds;
    this.reason = detail.reason;
  }
}

/** The tables a peer's document may write, each with its primary key. */
const KEYED_TABLES = {
  artists: 'artistId',
  albums: 'albumId',
  tracks: 'trackId',
  playlists: 'id',
  lyrics: 'trackId'
} as const;
type KeyedTable = keyof typeof KEYED_TABLES;
const KEYED_TABLE_NAMES = Object.keys(KEYED_TABLES) as KeyedTable[];
const WRITTEN_TABLES: TableName[] = [...KEYED_TABLE_NAMES, 'playlistTracks'];

/** The library kinds a peer may hand over: media servers and SMB shares. */
const IMPORTABLE_LIBRARY_TYPES = new Set(['dlna', 'smb']);
/** Keys that would reach an object's prototype rather than name a field. */
const PROTOTYPE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
const LONGEST_KEY = 1024;
const LONGEST_LIBRARY_TEXT = 2048;
const LIBRARY_ID = /^[A-Za-z0-9._:@+-]{1,200}$/;
const HOST_NAME =
  /^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\.?$/;
const IPV4 = /^(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$/;
const SHARE_NAME = /^[^/\\\0]{1,80}$/;

type Row = Record<string, unknown>;
type PlaylistEntry = Partial<PlaylistTrackRecord> & Row;

/** What an import wrote and what it left, for the summary the page shows. */
export interface ImportSummary {
  added: Record<KeyedTable | 'playlistTracks', number>;
  /** Records whose key this computer already held: the local record stays. */
  skipped: Record<KeyedTable, number>;
  librariesAdded: number;
  /** Libraries this computer already had, left as they are. */
  librariesKept: number;
  /** SMB libraries added without their password: it never crosses the network. */
  passwordNeeded: { libraryId: string; name: string }[];
  /** Playlist entries whose tracks are not in the document (folder albums stay on the peer). */
  entriesLeftBehind: number;
  /** What the peer says it kept: albums of its folder libraries, and its likes. */
  folderAlbumsLeftBehind: number;
  likesLeftBehind: number;
}

function refuse(reason: string): never {
  throw new ImportFailure('refused', `The peer's document was refused: ${reason}`, { reason });
}

function isRow(value: unknown): value is Row {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function checkFieldNames(record: Row, what: string): void {
  for (const key of Object.keys(record)) if (PROTOTYPE_KEYS.has(key)) refuse(`${what} holds a field named "${key}"`);
}

function isKeyValue(value: unknown, table: KeyedTable): boolean {
  if (typeof value === 'string') return value !== '' && value.length <= LONGEST_KEY && !PROTOTYPE_KEYS.has(value);
  return table === 'playlists' && typeof value === 'number' && Number.isFinite(value);
}

/** The document's rows of each table, every row checked. */
function checkedTables(document: Row): Record<KeyedTable, Row[]> & { playlistTracks: PlaylistEntry[] } {
  const tables = {} as Record<KeyedTable, Row[]> & { playlistTracks: PlaylistEntry[] };
  for (const name of [...KEYED_TABLE_NAMES, 'playlistTracks'] as const) {
    const value = document[name];
    if (value === undefined || value === null) {
      tables[name] = [];
      continue;
    }
    if (!Array.isArray(value)) refuse(`"${name}" is not a list of records`);
    value.forEach((row, i) => {
      if (!isRow(row)) refuse(`entry ${i + 1} of "${name}" is not a record`);
      checkFieldNames(row, `entry ${i + 1} of "${name}"`);
      if (name !== 'playlistTracks' && !isKeyValue(row[KEYED_TABLES[name]], name))
        refuse(`entry ${i + 1} of "${name}" has no usable "${KEYED_TABLES[name]}"`);
    });
    tables[name] = value as Row[];
  }
  return tables;
}

function isHost(value: unknown): boolean {
  return typeof value === 'string' && (IPV4.test(value) || HOST_NAME.test(value));
}

function isHttpAddress(value: unknown): boolean {
  if (typeof value !== 'string' || value.length > LONGEST_LIBRARY_TEXT) return false;
  try {
    const url = new URL(value);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '' && url.username === '';
  } catch {
    return false;
  }
}

/** The fields of a library record that address a server, and what each must be. */
const NETWORK_FIELDS: Record<string, (value: unknown) => boolean> = {
  host: isHost,
  ip: isHost,
  tailscaleIp: isHost,
  port: (value) => value === null || (Number.isInteger(value) && (value as number) >= 1 && (value as number) <= 65535),
  share: (value) => typeof value === 'string' && SHARE_NAME.test(value),
  href: isHttpAddress,
  location: isHttpAddress
};

/**
 * The document's media-server and SMB library records, checked field by field: the id, the
 * addresses (a host name or IP literal, a port number, a share name without a path), and plain
 * values elsewhere. Records of other kinds are left out and counted.
 */
function checkedLibraries(records: unknown): { accepted: NewLibrary[]; leftOut: number } {
  if (records === undefined) return { accepted: [], leftOut: 0 };
  if (!Array.isArray(records)) refuse('"libraries" is not a list');
  const accepted: NewLibrary[] = [];
  const seen = new Set<string>();
  records.forEach((record, i) => {
    const what = `library ${i + 1}`;
    if (!isRow(record)) refuse(`${what} is not a record`);
    if (!IMPORTABLE_LIBRARY_TYPES.has(String(record.type))) return;
    checkFieldNames(record, what);
    const { libraryId } = record;
    if (typeof libraryId !== 'string' || !LIBRARY_ID.test(libraryId) || PROTOTYPE_KEYS.has(libraryId))
      refuse(`${what} has no usable "libraryId"`);
    if (seen.has(libraryId)) refuse(`${what} repeats the id of an earlier one`);
    seen.add(libraryId);
    if (record.type === 'smb' && !isHost(record.host)) refuse(`${what} names no usable server`);
    const clean: NewLibrary = {};
    for (const [field, value] of Object.entries(record)) {
      if (value === undefined || field === 'password' || field === 'enabled') continue;
      const check = NETWORK_FIELDS[field];
      if (check) {
        // null or an empty text stands for no address
        if (value !== null && value !== '' && !check(value)) refuse(`${what} has an unusable "${field}"`);
      } else if (typeof value === 'string') {
        if (value.length > LONGEST_LIBRARY_TEXT) refuse(`${what} has an overlong "${field}"`);
      } else if (typeof value !== 'number' && typeof value !== 'boolean' && value !== null) {
        continue; // nested values carry nothing a library of this computer reads
      }
      clean[field] = value;
    }
    accepted.push(clean);
  });
  return { accepted, leftOut: records.filter((r) => isRow(r) && !IMPORTABLE_LIBRARY_TYPES.has(String(r.type))).length };
}

/** A checked document, ready to be written. */
export interface ImportPlan {
  tables: ReturnType<typeof checkedTables>;
  libraries: NewLibrary[];
  librariesLeftOut: number;
  folderAlbumsLeftBehind: number;
  likesLeftBehind: number;
}

/** Checks the whole document; throws ImportFailure('refused') at the first fault, writing nothing. */
export function planPeerImport(document: unknown): ImportPlan {
  if (!isRow(document)) refuse('it holds no library document');
  checkFieldNames(document, 'the document');
  const stayed = isRow(document.stayed_behind) ? document.stayed_behind : {};
  const count = (value: unknown) => (Number.isInteger(value) && (value as number) > 0 ? (value as number) : 0);
  const { accepted, leftOut } = checkedLibraries(document.libraries);
  return {
    tables: checkedTables(document),
    libraries: accepted,
    librariesLeftOut: leftOut,
    folderAlbumsLeftBehind: count(stayed.folderAlbums),
    likesLeftBehind: count(stayed.likes)
  };
}

async function heldKeys(name: KeyedTable): Promise<Set<unknown>> {
  return new Set(await db.table(name).toCollection().primaryKeys());
}

/**
 * Writes the plan's tables in one transaction: rows whose key is held here are skipped (with
 * the tracks of a skipped album, which would otherwise join the local album), playlist entries
 * are added under new numbers unless held already, belong to a skipped playlist, or name a track
 * neither the document nor this computer has.
 */
export async function writePeerTables(
  plan: ImportPlan
): Promise<Pick<ImportSummary, 'added' | 'skipped' | 'entriesLeftBehind'>> {
  const added = { artists: 0, albums: 0, tracks: 0, playlists: 0, lyrics: 0, playlistTracks: 0 };
  const skipped = { artists: 0, albums: 0, tracks: 0, playlists: 0, lyrics: 0 };
  let entriesLeftBehind = 0;
  await db.transaction('rw', WRITTEN_TABLES, async () => {
    const skippedKeys: Partial<Record<KeyedTable, Set<unknown>>> = {};
    const fresh: Partial<Record<KeyedTable, Row[]>> = {};
    for (const name of KEYED_TABLE_NAMES) {
      const rows = plan.tables[name];
      if (rows.length === 0) continue;
      const held = await heldKeys(name);
      const key = KEYED_TABLES[name];
      const seen = new Set<unknown>();
      const collided = new Set<unknown>();
      const keep: Row[] = [];
      for (const row of rows) {
        const id = row[key];
        if (held.has(id)) collided.add(id);
        if (held.has(id) || seen.has(id)) continue;
        seen.add(id);
        keep.push(row);
      }
      skippedKeys[name] = collided;
      fresh[name] = keep;
    }
    const skippedAlbums = skippedKeys.albums ?? new Set();
    if (fresh.tracks && skippedAlbums.size > 0)
      fresh.tracks = fresh.tracks.filter((track) => !skippedAlbums.has(track.albumId));
    for (const name of KEYED_TABLE_NAMES) {
      const rows = fresh[name] ?? [];
      added[name] = rows.length;
      skipped[name] = plan.tables[name].length - rows.length;
      if (rows.length > 0) await db.table(name).bulkAdd(rows);
    }

    const entries = plan.tables.playlistTracks;
    if (entries.length === 0) return;
    const documentTracks = new Set(plan.tables.tracks.map((track) => track.trackId));
    const skippedLists = skippedKeys.playlists ?? new Set();
    const heldEntries = await db.playlistTracks.orderBy('[playlistId+trackId]').keys();
    const seen = new Set(heldEntries.map((key) => JSON.stringify(key)));
    const missing: PlaylistEntry[] = [];
    const unknownTracks: string[] = [];
    for (const entry of entries) {
      const { playlistId, trackId } = entry;
      if (typeof playlistId !== 'string' || typeof trackId !== 'string' || skippedLists.has(playlistId)) continue;
      const key = JSON.stringify([playlistId, trackId]);
      if (seen.has(key)) continue;
      seen.add(key);
      if (!documentTracks.has(trackId)) unknownTracks.push(trackId);
      const copy = { ...entry };
      delete copy.id;
      missing.push(copy);
    }
    // an entry whose track is neither in the document nor here points at a folder album's file
    // on the other computer: it would play nothing
    const localTracks = new Set(
      unknownTracks.length > 0 ? await db.tracks.where('trackId').anyOf(unknownTracks).primaryKeys() : []
    );
    const playable = missing.filter(
      (entry) => documentTracks.has(entry.trackId as string) || localTracks.has(entry.trackId as string)
    );
    entriesLeftBehind = missing.length - playable.length;
    added.playlistTracks = playable.length;
    if (playable.length > 0) await db.playlistTracks.bulkAdd(playable as PlaylistTrackRecord[]);
  });
  return { added, skipped, entriesLeftBehind };
}

/**
 * Takes the plan's new libraries into the registry (a library already registered here stays as
 * it is) and registers each SMB library that has its password with the SMB proxy, so its tracks
 * play at once. Answers the SMB libraries that wait for their password.
 */
export async function addPeerLibraries(
  libraries: NewLibrary[]
): Promise<Pick<ImportSummary, 'librariesAdded' | 'librariesKept' | 'passwordNeeded'>> {
  const added = libraries.filter((record) => !hasLibrary(record.libraryId as string));
  mergeImportedLibraries(added);
  // a password that protected storage refused would live in memory only: say so now
  await settleLibrarySecrets();
  const passwordNeeded: ImportSummary['passwordNeeded'] = [];
  for (const record of added) {
    if (record.type !== 'smb') continue;
    const library = getLibrary(record.libraryId as string);
    if (library.passwordRequired && !library.password) {
      passwordNeeded.push({
        libraryId: library.libraryId,
        name: library.friendlyName || `${library.host}/${library.share}`
      });
      continue;
    }
    await registerImportedSmbLibrary(library.libraryId);
  }
  return { librariesAdded: added.length, librariesKept: libraries.length - added.length, passwordNeeded };
}

async function registerImportedSmbLibrary(libraryId: string): Promise<void> {
  const library = getLibrary(libraryId);
  try {
    await registerSmbLibrary(library);
    updateLibrary(libraryId, { proxyAvailable: true });
  } catch (failure) {
    console.warn('SYNC | SMB proxy registration failed |', libraryId, failure);
    updateLibrary(libraryId, { proxyAvailable: false });
  }
}

/**
 * Stores the password the user typed for an imported SMB library (in protected storage, through
 * the registry) and registers the library with the SMB proxy. Throws when protected storage
 * refuses it.
 */
export async function setImportedLibraryPassword(libraryId: string, password: string): Promise<void> {
  if (password === '') throw new Error('Type the password of the share.');
  updateLibrary(libraryId, { password, passwordRequired: undefined });
  await settleLibrarySecrets();
  await registerImportedSmbLibrary(libraryId);
}

/** Writes a checked document: its tables, then its libraries. */
export async function importPeerDocument(document: unknown): Promise<ImportSummary> {
  const plan = planPeerImport(document);
  const written = await writePeerTables(plan);
  const libraries = await addPeerLibraries(plan.libraries);
  return {
    ...written,
    ...libraries,
    folderAlbumsLeftBehind: plan.folderAlbumsLeftBehind,
    likesLeftBehind: plan.likesLeftBehind
  };
}

function retryAfterSeconds(headers: Record<string, string>): number | undefined {
  const value = Number(headers['retry-after']);
  return Number.isInteger(value) && value > 0 ? value : undefined;
}

const UNREACHABLE_CODES = new Set(['ECONNREFUSED', 'ENOTFOUND', 'ENETUNREACH', 'ETIMEDOUT']);

/** A failed download, sorted into what the user can act on. */
export function downloadFailure(failure: unknown): ImportFailure {
  if (failure instanceof HttpError) {
    const { status, headers } = failure.response;
    const seconds = retryAfterSeconds(headers);
    if (status === 403) return new ImportFailure('wrong_code', 'The peer refused the pairing code', { cause: failure });
    if (status === 429)
      return new ImportFailure('paused', 'The peer paused pairing after wrong codes', { seconds, cause: failure });
    if (status === 503 && seconds !== undefined)
      return new ImportFailure('busy', 'The peer asked to try again later', { seconds, cause: failure });
    return new ImportFailure('stopped', `The peer answered ${status}`, { cause: failure });
  }
  if (failure instanceof SyntaxError) refuse('its answer is not a library document');
  const code = (failure as Partial<NetworkError> | null)?.code;
  if (typeof code === 'string' && UNREACHABLE_CODES.has(code))
    return new ImportFailure('unreachable', 'The peer cannot be reached', { cause: failure });
  return new ImportFailure('stopped', 'The peer stopped answering', { cause: failure });
}

async function download(src: string) {
  try {
    checkImportAddress(src);
  } catch (failure) {
    throw new ImportFailure('missing', 'The import address is not usable', { cause: failure });
  }
  try {
    return await http.get(src, { timeout: IMPORT_CONNECT_TIMEOUT_MS, maxBytes: ANSWER_CAPS.PEER_DOCUMENT });
  } catch (failure) {
    if (failure instanceof ImportFailure) throw failure;
    throw downloadFailure(failure);
  }
}

const importSteps: Step[] = [
  {
    name: 'Initializing',
    fn: ({ src }) => {
      // the address carries the pairing code: the log names the host alone
      console.info('SYNC | Import from', typeof src === 'string' ? safeHost(src) : src);
      if (typeof src !== 'string' || src === '') throw new ImportFailure('missing', 'Missing import URL.');
    }
  },
  {
    name: 'Downloading',
    activeLabel: 'Waiting for the other computer to hand over its library...',
    successLabel: 'Download complete.',
    fn: async ({ src }) => {
      const { data } = await download(src as string);
      return { dbJson: data };
    }
  },
  {
    name: 'Inserting',
    activeLabel: 'Importing records...',
    successLabel: 'Database updated.',
    fn: async ({ dbJson }) => {
      const document = dbJson as Record<string, unknown> | null;
      const count = isRow(document) && document.total_albums ? document.total_albums : 'Unknown';
      const summary = await importPeerDocument(document);
      // the document is not needed past here: the later stages must not hold it
      return { count, summary, dbJson: undefined };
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

function safeHost(src: string): string {
  try {
    return new URL(src).host;
  } catch {
    return '(not an address)';
  }
}

/** The one import runner of the program run; every visit of the import page runs it again. */
export const importSequence = createSequence({ steps: importSteps });
