// The in-memory full-text index of the tracks of the enabled libraries. It is never stored: it
// starts empty with the page, the main layout fills it once, and every later change to the set
// of searchable tracks (an ingestion, a library enabled, disabled or deleted, an import) fills it
// afresh. Every search is timed into the `logs` table.

import MiniSearch, { type Options, type Query, type SearchOptions, type SearchResult } from 'minisearch';
import { enabledLibraryIds } from './registry.svelte';
import { listAlbums, listTracks } from './queries';
import { logTimedOperation } from './operationLog';
import type { TrackRecord } from './records';

export { searchState } from './searchState.svelte';

export type { SearchResult } from 'minisearch';

export const SEARCH_OPERATION = 'SEARCH_INDEX';
export const SLOW_SEARCH_MS = 200;
const CHUNK_SIZE = 10;

export const DEFAULT_SEARCH_OPTIONS: SearchOptions = { prefix: true, fuzzy: 0.2, combineWith: 'OR' };

export const SEARCH_INDEX_OPTIONS: Options<TrackRecord> = {
  idField: 'trackId',
  fields: ['title', 'album', 'artist'],
  storeFields: ['href', 'title', 'album', 'artist', 'track', 'trackId', 'albumId', 'artistId', 'offline'],
  searchOptions: DEFAULT_SEARCH_OPTIONS
};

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

class TrackSearchIndex {
  #index = new MiniSearch<TrackRecord>(SEARCH_INDEX_OPTIONS);

  /** Hits best first, each with its stored fields; synchronous. Every call is timed and logged. */
  search(query: Query, options?: SearchOptions): SearchResult[] {
    const started = performance.now();
    const hits = this.#index.search(query, options);
    logSearchTiming(query, options, performance.now() - started);
    return hits;
  }

  /** Removes every track. A fresh index, so no clean-up of the old one can touch the new. */
  removeAll(): void {
    this.#index = new MiniSearch<TrackRecord>(SEARCH_INDEX_OPTIONS);
  }

  /** Adds a track; one already held under the same `trackId` is replaced. */
  add(track: TrackRecord): void {
    if (this.#index.has(track.trackId)) this.#index.replace(track);
    else this.#index.add(track);
  }

  /** Adds the tracks in chunks of 10, letting the interface run between chunks. */
  async addAllAsync(tracks: readonly TrackRecord[]): Promise<void> {
    for (let start = 0; start < tracks.length; start += CHUNK_SIZE) {
      if (start > 0) await yieldToEventLoop();
      for (const track of tracks.slice(start, start + CHUNK_SIZE)) this.add(track);
    }
  }

  has(trackId: string): boolean {
    return this.#index.has(trackId);
  }

  get documentCount(): number {
    return this.#index.documentCount;
  }
}

export const searchIndex = new TrackSearchIndex();

/** Empties the index, then indexes every track of an album held by at least one enabled library. */
export async function rebuildSearchIndex(): Promise<{ tracks: number }> {
  searchIndex.removeAll();
  const enabled = new Set(enabledLibraryIds());
  const albumIds = new Set(
    (await listAlbums())
      .filter((album) => album.libraryIds?.some((id) => enabled.has(id)))
      .map((album) => album.albumId)
  );
  const tracks = (await listTracks()).filter((track) => track.albumId !== undefined && albumIds.has(track.albumId));
  console.debug('FuzzySearch loading tracks...', tracks.length);
  await searchIndex.addAllAsync(tracks);
  return { tracks: searchIndex.documentCount };
}
