// Building the full-text index of the searchable tracks from the database. The same code runs in
// the index worker, which opens the database itself and hands the page the finished index, and on
// the page where no worker can run; the index is the same either way.

import MiniSearch, { type Options, type SearchOptions } from 'minisearch';
import { KorvelDatabase } from './database';
import type { TrackRecord } from './records';
import { errorMessage } from '$shell/errors';

export const DEFAULT_SEARCH_OPTIONS: SearchOptions = { prefix: true, fuzzy: 0.2, combineWith: 'OR' };

export const SEARCH_INDEX_OPTIONS: Options<TrackRecord> = {
  idField: 'trackId',
  fields: ['title', 'album', 'artist'],
  storeFields: ['href', 'title', 'album', 'artist', 'track', 'trackId', 'albumId', 'artistId', 'offline'],
  searchOptions: DEFAULT_SEARCH_OPTIONS
};

export function emptyTrackIndex(): MiniSearch<TrackRecord> {
  return new MiniSearch<TrackRecord>(SEARCH_INDEX_OPTIONS);
}

/**
 * The tracks of every album held by at least one of the libraries, in descending `trackId` order.
 * A few requests in one read transaction: the album keys of each library from the multi-entry
 * `libraryIds` index, and every track in one forward read (a backward read would step a cursor
 * through the tracks, one round trip each), turned round in memory.
 */
export function readSearchableTracks(database: KorvelDatabase, libraryIds: readonly string[]): Promise<TrackRecord[]> {
  return database.transaction('r', database.albums, database.tracks, async () => {
    const [albumKeys, tracks] = await Promise.all([
      Promise.all([...new Set(libraryIds)].map((id) => database.albums.where('libraryIds').equals(id).primaryKeys())),
      database.tracks.toArray()
    ]);
    const albumIds = new Set<string>(albumKeys.flat());
    return tracks.reverse().filter((track) => track.albumId !== undefined && albumIds.has(track.albumId));
  });
}

export interface SearchIndexRequest {
  databaseName: string;
  libraryIds: string[];
}

export type SearchIndexAnswer =
  { ok: true; tracksRead: number; index: string; documentCount: number } | { ok: false; message: string };

/**
 * The index worker's answer to a request: the index of the libraries' tracks as the index's own
 * JSON text (one string crosses to the page at the cost of a copy), or the failure's text. The
 * worker's connection is closed when it is done, so it never holds up a later upgrade or deletion.
 */
export async function answerSearchIndexRequest(request: SearchIndexRequest): Promise<SearchIndexAnswer> {
  const database = new KorvelDatabase(request.databaseName);
  try {
    const tracks = await readSearchableTracks(database, request.libraryIds);
    const index = emptyTrackIndex();
    index.addAll(tracks);
    return { ok: true, tracksRead: tracks.length, index: JSON.stringify(index), documentCount: index.documentCount };
  } catch (error) {
    return { ok: false, message: errorMessage(error) };
  } finally {
    database.close();
  }
}
