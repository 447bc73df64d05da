// The full-text index of the searchable tracks and the answers to the page's requests. The index
// worker holds one, so the index lives beside the page's thread and searching never holds up
// typing or drawing; where no worker can run, the page uses the same index settings itself.

import MiniSearch, { type Options, type Query, type SearchOptions, type SearchResult } from 'minisearch';
import { KorvelDatabase, SCHEMA_VERSION } from '../database';
import type { TrackRecord } from '../records';
import {
  KEPT_INDEX_FORMAT,
  readKeptIndex,
  readKeptIndexOf,
  sameStamp,
  stampedLibraries,
  writeKeptIndex,
  type KeptIndex,
  type KeptIndexStamp
} from './searchKeptIndex';
import { errorMessage } from '$shell/errors';
import { STORED_FIELDS, StoredTrackFields } from './searchStoredFields';
import { NO_ALBUM } from './searchHitList';
import { internalsOf, RankedHits } from './searchRankedHits';
import { INDEXED_FIELDS, searchDocument, type WrittenSearchables } from './searchDocuments';
import { storedLibraryRevision, type SearchRevisionRecord } from './searchLibraryChanges';
import { compactIndex, packIndex, unpackIndex } from './searchPackedIndex';

/** Now, in ms since 1970, comparable between the page and its worker. */
export const epochNow = (): number => performance.timeOrigin + performance.now();
/** When this module was loaded: in the worker, when the worker's script had been read. */
const LOADED_AT = epochNow();

export const DEFAULT_SEARCH_OPTIONS: SearchOptions = { prefix: true, fuzzy: 0.2, combineWith: 'OR' };

export const SEARCH_INDEX_OPTIONS: Options<TrackRecord> = {
  idField: 'trackId',
  fields: [...INDEXED_FIELDS],
  storeFields: [...STORED_FIELDS],
  searchOptions: DEFAULT_SEARCH_OPTIONS
};

export function emptyTrackIndex(): MiniSearch<TrackRecord> {
  return new MiniSearch<TrackRecord>(SEARCH_INDEX_OPTIONS);
}

/** Tracks are read this many at a time, so no more than one batch of whole records is held. */
const READ_BATCH = 2000;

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

/** The tracks written since the index was made, as the index needs them: documents, or gone. */
export interface ReadChanges {
  /** The documents of the written tracks (and of the tracks of written albums) that are searchable. */
  documents: TrackRecord[];
  /** The written tracks that are no longer searchable: deleted, moved to another album, or their album's libraries disabled. */
  gone: string[];
  /** The library's revision mark as the reads found it. */
  mark?: SearchRevisionRecord;
}

/**
 * The written tracks and the tracks of the written albums, each either a document (its album is
 * held by one of the libraries) or gone; one read transaction, keyed reads only.
 */
export function readChangedTracks(
  database: KorvelDatabase,
  libraryIds: readonly string[],
  trackIds: readonly string[],
  albumIds: readonly string[]
): Promise<ReadChanges> {
  return database.transaction('r', database.albums, database.tracks, database.searchRevision, async () => {
    const mark = await storedLibraryRevision(database);
    const written = await database.tracks.bulkGet([...trackIds]);
    const ofAlbums = albumIds.length
      ? await database.tracks
          .where('albumId')
          .anyOf([...albumIds])
          .toArray()
      : [];
    const tracks = new Map<string, TrackRecord | undefined>();
    trackIds.forEach((trackId, i) => tracks.set(trackId, written[i]));
    for (const track of ofAlbums) tracks.set(track.trackId, track);
    const albumsNeeded = [
      ...new Set([...tracks.values()].map((track) => track?.albumId).filter((id) => id !== undefined))
    ];
    const albums = await database.albums.bulkGet(albumsNeeded);
    const libraries = new Map(albums.filter((album) => album).map((album) => [album!.albumId, album!.libraryIds]));
    return { ...sortedChanges(tracks, libraries, libraryIds, searchDocument), mark };
  });
}

/**
 * The changed tracks (a track named that is no longer stored: nothing) sorted into documents and
 * gone, by the libraries of their albums (an album not stored: none).
 */
