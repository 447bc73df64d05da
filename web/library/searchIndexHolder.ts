// The full-text index of the searchable tracks and the answers to the page's requests. The index
// worker holds one, so the index lives beside the page's thread and searching never holds up
// typing or drawing; where no worker can run, the page uses the same index settings itself.

import MiniSearch, { type Options, type Query, type SearchOptions, type SearchResult } from 'minisearch';
import { KorvelDatabase } from './database';
import type { TrackRecord } from './records';
import { errorMessage } from '$shell/errors';
import { STORED_FIELDS, StoredTrackFields } from './searchStoredFields';
import { albumsOfHits } from './searchHitList';

export const DEFAULT_SEARCH_OPTIONS: SearchOptions = { prefix: true, fuzzy: 0.2, combineWith: 'OR' };

export const SEARCH_INDEX_OPTIONS: Options<TrackRecord> = {
  idField: 'trackId',
  fields: ['title', 'album', 'artist'],
  storeFields: [...STORED_FIELDS],
  searchOptions: DEFAULT_SEARCH_OPTIONS
};

export function emptyTrackIndex(): MiniSearch<TrackRecord> {
  return new MiniSearch<TrackRecord>(SEARCH_INDEX_OPTIONS);
}

/** The fields of a track that the index reads or gives back: a document holds only these. */
const DOCUMENT_FIELDS = [
  ...new Set([SEARCH_INDEX_OPTIONS.idField!, ...SEARCH_INDEX_OPTIONS.fields, ...SEARCH_INDEX_OPTIONS.storeFields!])
] as (keyof TrackRecord)[];

/** Tracks are read this many at a time, so no more than one batch of whole records is held. */
const READ_BATCH = 2000;

function searchDocument(track: TrackRecord): TrackRecord {
  const document: Record<string, unknown> = {};
  for (const field of DOCUMENT_FIELDS) if (track[field] !== undefined) document[field] = track[field];
  return document as unknown as TrackRecord;
}

/**
 * The tracks of every album held by at least one of the libraries, in descending `trackId` order,
 * as the index's documents: each with only the fields the index reads and gives back, which makes
 * the same index as the whole record. One read transaction: the album keys of each library from
 * the multi-entry `libraryIds` index, then the tracks forward in batches of keyed reads (a
 * backward read steps a cursor through the tracks, one round trip each), turned round at the end.
 * The whole records of a batch are dropped before the next is read, so building the index never
 * holds all of them.
 */
export function readSearchableTracks(database: KorvelDatabase, libraryIds: readonly string[]): Promise<TrackRecord[]> {
  return database.transaction('r', database.albums, database.tracks, async () => {
    const albumKeys = await Promise.all(
      [...new Set(libraryIds)].map((id) => database.albums.where('libraryIds').equals(id).primaryKeys())
    );
    const albumIds = new Set<string>(albumKeys.flat());
    const documents: TrackRecord[] = [];
    for (let after: string | undefined; ;) {
      const from = after === undefined ? database.tracks.orderBy(':id') : database.tracks.where(':id').above(after);
      const batch = await from.limit(READ_BATCH).toArray();
      for (const track of batch)
        if (track.albumId !== undefined && albumIds.has(track.albumId)) documents.push(searchDocument(track));
      if (batch.length < READ_BATCH) break;
      after = batch[batch.length - 1].trackId;
    }
    return documents.reverse();
  });
}

export type SearchIndexRequest =
  | { kind: 'rebuild'; id: number; databaseName: string; libraryIds: string[] }
  | { kind: 'search'; id: number; query: Query; options?: SearchOptions }
  /** A search answered with the album of every hit and the whole hits of the first `first` only. */
  | { kind: 'list'; id: number; query: Query; options?: SearchOptions; first: number }
  /** More whole hits of the search that answered `list`, while the index is still the one it searched. */
  | {
      kind: 'hitsAt';
      id: number;
      list: number;
      generation: number;
      query: Query;
      options?: SearchOptions;
      positions: number[];
    };

export type SearchIndexAnswer =
  | { kind: 'rebuilt'; id: number; tracks: number }
  | { kind: 'searched'; id: number; hits: SearchResult[]; duration: number }
  | {
      kind: 'listed';
      id: number;
      /** Changes whenever the index does: later positions are asked for under it. */
      generation: number;
      total: number;
      albumIds: readonly string[];
      albumOfHit: Int32Array;
      first: SearchResult[];
      duration: number;
    }
  | { kind: 'found'; id: number; hits: SearchResult[] }
  /** The index has changed since the list was made, so its positions no longer name the same hits. */
  | { kind: 'expired'; id: number }
  | { kind: 'failed'; id: number; message: string };

/** The leading hits of a search's answer, sent ahead of the `searched` message that ends it. */
export type SearchIndexMessage = SearchIndexAnswer | { kind: 'hits'; id: number; hits: SearchResult[] };

/** Hits per message: the page takes in one message per task, drawing between them. */
export const HITS_PER_MESSAGE = 250;

/** What a message can hand over instead of copying: the album of each hit of a list. */
export function transferablesOf(message: SearchIndexMessage): Transferable[] {
  return message.kind === 'listed' ? [message.albumOfHit.buffer] : [];
}

