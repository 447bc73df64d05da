// The in-memory full-text index of the tracks of the enabled libraries. It is never stored: it
// starts empty with the page, the main layout fills it once, and every later change to the set
// of searchable tracks (an ingestion, a library enabled, disabled or deleted, an import) fills it
// afresh. A worker builds it off the page's thread (the page builds it where no worker can);
// searches run on the page, synchronously. Every search is timed into the `logs` table.

import MiniSearch, { type Query, type SearchOptions, type SearchResult } from 'minisearch';
import { db } from './database';
import { enabledLibraryIds } from './registry.svelte';
import { logTimedOperation } from './operationLog';
import type { TrackRecord } from './records';
import {
  deserializeIndex,
  emptyTrackIndex,
  readSearchableTracks,
  type SearchIndexAnswer,
  type SearchIndexRequest
} from './searchIndexBuild';
import SearchIndexWorker from './searchIndexWorker?worker&inline';

export { searchState } from './searchState.svelte';
export { DEFAULT_SEARCH_OPTIONS, SEARCH_INDEX_OPTIONS } from './searchIndexBuild';

export type { SearchResult } from 'minisearch';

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

export const searchIndex = new TrackSearchIndex();

let workersUnavailable = typeof Worker === 'undefined';

/** Indexes the worker built, all told: where it stays 0 after a rebuild, the page built it. */
export let searchIndexWorkerBuilds = 0;

/**
 * The worker's answer to `request`, or nothing where no worker could run. One worker per build,
 * ended when it answers, so the memory of its copy of the tracks goes with it.
 */
function buildInWorker(request: SearchIndexRequest): Promise<SearchIndexAnswer | undefined> {
  if (workersUnavailable) return Promise.resolve(undefined);
  return new Promise((resolve) => {
    let worker: Worker;
    try {
      worker = new SearchIndexWorker();
    } catch (error) {
      console.warn('SEARCH INDEX | No worker |', error);
      workersUnavailable = true;
      resolve(undefined);
      return;
    }
    const finish = (answer: SearchIndexAnswer | undefined) => {
      worker.terminate();
      resolve(answer);
    };
    worker.onmessage = ({ data }: MessageEvent<SearchIndexAnswer>) => {
      if (data.ok) searchIndexWorkerBuilds += 1;
      finish(data);
    };
    worker.onerror = (event) => {
      console.warn('SEARCH INDEX | Worker failed |', event.message);
      workersUnavailable = true;
      finish(undefined);
    };
    worker.postMessage(request);
  });
}

/** The index of the libraries' tracks, built by a worker, else on the page in chunks. */
async function buildIndex(request: SearchIndexRequest): Promise<MiniSearch<TrackRecord>> {
  const answer = await buildInWorker(request);
  if (answer?.ok) {
    console.debug('FuzzySearch loading tracks...', answer.tracksRead);
    // taken over in steps, so the page keeps drawing meanwhile
    return deserializeIndex(answer.index, yieldToEventLoop);
  }
  if (answer) console.warn('SEARCH INDEX | Not built in the worker, building on the page |', answer.message);
  const tracks = await readSearchableTracks(db, request.libraryIds);
  console.debug('FuzzySearch loading tracks...', tracks.length);
  const index = emptyTrackIndex();
  await addInChunks((track) => index.add(track), tracks);
  return index;
}

let rebuildsStarted = 0;

/**
 * Empties the index, then indexes every track of an album held by at least one enabled library.
 * Of overlapping rebuilds the one started last fills the index, so one that finishes later with
 * older libraries does not bring back tracks of a library disabled in between.
 */
export async function rebuildSearchIndex(): Promise<{ tracks: number }> {
  const rebuild = ++rebuildsStarted;
  searchIndex.removeAll();
  const index = await buildIndex({ databaseName: db.name, libraryIds: enabledLibraryIds() });
  if (rebuild === rebuildsStarted) searchIndex.replaceWith(index);
  return { tracks: index.documentCount };
}
