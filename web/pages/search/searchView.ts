// Which search results the search page may show: the matching itself is the search index's; the
// page only hides results whose library is not available, unless the user forced online.
import type { ConnectivityOverride } from '$shell/connectivity.svelte';
import { NO_ALBUM, type HitAlbums } from '$library/search/searchHitList';

export const SHOWN_RESULT_LIMIT = 20;

export interface SearchHit {
  trackId: string;
  albumId?: string;
  [field: string]: unknown;
}

export interface SearchViewInput {
  /** The hits' count and albums, best first; nothing while there is no search. */
  hits: HitAlbums | undefined;
  /** Album identifier to the album's primary library; undefined until it has been read. */
  albumLibraries: ReadonlyMap<string, string> | undefined;
  override: ConnectivityOverride;
  /** Whether a library is enabled and reachable; may throw for a library the registry lacks. */
  isAvailable: (libraryId: string) => boolean;
}

export interface SearchView {
  /** The positions among all hits of those shown, in order. */
  shown: number[];
  hiddenCount: number;
}

function availableOrNot(isAvailable: (libraryId: string) => boolean, libraryId: string): boolean {
  try {
    return isAvailable(libraryId);
  } catch {
    return false; // a library that is no longer registered has nothing to play from
  }
}

/** The library of each album of a numbering, as an index into `libraryIds`; found as albums are met. */
interface AlbumLibraryColumn {
  albumLibraries: ReadonlyMap<string, string>;
  libraryOf: Int32Array;
  libraryIds: string[];
}

const UNKNOWN = -2;
const WITHOUT_LIBRARY = -1;

// Per album numbering (the worker keeps one from search to search), for the album map it was
// read from: a search then looks up only the albums that no search before it met.
const albumLibraryColumns = new WeakMap<readonly string[], AlbumLibraryColumn>();

function albumLibraryColumn(
  albumIds: readonly string[],
  albumLibraries: ReadonlyMap<string, string>
): AlbumLibraryColumn {
  const kept = albumLibraryColumns.get(albumIds);
  if (kept?.albumLibraries === albumLibraries) return kept;
  const column = { albumLibraries, libraryOf: new Int32Array(albumIds.length).fill(UNKNOWN), libraryIds: [] };
  albumLibraryColumns.set(albumIds, column);
  return column;
}

/** The library of an album as a number into the column's `libraryIds`, or `WITHOUT_LIBRARY`. */
function libraryNumber(column: AlbumLibraryColumn, albumIds: readonly string[], album: number): number {
  let library = column.libraryOf[album];
  if (library !== UNKNOWN) return library;
  const libraryId = column.albumLibraries.get(albumIds[album]);
  if (libraryId === undefined) library = WITHOUT_LIBRARY;
  else {
    library = column.libraryIds.indexOf(libraryId);
    if (library < 0) library = column.libraryIds.push(libraryId) - 1;
  }
  return (column.libraryOf[album] = library);
}

/**
 * The first `SHOWN_RESULT_LIMIT` visible hits and how many were hidden, from the album of each
 * hit alone: each library is asked about once, however many of its albums and tracks were found
 * (a word can find thousands of albums in a few libraries, and asking logs a line each time).
 */
export function searchView({ hits, albumLibraries, override, isAvailable }: SearchViewInput): SearchView {
  if (!hits) return { shown: [], hiddenCount: 0 };
  if (override === 'online')
    return { shown: Array.from({ length: Math.min(hits.total, SHOWN_RESULT_LIMIT) }, (_, i) => i), hiddenCount: 0 };
  // until the map has been read every hit counts as hidden
  if (!albumLibraries) return { shown: [], hiddenCount: hits.total };
  const column = albumLibraryColumn(hits.albumIds, albumLibraries);
  // whether each library met is available, asked once per search: availability changes apart from the map
  const available: (boolean | undefined)[] = [];
  const shown: number[] = [];
  let visible = 0;
  for (let position = 0; position < hits.total; position++) {
    const album = hits.albumOfHit[position];
    if (album === NO_ALBUM) continue;
    const library = libraryNumber(column, hits.albumIds, album);
    if (library === WITHOUT_LIBRARY) continue;
    let libraryAvailable = available[library];
    if (libraryAvailable === undefined)
      libraryAvailable = available[library] = availableOrNot(isAvailable, column.libraryIds[library]);
    if (!libraryAvailable) continue;
    visible += 1;
    if (shown.length < SHOWN_RESULT_LIMIT) shown.push(position);
  }
  return { shown, hiddenCount: hits.total - visible };
}

/** The shown hits, numbered in the order shown. */
export function numbered<T extends object>(hits: readonly T[]): (T & { index: number })[] {
  return hits.map((hit, index) => ({ ...hit, index }));
}

export type EmptySearchMessage = 'offline_mode' | 'global_offline' | 'unreachable' | 'nothing_found';

/** The message shown when a non-empty query shows nothing. */
export function emptySearchMessage(
  hiddenCount: number,
  override: ConnectivityOverride,
  globalOffline: boolean
): EmptySearchMessage {
  if (hiddenCount === 0) return 'nothing_found';
  if (override === 'offline') return 'offline_mode';
  return globalOffline ? 'global_offline' : 'unreachable';
}

/** Whether the empty message offers to show remote content. */
export function offersRemoteContent(hiddenCount: number, override: ConnectivityOverride): boolean {
  return hiddenCount > 0 || override === 'offline';
}
