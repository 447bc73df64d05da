// The full-text index of the tracks of the enabled libraries. A worker holds it and answers the
// searches, so neither making it nor searching it holds up typing or drawing. The worker keeps
// each index it makes for the next start, stamped with the library's revision: a start whose
// library did not change reads no track. The main layout has it made once per page load, and
// every later change to the set of searchable tracks (an ingestion, a library enabled, disabled
// or deleted, an import) brings it up to date by the tracks and albums written since. Where no
// worker can run, the page holds the index, built from every track each time, and searches it
// itself. Every search is timed into the `logs` table.

import type MiniSearch from 'minisearch';
import type { Query, SearchOptions, SearchResult } from 'minisearch';
import { db } from '../database';
import { enabledLibraryIds } from '../registry.svelte';
import { logTimedOperation } from '../operationLog';
import type { TrackRecord } from '../records';
import { emptyTrackIndex, inKeyOrder, readSearchableTracks, type SearchIndexAnswer } from './searchIndexHolder';
import { hitListOf, SearchHitList } from './searchHitList';
import { SearchIndexClient, WorkerFailedError, type IndexWorker } from './searchIndexClient';
import SearchIndexWorker from './searchIndexWorker?worker&inline';
import { noteAlbumsTaken, refreshAlbumLibraries } from './searchAlbumLibraries';
import {
  knowLibraryRevision,
  libraryRevision,
  returnSearchableChanges,
  SEARCH_REVISION_WRITER,
  takeSearchableChanges
} from './searchLibraryChanges';

import { searchState } from './searchState.svelte';

export { searchState } from './searchState.svelte';
export { DEFAULT_SEARCH_OPTIONS, SEARCH_INDEX_OPTIONS } from './searchIndexHolder';

export type { SearchResult } from 'minisearch';
export type { SearchHitList } from './searchHitList';
export { followAlbumLibraries } from './searchAlbumLibraries';

export const SEARCH_OPERATION = 'SEARCH_INDEX';
export const SLOW_SEARCH_MS = 200;
const CHUNK_SIZE = 10;

/** The query text for the log: the text itself, a structured query's `query`, or "unknown". */
function loggedQuery(query: Query): unknown {
  if (typeof query === 'string') return query;
  const field = (query as { query?: unknown } | null)?.query;
  return field ?? 'unknown';
}

/** Writes the timing row (not awaited), the telemetry line and, above 200 ms, the slow warning. */
export function logSearchTiming(query: Query, options: SearchOptions | undefined, duration: number): void {
  const params = { query: loggedQuery(query), options: options ?? {} };
  logTimedOperation({ operation: SEARCH_OPERATION, params, duration }).catch((error: unknown) =>
    console.error('Failed to write logs to DB', error)
  );
  console.info('TELEMETRY |', duration, params);
  if (duration > SLOW_SEARCH_MS) console.warn('SLOW →', SEARCH_OPERATION, `${duration.toFixed(1)}ms`, params);
}

