// Library services that the frame calls and that the library modules do not offer yet. Each one
// keeps the name and the contract the library subsystem gives it; when the library modules
// provide it, the frame imports it from there and the entry here goes.
import MiniSearch, { type SearchOptions, type SearchResult } from 'minisearch';
import { connectivity } from '$shell/connectivity.svelte';
import { assertNonEmptyString } from '$shell/values';
import { db } from '$library/database';
import { enabledLibraryIds, getLibrary } from '$library/registry.svelte';
import { logTimedOperation } from '$library/operationLog';
import type { TrackRecord } from '$library/records';

/** Reads the flags that the availability checks keep; probes nothing. */
export function isLibraryReachable(libraryId: string): boolean {
  assertNonEmptyString(libraryId, 'libraryId');
  const library = getLibrary(libraryId);
  if (library.type === 'filesystem') return library.pathAvailable === true;
  if (connectivity.isGlobalOffline) return false;
  return library.lanAvailable === true || library.tailscaleAvailable === true;
}

// ---- full-text search over the tracks of the enabled libraries ----

interface IndexedTrack {
  trackId: string;
  href?: string;
  title?: string;
  album?: string;
  artist?: string;
  track?: unknown;
  albumId?: string;
  artistId?: string;
  offline?: boolean;
}

const SEARCH_OPTIONS: SearchOptions = { prefix: true, fuzzy: 0.2, combineWith: 'OR' };
const SLOW_SEARCH_MS = 200;

function newIndex(): MiniSearch<IndexedTrack> {
  return new MiniSearch<IndexedTrack>({
    idField: 'trackId',
    fields: ['title', 'album', 'artist'],
    storeFields: ['href', 'title', 'album', 'artist', 'track', 'trackId', 'albumId', 'artistId', 'offline'],
    searchOptions: SEARCH_OPTIONS
  });
}

let index = newIndex();

export const searchIndex = {
  /** Matches, best score first, with their stored fields; every search goes to the `logs` table. */
  search(query: string, options: SearchOptions = {}): SearchResult[] {
    const started = performance.now();
    const results = index.search(query, options);
    const duration = performance.now() - started;
    if (duration > SLOW_SEARCH_MS) console.warn('SEARCH | SLOW →', { query, duration });
    void logTimedOperation({ operation: 'search', params: [query, options], duration }).catch(() => {});
    return results;
  }
};

function indexedTrack(track: TrackRecord): IndexedTrack {
  const t = track as TrackRecord & Record<string, unknown>;
  return {
    trackId: track.trackId,
    href: t.href as string | undefined,
    title: t.title as string | undefined,
    album: t.album as string | undefined,
    artist: t.artist as string | undefined,
    track: t.track,
    albumId: t.albumId as string | undefined,
    artistId: t.artistId as string | undefined,
    offline: t.offline as boolean | undefined
  };
}

/** Empties the index, then indexes the tracks of every album held by an enabled library. */
export async function rebuildSearchIndex(): Promise<{ tracks: number }> {
  const enabled = new Set(enabledLibraryIds());
  const albumIds = await db.albums
    .filter((album) => Array.isArray(album.libraryIds) && album.libraryIds.some((id) => enabled.has(id)))
    .primaryKeys();
  const tracks = albumIds.length === 0 ? [] : await db.tracks.where('albumId').anyOf(albumIds).toArray();
  console.debug('FuzzySearch loading tracks...', tracks.length);
  const next = newIndex();
  next.addAll(tracks.map(indexedTrack));
  index = next;
  return { tracks: next.documentCount };
}