/**
 * An answer as the messages that carry it: the hits of a search in slices, the last slice in the
 * `searched` message. Taking in the hits of a common word (ten thousand and more) in one message
 * would hold up the page for tens of milliseconds.
 */
export function answerMessages(answer: SearchIndexAnswer): SearchIndexMessage[] {
  if (answer.kind !== 'searched' || answer.hits.length <= HITS_PER_MESSAGE) return [answer];
  const messages: SearchIndexMessage[] = [];
  const { hits } = answer;
  let start = 0;
  for (; start + HITS_PER_MESSAGE < hits.length; start += HITS_PER_MESSAGE)
    messages.push({ kind: 'hits', id: answer.id, hits: hits.slice(start, start + HITS_PER_MESSAGE) });
  messages.push({ ...answer, hits: hits.slice(start) });
  return messages;
}

/** The index as the worker holds it: the stored fields apart, in columns, given to the hits sent. */
class HeldIndex {
  readonly index = new MiniSearch<TrackRecord>({ ...SEARCH_INDEX_OPTIONS, storeFields: [] });
  readonly fields = new StoredTrackFields();

  static of(tracks: readonly TrackRecord[]): HeldIndex {
    const held = new HeldIndex();
    for (const track of tracks) {
      if (held.index.has(track.trackId)) held.index.replace(track);
      else held.index.add(track);
      held.fields.set(track);
    }
    held.fields.sealed();
    return held;
  }
}

/**
 * One index and the answers to rebuilds and searches, in the order they arrive. A rebuild empties
 * the index at once, so a search made meanwhile finds nothing, and of overlapping rebuilds the one
 * that arrived last fills it. The database is opened for each rebuild and closed after it, so this
 * side never holds up an upgrade or a deletion of the database. The hits of the last listed search
 * are kept, so the page's later asks for more of them do not search again.
 */
export class SearchIndexHolder {
  #held = new HeldIndex();
  #latestRebuild = -1;
  #generation = 0;
  #kept: { list: number; hits: SearchResult[] } | undefined;

  answer(request: SearchIndexRequest): SearchIndexAnswer | Promise<SearchIndexAnswer> {
    try {
      switch (request.kind) {
        case 'search':
          return this.#search(request);
        case 'list':
          return this.#list(request);
        case 'hitsAt':
          return this.#hitsAt(request);
        case 'rebuild':
          return this.#rebuild(request);
      }
    } catch (error) {
      return { kind: 'failed', id: request.id, message: errorMessage(error) };
    }
  }

  /** The hits best first, without their stored fields. */
  #hitsOf(query: Query, options: SearchOptions | undefined): SearchResult[] {
    return this.#held.index.search(query, options);
  }

  #search({ id, query, options }: Extract<SearchIndexRequest, { kind: 'search' }>): SearchIndexAnswer {
    const started = performance.now();
    const hits = this.#hitsOf(query, options).map((hit) => this.#held.fields.withFields(hit));
    return { kind: 'searched', id, hits, duration: performance.now() - started };
  }

  #list({ id, query, options, first }: Extract<SearchIndexRequest, { kind: 'list' }>): SearchIndexAnswer {
    const started = performance.now();
    const hits = this.#hitsOf(query, options);
    const { fields } = this.#held;
    const albums = albumsOfHits((position) => fields.field(hits[position].id, 'albumId'), hits.length);
    const head = hits.slice(0, Math.max(0, first)).map((hit) => fields.withFields({ ...hit }));
    const duration = performance.now() - started;
    this.#kept = { list: id, hits };
    return { kind: 'listed', id, generation: this.#generation, ...albums, first: head, duration };
  }

  #hitsAt(request: Extract<SearchIndexRequest, { kind: 'hitsAt' }>): SearchIndexAnswer {
    const { id, list, generation, query, options, positions } = request;
    if (generation !== this.#generation) return { kind: 'expired', id };
    // another search came between: the same query on the same index gives the same list again
    if (this.#kept?.list !== list) this.#kept = { list, hits: this.#hitsOf(query, options) };
    const { hits } = this.#kept;
    const found = positions.map((position) => {
      const hit = hits[position];
      if (!hit) throw new RangeError(`SEARCH INDEX | No hit at position ${position} of ${hits.length}`);
      return this.#held.fields.withFields({ ...hit });
    });
    return { kind: 'found', id, hits: found };
  }

  /** A new index (or an emptied one): kept hits and their positions no longer hold. */
  #replace(held: HeldIndex): void {
    this.#held = held;
    this.#generation += 1;
    this.#kept = undefined;
  }

  async #rebuild({
    id,
    databaseName,
    libraryIds
  }: Extract<SearchIndexRequest, { kind: 'rebuild' }>): Promise<SearchIndexAnswer> {
    this.#latestRebuild = id;
    this.#replace(new HeldIndex());
    const database = new KorvelDatabase(databaseName);
    try {
      const held = HeldIndex.of(await readSearchableTracks(database, libraryIds));
      if (id === this.#latestRebuild) this.#replace(held);
      return { kind: 'rebuilt', id, tracks: held.index.documentCount };
    } catch (error) {
      return { kind: 'failed', id, message: errorMessage(error) };
    } finally {
      database.close();
    }
  }
}
