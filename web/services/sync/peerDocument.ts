// A peer's sync document, checked and written: the merge that writes only what a sync document is
// for. The document is outside input: every record is checked before anything is written, and the
// tables are then written in one transaction, so a refused document changes nothing. A record of
// the peer whose key this computer already holds is skipped (and counted), never written over the
// local one; playlist entries keep this device's numbering. Importing the same document again
// therefore adds nothing. Nothing here needs the page: the import runs it in a worker of its own,
// so the document's text and records never weigh on the page's thread or memory.
import { db, type KorvelDatabase } from '$library/database';
import type { PlaylistTrackRecord, TrackRecord } from '$library/records';
import type { NewLibrary } from '$library/registry.svelte';
import { searchDocument, type WrittenSearchables } from '$library/search/searchDocuments';
import {
  SEARCH_REVISION_TABLE,
  storedLibraryRevision,
  type SearchRevisionRecord
} from '$library/search/searchLibraryChanges';
import type { TableName } from '../backup/tableGroups';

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

export function refuse(reason: string): never {
  throw new ImportFailure('refused', `The peer's document was refused: ${reason}`, { reason });
}

export function isRow(value: unknown): value is Row {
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

/** What a write did to the searchable tables: the keys written, and the revision mark around it. */
export interface SearchableWrite {
  /** The mark stored when the write's transaction began, and the one it left. */
  before?: SearchRevisionRecord;
  after?: SearchRevisionRecord;
  trackIds: string[];
  albumIds: string[];
  /** What the index needs of the records written, so it need not read them back. */
  written?: WrittenSearchables;
}

async function heldKeys(database: KorvelDatabase, name: KeyedTable): Promise<Set<unknown>> {
  return new Set(await database.table(name).toCollection().primaryKeys());
}

/**
 * Writes the plan's tables in one transaction: rows whose key is held here are skipped (with
 * the tracks of a skipped album, which would otherwise join the local album), playlist entries
 * are added under new numbers unless held already, belong to a skipped playlist, or name a track
 * neither the document nor this computer has.
 */
export async function writePeerTables(
  plan: ImportPlan,
  database: KorvelDatabase = db
): Promise<Pick<ImportSummary, 'added' | 'skipped' | 'entriesLeftBehind'> & { searchable: SearchableWrite }> {
  const added = { artists: 0, albums: 0, tracks: 0, playlists: 0, lyrics: 0, playlistTracks: 0 };
  const skipped = { artists: 0, albums: 0, tracks: 0, playlists: 0, lyrics: 0 };
  let entriesLeftBehind = 0;
  const searchable: SearchableWrite = { trackIds: [], albumIds: [] };
  await database.transaction('rw', [...WRITTEN_TABLES, SEARCH_REVISION_TABLE], async () => {
    searchable.before = await storedLibraryRevision(database);
    await writeFresh();
    searchable.after = await storedLibraryRevision(database);
  });
  return { added, skipped, entriesLeftBehind, searchable };

  async function writeFresh() {
    const skippedKeys: Partial<Record<KeyedTable, Set<unknown>>> = {};
    const fresh: Partial<Record<KeyedTable, Row[]>> = {};
    for (const name of KEYED_TABLE_NAMES) {
      const rows = plan.tables[name];
      if (rows.length === 0) continue;
      const held = await heldKeys(database, name);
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
    const freshAlbums = fresh.albums ?? [];
    searchable.albumIds = freshAlbums.map((album) => album.albumId as string);
    // tracks held here that belong to an album the peer adds: the index must read those itself
    const heldTracksOfNewAlbums =
      searchable.albumIds.length > 0
        ? await database.tracks.where('albumId').anyOf(searchable.albumIds).limit(1).primaryKeys()
        : [];
    for (const name of KEYED_TABLE_NAMES) {
      const rows = fresh[name] ?? [];
      added[name] = rows.length;
      skipped[name] = plan.tables[name].length - rows.length;
      if (rows.length > 0) await database.table(name).bulkAdd(rows);
    }
    searchable.trackIds = (fresh.tracks ?? []).map((track) => track.trackId as string);
    if (heldTracksOfNewAlbums.length === 0)
      searchable.written = await writtenSearchables(database, (fresh.tracks ?? []) as TrackRecord[], freshAlbums);

    const entries = plan.tables.playlistTracks;
    if (entries.length === 0) return;
    const documentTracks = new Set(plan.tables.tracks.map((track) => track.trackId));
    const skippedLists = skippedKeys.playlists ?? new Set();
    const heldEntries = await database.playlistTracks.orderBy('[playlistId+trackId]').keys();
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
      unknownTracks.length > 0 ? await database.tracks.where('trackId').anyOf(unknownTracks).primaryKeys() : []
    );
    const playable = missing.filter(
      (entry) => documentTracks.has(entry.trackId as string) || localTracks.has(entry.trackId as string)
    );
    entriesLeftBehind = missing.length - playable.length;
    added.playlistTracks = playable.length;
    if (playable.length > 0) await database.playlistTracks.bulkAdd(playable as PlaylistTrackRecord[]);
  }
}

/**
 * The documents of the tracks written and the libraries of their albums and of the albums
 * written, for the index to take as a read of them would find them; nothing where an album's
 * libraries are no list (the index then reads what it finds).
 */
async function writtenSearchables(
  database: KorvelDatabase,
  tracks: TrackRecord[],
  albums: Row[]
): Promise<WrittenSearchables | undefined> {
  const libraries = new Map<string, unknown>(albums.map((album) => [album.albumId as string, album.libraryIds]));
  const heldAlbums = [
    ...new Set(tracks.map((track) => track.albumId).filter((id) => id !== undefined && !libraries.has(id)))
  ] as string[];
  const held = heldAlbums.length > 0 ? await database.albums.bulkGet(heldAlbums) : [];
  // an album not held here has no libraries, as a read would find it
  heldAlbums.forEach((albumId, i) => libraries.set(albumId, held[i] ? held[i].libraryIds : undefined));
  const albumLibraries: WrittenSearchables['albumLibraries'] = [];
  for (const [albumId, libraryIds] of libraries) {
    if (libraryIds !== undefined && !(Array.isArray(libraryIds) && libraryIds.every((id) => typeof id === 'string')))
      return undefined;
    albumLibraries.push([albumId, libraryIds as string[] | undefined]);
  }
  return { tracks: tracks.map(searchDocument), albumLibraries };
}

/** What writing a document did, and what of it is left for the page (its libraries). */
export interface WrittenDocument {
  written: Pick<ImportSummary, 'added' | 'skipped' | 'entriesLeftBehind'>;
  searchable: SearchableWrite;
  libraries: NewLibrary[];
  folderAlbumsLeftBehind: number;
  likesLeftBehind: number;
  /** The albums the document says it holds, for the import's telemetry. */
  count: unknown;
}

/** Reads the document from its bytes; an answer that is no JSON text is refused. */
export function parsePeerDocument(bytes: Uint8Array): unknown {
  try {
    return JSON.parse(new TextDecoder().decode(bytes));
  } catch (failure) {
    if (failure instanceof SyntaxError) refuse('its answer is not a library document');
    throw failure;
  }
}

/** Checks the document (bytes as they came, or read already) and writes its tables. */
export async function writePeerDocument(
  source: Uint8Array | unknown,
  database: KorvelDatabase = db
): Promise<WrittenDocument> {
  const document = source instanceof Uint8Array ? parsePeerDocument(source) : source;
  const plan = planPeerImport(document);
  const { searchable, ...written } = await writePeerTables(plan, database);
  return {
    written,
    searchable,
    libraries: plan.libraries,
    folderAlbumsLeftBehind: plan.folderAlbumsLeftBehind,
    likesLeftBehind: plan.likesLeftBehind,
    count: isRow(document) && document.total_albums ? document.total_albums : 'Unknown'
  };
}