function sortedChanges(
  tracks: Map<string, TrackRecord | undefined>,
  albumLibraries: Map<string, readonly string[] | undefined>,
  libraryIds: readonly string[],
  document: (track: TrackRecord) => TrackRecord
): Omit<ReadChanges, 'mark'> {
  const enabled = new Set(libraryIds);
  const documents: TrackRecord[] = [];
  const gone: string[] = [];
  for (const [trackId, track] of tracks) {
    const searchable = track?.albumId !== undefined && albumLibraries.get(track.albumId)?.some((id) => enabled.has(id));
    if (searchable) documents.push(document(track!));
    else gone.push(trackId);
  }
  return { documents, gone };
}

/** Whether every album listing one of the libraries is among the albums written. */
async function onlyIn(database: KorvelDatabase, libraryIds: readonly string[], albumIds: readonly string[]) {
  const albums = new Set(albumIds);
  const listing = await database.albums
    .where('libraryIds')
    .anyOf([...libraryIds])
    .primaryKeys();
  return listing.every((albumId) => albums.has(albumId));
}

/**
 * The changes of a write whose writer handed over what it wrote, sorted as `readChangedTracks`
 * sorts them after reading the same keys back; nothing when the keys asked for go beyond what was
 * handed over (a write the writer did not tell of), so the tracks must be read after all.
 */
export function writtenChanges(
  written: WrittenSearchables,
  libraryIds: readonly string[],
  trackIds: readonly string[],
  albumIds: readonly string[]
): Omit<ReadChanges, 'mark'> | undefined {
  const handed = new Map(written.tracks.map((track) => [track.trackId, track]));
  const albumLibraries = new Map(written.albumLibraries);
  if (!trackIds.every((id) => handed.has(id)) || !albumIds.every((id) => albumLibraries.has(id))) return undefined;
  const tracks = new Map<string, TrackRecord | undefined>(trackIds.map((id) => [id, handed.get(id)]));
  // the tracks of the albums written: all among those handed over, as the writer made sure
  const ofAlbums = new Set(albumIds);
  for (const track of written.tracks) if (ofAlbums.has(track.albumId!)) tracks.set(track.trackId, track);
  return sortedChanges(tracks, albumLibraries, libraryIds, (document) => document);
}

/** What an index is made from: the library database, its revision and the enabled libraries. */
interface IndexSource {
  databaseName: string;
  libraryIds: string[];
  /** The library's revision when the reads begin; an index kept under it is current while it holds. */
  revision?: string;
  /** The page that asks (its `SEARCH_REVISION_WRITER`): a mark of another tells of writes it did not note. */
  writer?: string;
}

/** Whether the library was written since the revision asked for by someone other than the page asking. */
function writtenElsewhere(mark: SearchRevisionRecord | undefined, source: IndexSource): boolean {
  return mark !== undefined && mark.revision !== source.revision && mark.writer !== source.writer;
}