// A zero-delay pause that lets input and rendering run. A message task, not a timer: nested
// zero-delay timers are held back to 4 ms each, which would add 4 ms for every 10 tracks.
function yieldToEventLoop(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Adds the tracks in chunks of 10 through `add`, letting the interface run between chunks. */
async function addInChunks(add: (track: TrackRecord) => void, tracks: readonly TrackRecord[]): Promise<void> {
  for (let start = 0; start < tracks.length; start += CHUNK_SIZE) {
    if (start > 0) await yieldToEventLoop();
    for (const track of tracks.slice(start, start + CHUNK_SIZE)) add(track);
  }
}

/** The index as the page holds it where no worker can: the same settings, searched synchronously. */
class TrackSearchIndex {
  #index = emptyTrackIndex();

  /** Hits best first, each with its stored fields; synchronous. Every call is timed and logged. */
  search(query: Query, options?: SearchOptions): SearchResult[] {
    const started = performance.now();
    const hits = this.#index.search(query, options);
    logSearchTiming(query, options, performance.now() - started);
    return hits;
  }

  /** Removes every track. A fresh index, so no clean-up of the old one can touch the new. */
  removeAll(): void {
    this.#index = emptyTrackIndex();
  }

  /** Takes a finished index in place of the one held. */
  replaceWith(index: MiniSearch<TrackRecord>): void {
    this.#index = index;
  }

  /** Adds a track; one already held under the same `trackId` is replaced. */
  add(track: TrackRecord): void {
    if (this.#index.has(track.trackId)) this.#index.replace(track);
    else this.#index.add(track);
  }

  /** Adds the tracks in chunks of 10, letting the interface run between chunks. */
  addAllAsync(tracks: readonly TrackRecord[]): Promise<void> {
    return addInChunks((track) => this.add(track), tracks);
  }

  has(trackId: string): boolean {
    return this.#index.has(trackId);
  }

  get documentCount(): number {
    return this.#index.documentCount;
  }
}

/** The page's own index: empty while the worker holds the index. */
export const searchIndex = new TrackSearchIndex();

let makeWorker: (() => IndexWorker) | undefined =
  typeof Worker === 'undefined' ? undefined : () => new SearchIndexWorker() as unknown as IndexWorker;
let client: SearchIndexClient | undefined;
/** Whether the worker holds the index, since the last rebuild started. */
let heldByWorker = false;
/** Whether the worker has made an index in this page load, so later builds update it. */
let workerIndexMade = false;

/**
 * Where the index worker comes from: the bundled worker in the window; in tests, where no worker
 * thread runs, one answering on the same thread; nothing for the page to hold the index itself.
 */
export function useSearchIndexWorker(make: (() => IndexWorker) | undefined): void {
  makeWorker = make;
  client = undefined;
  heldByWorker = false;
  workerIndexMade = false;
  revisionAhead = undefined;
}

/** The worker's client, or nothing where none can run or the worker failed. */
function workerClient(): SearchIndexClient | undefined {
  if (client?.failure) return undefined;
  if (!client && makeWorker) {
    try {
      client = new SearchIndexClient(makeWorker());
    } catch (error) {
      console.warn('SEARCH INDEX | No worker |', error);
      makeWorker = undefined;
      return undefined;
    }
  }
  return client;
}

/**
 * Starts the index worker, so its script is read and run while the page starts; nothing where no
 * worker can run.
 */
export function startSearchIndexWorker(): void {
  workerClient();
}

/**
 * Has the worker read the index kept from the last start and take it back now, as the page
 * starts, so the first build (the main layout's) finds it ready when it was made from the library
 * as it stands. Nothing where no worker can run or once an index was made in this page load.
 */
export function prepareSearchIndex(): void {
  if (workerIndexMade) return;
  const worker = workerClient();
  if (!worker) return;
  performance.mark('korvel-search-prepare');
  // a failure shows, and is dealt with, when the first build asks the worker
  worker.request({ kind: 'prepare', databaseName: db.name }).catch(() => {});
}

/** The library's revision mark asked for ahead of the first build, until that build takes it. */
let revisionAhead: Promise<string> | undefined;

/**
 * Reads the library's revision mark, which the first build is stamped with, as soon as the
 * database is open, so that build asks the worker at once. Call once the database is open.
 */
export function readLibraryRevisionAhead(): void {
  if (libraryRevision(db.name) !== undefined || revisionAhead) return;
  revisionAhead = knowLibraryRevision(db);
  // a failure is the first build's to meet: it reads the mark again
  revisionAhead.catch(() => {});
}

/**
 * Settles once the worker has kept every index it made (or failed to): the page waits for it
 * before it reloads itself, since a write of the kept index cut short by a reload can leave the
 * next page's read of it, and so its every build, waiting for good.
 */
export async function searchIndexKept(): Promise<void> {
  const worker = heldByWorker ? workerClient() : undefined;
  if (!worker) return;
  await worker.request({ kind: 'settle' }).catch(() => undefined);
}

/** Rebuilds the worker made, all told: where it stays 0 after a rebuild, the page built it. */
export let searchIndexWorkerBuilds = 0;

// Counts the finished rebuilds, so a page showing hits searches again once the index is filled.
let revision = $state(0);

/** Changes each time a rebuild ends: read it where hits are shown, to search again then. */
export function searchIndexRevision(): number {
  return revision;
}

let rebuildsStarted = 0;

/** The worker's answer if it is of the kind asked for; its failure, or any other answer, thrown. */
function expected<K extends SearchIndexAnswer['kind']>(
  answer: SearchIndexAnswer,
  kind: K
): Extract<SearchIndexAnswer, { kind: K }> {
  if (answer.kind === 'failed') throw new Error(answer.message);
  if (answer.kind !== kind) throw new Error(`SEARCH INDEX | Unexpected answer ${answer.kind}`);
  return answer as Extract<SearchIndexAnswer, { kind: K }>;
}

/**
 * Has the worker bring its index up to date. Its first build of the page load takes the index
 * kept from the last start when the library has not changed since; later ones read only the
 * tracks and albums written since the one before, unless a write named no keys (a table cleared)
 * or the enabled libraries changed, when every track is read again.
 */
async function rebuildInWorker(worker: SearchIndexClient, libraryIds: string[]): Promise<{ tracks: number }> {
  const first = !workerIndexMade;
  heldByWorker = true;
  // read once per page load; later builds are asked for at once, so a rebuild empties the index
  // before any search made after it
  const ahead = revisionAhead;
  revisionAhead = undefined;
  if (libraryRevision(db.name) === undefined)
    await (ahead ?? knowLibraryRevision(db)).catch(() => knowLibraryRevision(db));
  const { revision, changes } = takeSearchableChanges(db.name);
  noteAlbumsTaken(changes);
  const source = { databaseName: db.name, libraryIds, revision, writer: SEARCH_REVISION_WRITER };
  const request = first
    ? ({ kind: 'restore', ...source } as const)
    : changes.everything
      ? ({ kind: 'rebuild', ...source } as const)
      : ({
          kind: 'update',
          ...source,
          trackIds: changes.trackIds,
          albumIds: changes.albumIds,
          written: changes.written
        } as const);
  // which way the index is asked to be made, for the window benchmarks' account of a build
  performance.mark(
    `korvel-search-asked-${request.kind}${request.kind === 'update' && request.written ? '-written' : ''}`
  );
  let answer: Extract<SearchIndexAnswer, { kind: 'rebuilt' }>;
  try {
    answer = expected(await worker.request(request), 'rebuilt');
  } catch (error) {
    // the next build must read them again; after a failed first build it reads everything
    returnSearchableChanges(db.name, first ? { ...changes, everything: true } : changes);
    throw error;
  }
  workerIndexMade = true;
  searchIndexWorkerBuilds += 1;
  performance.mark(`korvel-search-index-${answer.made}`);
  // the worker's own steps, on the page's clock, for the window benchmark's account of a start
  for (const [name, at] of answer.steps ?? [])
    performance.mark(`korvel-search-worker-${name}`, { startTime: at - performance.timeOrigin });
  console.debug('FuzzySearch loading tracks...', answer.tracks, answer.made);
  return { tracks: answer.tracks };
}

/** Builds on the page in chunks; of overlapping rebuilds the one started last fills the index. */
async function rebuildOnPage(rebuild: number, libraryIds: string[]): Promise<{ tracks: number }> {
  heldByWorker = false;
  workerIndexMade = false;
  // every track is read: what was written before needs no reading of its own
  await knowLibraryRevision(db);
  noteAlbumsTaken(takeSearchableChanges(db.name).changes);
  const tracks = await readSearchableTracks(db, libraryIds);
  console.debug('FuzzySearch loading tracks...', tracks.length);
  const index = emptyTrackIndex();
  await addInChunks((track) => index.add(track), tracks);
  // the terms in the order the worker's index holds them, so both give the same scores
  if (rebuild === rebuildsStarted) searchIndex.replaceWith(inKeyOrder(index));
  return { tracks: index.documentCount };
}

/** The worker's build where it can run, else (or once it has failed) the page's own. */
async function rebuildInWorkerOrOnPage(rebuild: number, libraryIds: string[]): Promise<{ tracks: number }> {
  const worker = workerClient();
  if (worker) {
    try {
      return await rebuildInWorker(worker, libraryIds);
    } catch (error) {
      if (!(error instanceof WorkerFailedError)) throw error;
      console.warn('SEARCH INDEX | Worker failed, building on the page |', error.message);
    }
  }
  return rebuildOnPage(rebuild, libraryIds);
}

/**
 * Brings the index to every track of an album held by at least one enabled library: in the
 * worker from the kept index, by the writes since the last build, or from every track (then
 * emptied first); on the page from every track, emptied first. Of overlapping rebuilds the one
 * started last fills the index, so one that finishes later with older libraries does not bring
 * back tracks of a library disabled in between.
 */
export async function rebuildSearchIndex(): Promise<{ tracks: number }> {
  const rebuild = ++rebuildsStarted;
  const libraryIds = enabledLibraryIds();
  searchIndex.removeAll();
  try {
    const built = await rebuildInWorkerOrOnPage(rebuild, libraryIds);
    // any build that ends makes the index searchable: a first one that failed leaves the search
    // box waiting only until the next one (an ingestion's, an import's) succeeds
    searchState.ready = true;
    return built;
  } finally {
    // an open search page learns the libraries of the albums taken in before it searches again
    await refreshAlbumLibraries();
    revision += 1;
  }
}

/** Asks the worker where it holds the index, else (or once it has failed) the page's own index. */
async function fromIndex<T>(inWorker: (worker: SearchIndexClient) => Promise<T>, onPage: () => T): Promise<T> {
  const worker = heldByWorker ? workerClient() : undefined;
  if (worker) {
    try {
      return await inWorker(worker);
    } catch (error) {
      if (!(error instanceof WorkerFailedError)) throw error;
      console.warn('SEARCH INDEX | Worker failed |', error.message);
    }
  }
  return onPage();
}

/**
 * The hits of a search, best first, from wherever the index is held; timed and logged like a
 * search on the page. The search itself runs to its end without waiting on anything.
 */
export function searchTracks(query: Query, options?: SearchOptions): Promise<SearchResult[]> {
  return fromIndex(
    async (worker) => {
      const answer = expected(await worker.request({ kind: 'search', query, options }), 'searched');
      logSearchTiming(query, options, answer.duration);
      return answer.hits;
    },
    () => searchIndex.search(query, options)
  );
}

/** Asked for more hits of a search made before the index changed; the search is to be made again. */
export class SearchListExpiredError extends Error {}

/**
 * A search as the page draws it: the number of hits and the album of each, best first, with the
 * whole hits of the first `first` at hand and the others asked for when needed. The same hits in
 * the same order as `searchTracks`; timed and logged the same way.
 */
export function searchHitList(query: Query, first: number, options?: SearchOptions): Promise<SearchHitList> {
  return fromIndex(
    async (worker) => {
      const answer = expected(await worker.request({ kind: 'list', query, options, first }), 'listed');
      // the hop's account for the window benchmark: the worker's search on the page's clock
      performance.mark('korvel-search-received');
      const began = Math.max(0, answer.began - performance.timeOrigin);
      performance.mark('korvel-search-list-began', { startTime: began });
      performance.mark('korvel-search-list-ended', { startTime: began + answer.duration });
      logSearchTiming(query, options, answer.duration);
      const { id: list, generation, total, albumIds, albumOfHit } = answer;
      // the client gives every list the album numbering it names
      if (!albumIds) throw new Error('SEARCH INDEX | A list came without its albums');
      return new SearchHitList({ total, albumIds, albumOfHit }, answer.first, async (positions) => {
        const more = await worker.request({ kind: 'hitsAt', list, generation, query, options, positions });
        if (more.kind === 'expired')
          throw new SearchListExpiredError('SEARCH INDEX | The index changed since the search');
        return expected(more, 'found').hits;
      });
    },
    () => hitListOf(searchIndex.search(query, options))
  );
}

/** A search asked for before the page that shows it was drawn, and what it was asked under. */
let ahead: { query: string; first: number; revision: number; list: Promise<SearchHitList> } | undefined;

/**
 * Asks for a search page's hits as its navigation begins, so the answer is on its way while the
 * page is made; the page takes it with `takeSearchAhead`. Nothing while the index is not ready.
 */
export function searchHitListAhead(query: string, first: number): void {
  if (!query || !searchState.ready) {
    ahead = undefined;
    return;
  }
  // asked already (as the text was handed over, before the navigation's load)
  if (ahead && ahead.query === query && ahead.first === first && ahead.revision === revision) return;
  performance.mark('korvel-search-asked');
  const list = searchHitList(query, first);
  // a failure is the taker's to report; one never taken is dropped with the next
  list.catch(() => {});
  ahead = { query, first, revision, list };
}

/**
 * The search asked ahead for this query, once, when no rebuild of the index has ended since it
 * was asked (it then holds exactly what the same search made now would); else nothing.
 */
export function takeSearchAhead(query: string, first: number): Promise<SearchHitList> | undefined {
  const taken = ahead;
  ahead = undefined;
  return taken && taken.query === query && taken.first === first && taken.revision === revision
    ? taken.list
    : undefined;
}
