// Which search results the search page may show: the matching itself is the search index's; the
// page only hides results whose library is not available, unless the user forced online.
import type { ConnectivityOverride } from '$shell/connectivity.svelte';

export const SHOWN_RESULT_LIMIT = 20;

export interface SearchHit {
  trackId: string;
  albumId?: string;
  [field: string]: unknown;
}

export interface SearchViewInput<T extends SearchHit> {
  results: readonly T[];
  /** Album identifier to the album's primary library; undefined until it has been read. */
  albumLibraries: ReadonlyMap<string, string> | undefined;
  override: ConnectivityOverride;
  /** Whether a library is enabled and reachable; may throw for a library the registry lacks. */
  isAvailable: (libraryId: string) => boolean;
}

export interface SearchView<T extends SearchHit> {
  shown: (T & { index: number })[];
  hiddenCount: number;
}

function availableOrNot(isAvailable: (libraryId: string) => boolean, libraryId: string): boolean {
  try {
    return isAvailable(libraryId);
  } catch {
    return false; // a library that is no longer registered has nothing to play from
  }
}

/** The first `SHOWN_RESULT_LIMIT` visible results, numbered, and how many results were hidden. */
export function searchView<T extends SearchHit>({
  results,
  albumLibraries,
  override,
  isAvailable
}: SearchViewInput<T>): SearchView<T> {
  const visible =
    override === 'online'
      ? results
      : results.filter((hit) => {
          const libraryId = hit.albumId === undefined ? undefined : albumLibraries?.get(hit.albumId);
          return libraryId !== undefined && availableOrNot(isAvailable, libraryId);
        });
  return {
    shown: visible.slice(0, SHOWN_RESULT_LIMIT).map((hit, index) => ({ ...hit, index })),
    hiddenCount: results.length - visible.length
  };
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