export type SearchIndexRequest =
  /**
   * Reads the index kept for the database and takes it back ahead of the first build, which takes
   * it when it was made from what that build asks for (asked for as the page starts, before it
   * knows the library's revision).
   */
  | { kind: 'prepare'; id: number; databaseName: string }
  /**
   * Answered once every index made so far has been kept (or failed to be): a page that waits for
   * it before it reloads cuts no write of the kept index short. Such a write, cut short, can leave
   * the next page's read of the kept index waiting for good, and every build after it.
   */
  | { kind: 'settle'; id: number }
  /** Reads every searchable track and makes the index of them. */
  | ({ kind: 'rebuild'; id: number } & IndexSource)
  /** Takes the index kept from an earlier start when it was made from this revision, else rebuilds. */
  | ({ kind: 'restore'; id: number } & IndexSource)
  /** Brings the index held up to date with the tracks and albums written since; rebuilds when it holds other libraries. */
  | ({
      kind: 'update';
      id: number;
      trackIds: string[];
      albumIds: string[];
      /** The records of the write that made these changes, where its writer handed them over. */
      written?: WrittenSearchables;
    } & IndexSource)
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
  /** The kept index has been read ahead (`kept`: one was there and could be taken back). */
  | { kind: 'prepared'; id: number; kept: boolean }
  | { kind: 'settled'; id: number }
  /** `made`: read afresh, taken from the kept index, or brought up to date. */
  | {
      kind: 'rebuilt';
      id: number;
      tracks: number;
      made: 'built' | 'kept' | 'updated';
      /** When each step of the build ended, in ms since 1970 (the threads' clocks start apart). */
      steps?: [string, number][];
    }
  | { kind: 'searched'; id: number; hits: SearchResult[]; duration: number }
  | {
      kind: 'listed';
      id: number;
      /** Changes whenever the index does: later positions are asked for under it. */
      generation: number;
      total: number;
      /**
       * The album numbers `albumOfHit` names: sent with the first list after the numbering
       * changed and left out while it stays (the client keeps the last one sent).
       */
      albumIds?: readonly string[];
      albumOfHit: Int32Array;
      first: SearchResult[];
      duration: number;
      /** When the worker began the search, in ms since 1970 (the threads' clocks start apart). */
      began: number;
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

/** The index settings a kept index must have been made with. */
const KEPT_FORMAT_TEXT = JSON.stringify([KEPT_INDEX_FORMAT, SEARCH_INDEX_OPTIONS, STORED_FIELDS]);

const HELD_INDEX_OPTIONS: Options<TrackRecord> = { ...SEARCH_INDEX_OPTIONS, storeFields: [] };

/** Descending key order, as the library's reads give the documents. */
function newestFirst(a: TrackRecord, b: TrackRecord): number {
  return a.trackId < b.trackId ? 1 : a.trackId > b.trackId ? -1 : 0;
}

/** Whether two documents differ in what the index reads of them (its fields and identifier). */
function indexedDiffer(a: TrackRecord, b: TrackRecord): boolean {
  return [SEARCH_INDEX_OPTIONS.idField!, ...SEARCH_INDEX_OPTIONS.fields].some((field) => a[field] !== b[field]);
}

/** Whether the keys come in ascending order. */
function inOrder(keys: Iterable<string>): boolean {
  let before: string | undefined;
  for (const key of keys) {
    if (before !== undefined && before > key) return false;
    before = key;
  }
  return true;
}

/**
 * Puts the branches of every node of the index's term tree in key order. The order in which a
 * search visits the terms of a prefix or a fuzzy match decides the order in which their scores are
 * summed, and so the last digits of a score; the tree's own order follows the order in which terms
 * came, which a kept index read back does not repeat. In key order, an index built, updated or
 * read back visits its terms alike and gives the same scores to the last digit.
 */
export function inKeyOrder(index: MiniSearch<TrackRecord>): MiniSearch<TrackRecord> {
  const root = (index as unknown as { _index?: { _tree?: unknown } })._index?._tree;
  if (!(root instanceof Map)) throw new Error('SEARCH INDEX | The term tree is not where this program looks for it');
  const nodes: Map<string, unknown>[] = [root];
  for (let node = nodes.pop(); node; node = nodes.pop()) {
    // a node in key order already (an index read back from terms kept in key order has them so)
    // is left as it is
    if (!inOrder(node.keys())) {
      const branches = [...node].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
      node.clear();
      for (const [key, child] of branches) node.set(key, child);
    }
    for (const [key, child] of node)
      // the empty key holds a term's postings, not a branch
      if (key !== '' && child instanceof Map) nodes.push(child as Map<string, unknown>);
  }
  return index;
}

/** The row of the stored fields of each of an index's documents, document by document. */
interface DocumentRows {
  documents: Int32Array;
  rows: Int32Array;
}

/**
 * The index as the worker holds it: the stored fields apart, in columns, given to the hits sent.
 * It is always made from its documents in descending key order, however it came to hold them,
 * so one that was updated or kept answers exactly as one built afresh from the same tracks.
 * The index's own document numbers are mapped once to the stored fields' rows and to numbered
 * albums, so a search reads the album of each hit from a column instead of looking its track up.
 */
class HeldIndex {
  /** The row of the stored fields of each of the index's documents (-1: none). */
  #rowOf = new Int32Array(0);
  /** The album of each of the index's documents, as an index into `#albumIds` (or `NO_ALBUM`). */
  #albumOf = new Int32Array(0);
  #albumIds: string[] = [];

  constructor(
    readonly index = new MiniSearch<TrackRecord>(HELD_INDEX_OPTIONS),
    readonly fields = new StoredTrackFields(),
    /** The libraries whose tracks it holds, all of them; nothing while it holds none or some. */
    readonly libraryIds?: readonly string[],
    /** The row of each of the index's documents, where they are known already (an index read back). */
    documentRows?: DocumentRows
  ) {
    this.#mapDocuments(documentRows);
  }

  /**
   * Maps the index's document numbers to the rows and albums of the stored fields: the rows as
   * given, else each found by its track's key; the albums numbered in document order.
   */
  #mapDocuments(known?: DocumentRows): void {
    const documentIds = internalsOf(this.index)._documentIds;
    let size = 0;
    for (const document of known ? known.documents : documentIds.keys()) size = Math.max(size, document + 1);
    const rowOf = new Int32Array(size).fill(-1);
    if (known) known.documents.forEach((document, at) => (rowOf[document] = known.rows[at]));
    else for (const [document, trackId] of documentIds) rowOf[document] = this.fields.rowOf(trackId) ?? -1;
    const albumOf = new Int32Array(size).fill(NO_ALBUM);
    const albumIds: string[] = [];
    const numberOf = new Map<string, number>();
    for (let document = 0; document < size; document++) {
      const row = rowOf[document];
      if (row < 0) continue;
      const albumId = this.fields.fieldAt(row, 'albumId');
      if (typeof albumId !== 'string') continue;
      let album = numberOf.get(albumId);
      if (album === undefined) numberOf.set(albumId, (album = albumIds.push(albumId) - 1));
      albumOf[document] = album;
    }
    [this.#rowOf, this.#albumOf, this.#albumIds] = [rowOf, albumOf, albumIds];
  }

  /** The hits of a search, ranked as the index ranks them. */
  ranked(query: Query, options: SearchOptions | undefined): RankedHits {
    return RankedHits.of(this.index, query, options, (document, hit) =>
      this.fields.withFieldsAt(hit, this.#row(document))
    );
  }

  #row(document: number): number | undefined {
    const row = this.#rowOf[document];
    return row === undefined || row < 0 ? undefined : row;
  }

  /** The whole hit at a position, with its stored fields; nothing past the end. */
  hitAt(hits: RankedHits, position: number): SearchResult | undefined {
    const hit = hits.hitAt(this.index, position);
    return hit && this.fields.withFieldsAt(hit, this.#row(hits.documentAt(position)));
  }

  /**
   * The album of each hit, as a number into `albumIds`: the index's own numbering of its albums,
   * which stays while the index does, so a page that holds the table needs only the numbers.
   */
  albumsOf(hits: RankedHits): { total: number; albumOfHit: Int32Array } {
    const total = hits.total;
    const albumOfHit = new Int32Array(total);
    for (let position = 0; position < total; position++)
      albumOfHit[position] = this.#albumOf[hits.documentAt(position)] ?? NO_ALBUM;
    return { total, albumOfHit };
  }

  /** The index's albums by number; a new list whenever the numbering changes. */
  get albumIds(): readonly string[] {
    return this.#albumIds;
  }

  static of(tracks: readonly TrackRecord[], libraryIds?: readonly string[]): HeldIndex {
    const held = new HeldIndex(undefined, undefined, libraryIds);
    for (const track of tracks) {
      if (held.index.has(track.trackId)) held.index.replace(track);
      else held.index.add(track);
      held.fields.set(track);
    }
    held.fields.sealed();
    inKeyOrder(compactIndex(held.index));
    held.#mapDocuments();
    return held;
  }

  static fromKept(kept: KeptIndex): HeldIndex {
    const fields = StoredTrackFields.fromColumns(kept.columns);
    const { documentRows } = kept;
    // the index's identifiers as the stored fields hold them: each track's key once, not twice
    // (read back by their rows, they are the column's own already)
    const documentIds = documentRows
      ? kept.index.documentIds
      : kept.index.documentIds.map((id) => {
          const row = fields.rowOf(id);
          return row === undefined ? id : fields.fieldAt(row, 'trackId');
        });
    return new HeldIndex(
      inKeyOrder(unpackIndex<TrackRecord>({ ...kept.index, documentIds }, HELD_INDEX_OPTIONS)),
      fields,
      kept.libraryIds,
      documentRows && { documents: kept.index.documents, rows: documentRows }
    );
  }

  /**
   * This index with the changed tracks in it: only the stored fields change when no track came,
   * went or changed what the index reads; otherwise the index is made again from its documents.
   */
  withChanges({ documents, gone }: Omit<ReadChanges, 'mark'>, libraryIds = this.libraryIds): HeldIndex {
    const reindex =
      gone.some((trackId) => this.index.has(trackId)) ||
      documents.some((document) => {
        const before = this.fields.document(document.trackId);
        return !before || indexedDiffer(before, document);
      });
    if (!reindex && libraryIds === this.libraryIds) {
      for (const document of documents) this.fields.set(document);
      // an album changed with no indexed text: the album column follows
      this.#mapDocuments();
      return this;
    }
    const held = new Map(this.fields.documents().map((document) => [document.trackId, document]));
    for (const trackId of gone) held.delete(trackId);
    for (const document of documents) held.set(document.trackId, document);
    return HeldIndex.of([...held.values()].sort(newestFirst), libraryIds);
  }

  kept(stamp: KeptIndexStamp): KeptIndex {
    return {
      ...stamp,
      index: packIndex(this.index),
      columns: this.fields.columns(),
      tracks: this.index.documentCount
    };
  }
}

type BuildRequest = Extract<SearchIndexRequest, { kind: 'rebuild' | 'restore' | 'update' }>;

/** A kept index read and taken back ahead of the first build, with its stamp and the steps it took. */
interface PreparedIndex {
  databaseName: string;
  taken: Promise<{ stamp?: KeptIndexStamp; held?: HeldIndex; steps: [string, number][] }>;
}

/**
 * One index and the answers to builds and searches. Builds (rebuild, restore, update) run one at
 * a time in the order they arrive, each from the index the one before left; searches are answered
 * at once from the index held. A rebuild empties the index when it arrives, so a search made
 * meanwhile finds nothing; an update leaves the index as it is until the updated one takes its
 * place. Of overlapping builds the one that arrived last fills the index. The database is opened
 * for each build and closed after it, so this side never holds up an upgrade or a deletion of the
 * database. Each index made is kept for the next start after its answer has gone (`kept` settles
 * then). The hits of the last listed search are kept, so the page's later asks for more of them do
 * not search again.
 */
export class SearchIndexHolder {
  #held = new HeldIndex();
  /**
   * The index the last build made, whether or not it took the searched one's place: the next
   * update's changes are those written since that build's, so they apply to it. A build that
   * arrived later takes the searched place from an earlier one; the earlier one's changes must
   * not be lost with it. After a failed build nothing is known, and the next update reads all.
   */
  #lastMade = new HeldIndex();
  #latestBuild = -1;
  #builtOnce = false;
  #generation = 0;
  #kept: { list: number; hits: RankedHits } | undefined;
  /** The album numbering last sent with a list: its one reader, the page's client, holds it. */
  #albumsSent: readonly string[] | undefined;
  #builds: Promise<unknown> = Promise.resolve();
  #keeping: Promise<void> = Promise.resolve();
  /** The kept index read ahead, until the first build takes or drops it. */
  #prepared: PreparedIndex | undefined;

  /** A holder of an index of these documents, made without a database (for measuring searches alone). */
  static holding(tracks: readonly TrackRecord[], libraryIds: readonly string[] = []): SearchIndexHolder {
    const holder = new SearchIndexHolder();
    holder.#held = holder.#lastMade = HeldIndex.of([...tracks].sort(newestFirst), stampedLibraries(libraryIds));
    return holder;
  }

  /** Settles once every index made so far has been kept (or failed to be). */
  kept(): Promise<void> {
    return this.#keeping;
  }

  answer(request: SearchIndexRequest): SearchIndexAnswer | Promise<SearchIndexAnswer> {
    try {
      switch (request.kind) {
        case 'search':
          return this.#search(request);
        case 'list':
          return this.#list(request);
        case 'hitsAt':
          return this.#hitsAt(request);
        case 'prepare':
          return this.#prepare(request);
        case 'settle':
          return this.#keeping.then(() => ({ kind: 'settled', id: request.id }));
        case 'rebuild':
        case 'restore':
        case 'update':
          return this.#build(request);
      }
    } catch (error) {
      return { kind: 'failed', id: request.id, message: errorMessage(error) };
    }
  }

  #search({ id, query, options }: Extract<SearchIndexRequest, { kind: 'search' }>): SearchIndexAnswer {
    const started = performance.now();
    const held = this.#held;
    const ranked = held.ranked(query, options);
    const hits = Array.from({ length: ranked.total }, (_, position) => held.hitAt(ranked, position)!);
    return { kind: 'searched', id, hits, duration: performance.now() - started };
  }

  #list({ id, query, options, first }: Extract<SearchIndexRequest, { kind: 'list' }>): SearchIndexAnswer {
    const started = performance.now();
    const began = performance.timeOrigin + started;
    const held = this.#held;
    const hits = held.ranked(query, options);
    const albums = held.albumsOf(hits);
    const head = Array.from({ length: Math.min(Math.max(0, first), hits.total) }, (_, position) =>
      held.hitAt(hits, position)!
    );
    const duration = performance.now() - started;
    this.#kept = { list: id, hits };
    const albumIds = held.albumIds === this.#albumsSent ? undefined : (this.#albumsSent = held.albumIds);
    return {
      kind: 'listed',
      id,
      generation: this.#generation,
      ...albums,
      ...(albumIds && { albumIds }),
      first: head,
      duration,
      began
    };
  }

  #hitsAt(request: Extract<SearchIndexRequest, { kind: 'hitsAt' }>): SearchIndexAnswer {
    const { id, list, generation, query, options, positions } = request;
    if (generation !== this.#generation) return { kind: 'expired', id };
    // another search came between: the same query on the same index gives the same list again
    if (this.#kept?.list !== list) this.#kept = { list, hits: this.#held.ranked(query, options) };
    const { hits } = this.#kept;
    const found = positions.map((position) => {
      const hit = this.#held.hitAt(hits, position);
      if (!hit) throw new RangeError(`SEARCH INDEX | No hit at position ${position} of ${hits.total}`);
      return hit;
    });
    return { kind: 'found', id, hits: found };
  }

  /** A new index (or an emptied one): kept hits and their positions no longer hold. */
  #replace(held: HeldIndex): void {
    if (held === this.#held) return;
    this.#held = held;
    this.#generation += 1;
    this.#kept = undefined;
  }

  /**
   * Starts reading the kept index and taking it back, once, before any build: the first build
   * takes it when its stamp is the one that build asks for, as if it had read it then (only this
   * holder writes the kept index, and only after a build).
   */
  async #prepare({ id, databaseName }: Extract<SearchIndexRequest, { kind: 'prepare' }>): Promise<SearchIndexAnswer> {
    if (this.#builtOnce || this.#prepared) return { kind: 'prepared', id, kept: false };
    const steps: [string, number][] = [['loaded', LOADED_AT]];
    const step = (name: string) => steps.push([name, epochNow()]);
    step('prepare-started');
    const taken: PreparedIndex['taken'] = readKeptIndexOf(databaseName, undefined, step).then(
      (kept) => {
        step('kept-read');
        if (!kept) return { steps };
        const held = HeldIndex.fromKept(kept);
        step('kept-taken');
        const { index: _index, columns: _columns, tracks: _tracks, documentRows: _rows, ...stamp } = kept;
        return { stamp, held, steps };
      },
      (error: unknown) => {
        console.warn('SEARCH INDEX | Kept index not read |', errorMessage(error));
        return { steps };
      }
    );
    this.#prepared = { databaseName, taken };
    return { kind: 'prepared', id, kept: (await taken).held !== undefined };
  }

  /** The kept index read ahead for the database when it carries this stamp; what was read ahead is dropped. */
  async #takePrepared(stamp: KeptIndexStamp, steps: [string, number][]): Promise<HeldIndex | undefined> {
    const prepared = this.#prepared;
    this.#prepared = undefined;
    if (!prepared || prepared.databaseName !== stamp.databaseName) return undefined;
    const taken = await prepared.taken;
    steps.unshift(...taken.steps);
    return taken.stamp && sameStamp(taken.stamp, stamp) ? taken.held : undefined;
  }

  #build(request: BuildRequest): Promise<SearchIndexAnswer> {
    this.#latestBuild = request.id;
    if (request.kind === 'rebuild') this.#replace(new HeldIndex());
    const answered = this.#builds.then(() => this.#made(request));
    this.#builds = answered;
    return answered;
  }

  async #made(request: BuildRequest): Promise<SearchIndexAnswer> {
    const { id, databaseName } = request;
    const libraryIds = stampedLibraries(request.libraryIds);
    const stamp: KeptIndexStamp | undefined =
      request.revision === undefined
        ? undefined
        : { databaseName, revision: request.revision, libraryIds, schema: SCHEMA_VERSION, format: KEPT_FORMAT_TEXT };
    const steps: [string, number][] = this.#builtOnce || this.#prepared ? [] : [['loaded', LOADED_AT]];
    this.#builtOnce = true;
    const step = (name: string) => steps.push([name, epochNow()]);
    step('started');
    try {
      let made: 'built' | 'kept' | 'updated' = 'built';
      let held: HeldIndex | undefined;
      const prepared = this.#prepared;
      if (request.kind === 'restore' && stamp && prepared?.databaseName === databaseName) {
        held = await this.#takePrepared(stamp, steps);
        step('prepared-taken');
        if (held) made = 'kept';
      } else if (request.kind === 'restore' && stamp) {
        const kept = await readKeptIndex(stamp).catch((error: unknown) => {
          console.warn('SEARCH INDEX | Kept index not read |', errorMessage(error));
          return undefined;
        });
        step('kept-read');
        if (kept) [held, made] = [HeldIndex.fromKept(kept), 'kept'];
      }
      // what was read ahead is for the first restore only
      this.#prepared = undefined;
      // the index the changes apply to: the one the build before made, even where a later
      // build's arrival kept it from being searched
      const base = this.#lastMade;
      const current = base.libraryIds;
      const sameLibraries =
        current !== undefined && current.length === libraryIds.length && current.every((x, i) => x === libraryIds[i]);
      const added = current === undefined ? [] : libraryIds.filter((id) => !current.includes(id));
      // libraries only added (an import brings the peer's): the tracks this makes searchable are
      // those of the albums listing them, all written by the write handed over, or else read
      const grown = current !== undefined && !sameLibraries && current.length + added.length === libraryIds.length;
      if (!held && request.kind === 'update' && (sameLibraries || (grown && request.written))) {
        const { trackIds, albumIds, written } = request;
        // the records just written, where they were handed over, instead of reading them back
        let handed = written && writtenChanges(written, libraryIds, trackIds, albumIds);
        if (
          handed &&
          !sameLibraries &&
          !(await this.#read(databaseName, (database) => onlyIn(database, added, albumIds)))
        )
          handed = undefined;
        const changes = handed
          ? { ...handed, mark: await this.#read(databaseName, storedLibraryRevision) }
          : sameLibraries
            ? await this.#read(databaseName, (database) => readChangedTracks(database, libraryIds, trackIds, albumIds))
            : undefined;
        if (handed) step('written-taken');
        // written through another database object: what it wrote is not known, so every track is read
        if (changes && !writtenElsewhere(changes.mark, request))
          [held, made] = [base.withChanges(changes, sameLibraries ? base.libraryIds : libraryIds), 'updated'];
      }
      if (!held) {
        const tracks = await this.#read(databaseName, (database) => readSearchableTracks(database, libraryIds));
        step('tracks-read');
        held = HeldIndex.of(tracks, libraryIds);
      }
      step(made);
      this.#lastMade = held;
      if (id === this.#latestBuild) this.#replace(held);
      if (stamp && made !== 'kept' && held === this.#held) this.#keep(held, stamp);
      return { kind: 'rebuilt', id, tracks: held.index.documentCount, made, steps };
    } catch (error) {
      this.#lastMade = new HeldIndex();
      return { kind: 'failed', id, message: errorMessage(error) };
    }
  }

  async #read<T>(databaseName: string, read: (database: KorvelDatabase) => Promise<T>): Promise<T> {
    const database = new KorvelDatabase(databaseName);
    try {
      return await read(database);
    } finally {
      database.close();
    }
  }

  /** Keeps the index for the next start once the answer has gone, unless another index took its place first. */
  #keep(held: HeldIndex, stamp: KeptIndexStamp): void {
    this.#keeping = this.#keeping.then(async () => {
      await new Promise((next) => setTimeout(next, 0));
      if (held !== this.#held) return;
      try {
        await writeKeptIndex(held.kept(stamp));
      } catch (error) {
        console.warn('SEARCH INDEX | Index not kept |', errorMessage(error));
      }
    });
  }
}
