// Building the full-text index of the searchable tracks from the database. The same code runs in
// the index worker, which opens the database itself and hands the page the finished index, and on
// the page where no worker can run; the index is the same either way.

import MiniSearch, { type AsPlainObject, type Options, type SearchOptions } from 'minisearch';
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
 * `libraryIds` index, and every track in one forward read (a backward read steps a cursor through
 * the tracks, one round trip each), turned round in memory. Meant for the worker: on the page,
 * taking in the one large answer holds up drawing.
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

/**
 * The index as JSON texts in parts: the index's own serialised form without its stored fields and
 * terms, then those in slices. Strings cross to the page at the cost of a copy, and the page can
 * parse one slice at a time, drawing in between, where one text of the whole would hold it up.
 */
export interface SerializedIndex {
  head: string;
  storedFields: string[];
  terms: string[];
}

export type SearchIndexAnswer =
  { ok: true; tracksRead: number; documentCount: number; index: SerializedIndex } | { ok: false; message: string };

const SLICE = 2000;

function slices<T>(items: T[]): T[][] {
  return Array.from({ length: Math.ceil(items.length / SLICE) }, (_, i) => items.slice(i * SLICE, (i + 1) * SLICE));
}

/**
 * The index's terms in the order the documents first brought them in, as the index itself splits
 * and reads them (its default text handling, which the index's options keep).
 */
function termsInFirstOrder(documents: readonly TrackRecord[]): Map<string, number> {
  const extractField = MiniSearch.getDefault('extractField');
  const stringifyField = MiniSearch.getDefault('stringifyField');
  const tokenize = MiniSearch.getDefault('tokenize');
  const processTerm = MiniSearch.getDefault('processTerm');
  const order = new Map<string, number>();
  for (const document of documents)
    for (const field of SEARCH_INDEX_OPTIONS.fields) {
      const value = extractField(document, field);
      if (value == null) continue;
      for (const token of tokenize(stringifyField(value, field), field)) {
        const processed = processTerm(token, field);
        for (const term of Array.isArray(processed) ? processed : processed ? [processed] : [])
          if (!order.has(term)) order.set(term, order.size);
      }
    }
  return order;
}

/**
 * `index`, made of `documents` in their order, in parts. The terms go in the order the documents
 * brought them in: the index's term tree is then put together as it was built, so hits of equal
 * score come in the same order as from the index itself (in the tree's order they would not).
 */
export function serializeIndex(index: MiniSearch<TrackRecord>, documents: readonly TrackRecord[]): SerializedIndex {
  const { storedFields, index: terms, ...head } = index.toJSON();
  const order = termsInFirstOrder(documents);
  const rank = (term: string) => order.get(term) ?? order.size;
  terms.sort(([a], [b]) => rank(a) - rank(b));
  return {
    head: JSON.stringify(head),
    storedFields: slices(Object.entries(storedFields)).map((slice) => JSON.stringify(Object.fromEntries(slice))),
    terms: slices(terms).map((slice) => JSON.stringify(slice))
  };
}

/** The index from its parts, with `pause` between the slices and between the steps of the load. */
export async function deserializeIndex(
  { head, storedFields, terms }: SerializedIndex,
  pause: () => Promise<void>
): Promise<MiniSearch<TrackRecord>> {
  const plain: AsPlainObject = { ...JSON.parse(head), storedFields: {}, index: [] };
  for (const slice of storedFields) {
    Object.assign(plain.storedFields, JSON.parse(slice));
    await pause();
  }
  for (const slice of terms) {
    for (const entry of JSON.parse(slice) as AsPlainObject['index']) plain.index.push(entry);
    await pause();
  }
  return MiniSearch.loadJSAsync<TrackRecord>(plain, SEARCH_INDEX_OPTIONS);
}

/**
 * The index worker's answer to a request: the index of the libraries' tracks in parts, or the
 * failure's text. The worker's connection is closed when it is done, so it never holds up a later
 * upgrade or deletion.
 */
export async function answerSearchIndexRequest(request: SearchIndexRequest): Promise<SearchIndexAnswer> {
  const database = new KorvelDatabase(request.databaseName);
  try {
    const tracks = await readSearchableTracks(database, request.libraryIds);
    const index = emptyTrackIndex();
    index.addAll(tracks);
    return {
      ok: true,
      tracksRead: tracks.length,
      documentCount: index.documentCount,
      index: serializeIndex(index, tracks)
    };
  } catch (error) {
    return { ok: false, message: errorMessage(error) };
  } finally {
    database.close();
  }
}
