// Writes a built album with its artists and tracks in one transaction, merged into the album
// already stored under the same identifier. Records the database refuses one by one are left out,
// returned and logged; the rest of the album is stored.

import Dexie from 'dexie';
import { errorMessage } from '$shell/errors';
import { db } from '../database';
import { logOperation } from '../operationLog';
import type { AlbumRecord, ArtistRecord, TrackRecord } from '../records';
import { withoutRepeats } from '../records';

export interface RecordFailure<T> {
  item: T;
  message: string;
}

export interface AlbumWriteResult {
  albumId: string;
  artistsIds: string[];
  tracksIds: string[];
  errors: { tracks: RecordFailure<TrackRecord>[]; artists: RecordFailure<ArtistRecord>[] };
  skipped: { artists: 0; tracks: 0 };
}

/** The built album, keeping the stored one's creation time, primary library and source, and lists. */
export function mergeAlbum(stored: AlbumRecord, built: AlbumRecord): AlbumRecord {
  return {
    ...built,
    createdAt: stored.createdAt ?? built.createdAt,
    libraryIds: withoutRepeats([...(stored.libraryIds ?? []), ...(built.libraryIds ?? [])]),
    libraryId: stored.libraryId,
    sourceIds: withoutRepeats([...(stored.sourceIds ?? []), ...(built.sourceIds ?? [])]),
    sourceId: stored.sourceId
  };
}
export { mergeAlbum as mergeAlbumRecords };

function refused<T>(records: T[], failure: unknown): RecordFailure<T>[] {
  if (!(failure instanceof Dexie.BulkError)) return [];
  return Object.entries(failure.failuresByPos).map(([position, error]) => ({
    item: records[Number(position)],
    message: errorMessage(error)
  }));
}

/**
 * Runs `work` in one read-write transaction over `tables`: the caller's own when it already
 * covers them, since a nested transaction would hold back the caller's other requests until it
 * ends (stores of several albums sharing a transaction then overlap), else a new one.
 */
export function inTransaction<T>(tables: Dexie.Table[], work: () => Promise<T>): Promise<T> {
  const outer = Dexie.currentTransaction;
  const covered = outer?.mode === 'readwrite' && tables.every((table) => outer.storeNames.includes(table.name));
  return covered ? work() : db.transaction('rw', tables, work);
}

/** The records of an album write, each table's refusals kept apart. */
type Writes = { albums: AlbumRecord[]; artists: ArtistRecord[]; tracks: TrackRecord[] };

/**
 * Puts the three tables' records at once: within one transaction the requests run in order
 * anyway, and awaiting each before the next would only add a round trip to the database each.
 * Records refused one by one are collected; any other failure is passed on once all have ended.
 */
async function putRecords(writes: Writes): Promise<Record<keyof Writes, RecordFailure<unknown>[]>> {
  // a table with nothing to put is not asked at all: an empty write is still told to every
  // follower of the table's writes
  const tables = (Object.keys(writes) as (keyof Writes)[]).filter((table) => writes[table].length > 0);
  const outcomes = await Promise.allSettled(
    tables.map((table) => (db[table] as Dexie.Table<unknown, string>).bulkPut(writes[table]))
  );
  const failures = { albums: [], artists: [], tracks: [] } as Record<keyof Writes, RecordFailure<unknown>[]>;
  let unexpected: unknown;
  outcomes.forEach((outcome, index) => {
    if (outcome.status === 'fulfilled') return;
    const table = tables[index];
    failures[table] = refused<unknown>(writes[table], outcome.reason);
    if (!(outcome.reason instanceof Dexie.BulkError)) unexpected ??= outcome.reason;
  });
  if (unexpected !== undefined) throw unexpected;
  return failures;
}

const isPlainObject = (value: object) => {
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
};

/**
 * Whether a put of `built` over `stored` would store nothing new: the same fields in the same
 * order, with the same values (plain objects and arrays compared field by field, anything else
 * of another kind taken as different).
 */
export function storesTheSame(stored: unknown, built: unknown): boolean {
  if (Object.is(stored, built)) return true;
  if (typeof stored !== 'object' || typeof built !== 'object' || stored === null || built === null) return false;
  if (Array.isArray(stored) !== Array.isArray(built)) return false;
  if (Array.isArray(stored)) {
    const list = built as unknown[];
    if (stored.length !== list.length) return false;
    for (let at = 0; at < stored.length; at++)
      if (at in stored !== at in list || !storesTheSame(stored[at], list[at])) return false;
    return true;
  }
  if (!isPlainObject(stored) || !isPlainObject(built)) return false;
  const fields = Object.keys(stored);
  const builtFields = Object.keys(built);
  if (fields.length !== builtFields.length) return false;
  return fields.every(
    (field, at) =>
      field === builtFields[at] &&
      storesTheSame((stored as Record<string, unknown>)[field], (built as Record<string, unknown>)[field])
  );
}

/**
 * `stored` is the album as the caller read it within its own transaction (null when there is
 * none), which saves reading it again; without it the stored album is read here. `unchanged`:
 * tracks the caller found stored exactly as built, in its own transaction: not put again (a
 * deep pass gives again the track the fast pass stored, a re-read of unchanged files all of
 * them), though reported as written. `arrange` gives the record to put in place of the merged one
 * (the album's sources put in the order of the folders that give them).
 */
export async function writeAlbum({
  artists,
  album,
  tracks,
  stored: known,
  unchanged,
  arrange
}: {
  artists: ArtistRecord[];
  album: AlbumRecord;
  tracks: TrackRecord[];
  stored?: AlbumRecord | null;
  unchanged?: ReadonlySet<TrackRecord>;
  arrange?: (stored: AlbumRecord | null, merged: AlbumRecord) => AlbumRecord;
}): Promise<AlbumWriteResult> {
  const tables = [db.albums, db.artists, db.tracks, db.logs];
  const write = async (): Promise<AlbumWriteResult> => {
    const stored = known === undefined ? await db.albums.get(album.albumId) : known;
    const merged = stored ? mergeAlbum(stored, album) : album;
    const record = arrange ? arrange(stored ?? null, merged) : merged;
    const written = unchanged?.size ? tracks.filter((track) => !unchanged.has(track)) : tracks;
    const failures = await putRecords({ albums: [record], artists, tracks: written });
    await logOperation('WRITE_ALBUM_ALBUMS', failures.albums);
    await logOperation('WRITE_ALBUM_ARTISTS', failures.artists);
    await logOperation('WRITE_ALBUM_TRACKS', failures.tracks);
    return {
      albumId: album.albumId,
      artistsIds: artists.map((artist) => artist.artistId),
      tracksIds: tracks.map((track) => track.trackId),
      errors: {
        tracks: failures.tracks as RecordFailure<TrackRecord>[],
        artists: failures.artists as RecordFailure<ArtistRecord>[]
      },
      skipped: { artists: 0, tracks: 0 }
    };
  };
  return inTransaction(tables, write);
}
