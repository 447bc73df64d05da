// The hits of one search as the page holds them: how many there are and the album of each, best
// first, with the whole hits only of the first few. The page decides from the albums which hits
// it may show and asks for those it lacks; a search that finds thousands of tracks then sends the
// page the few it draws, not all of them.
import type { SearchResult } from 'minisearch';

/**
 * Which album each hit belongs to, best first: an index into `albumIds`, or -1 for a hit without
 * one. `albumIds` names each album once; it may hold albums no hit belongs to (the worker's
 * numbering of all the albums of its index, kept from one search to the next).
 */
export interface HitAlbums {
  readonly total: number;
  readonly albumIds: readonly string[];
  readonly albumOfHit: Int32Array;
}

export const NO_ALBUM = -1;

/** The albums of a list of hits, each album once in the order of its first hit. */
export function albumsOfHits(albumIdOf: (position: number) => unknown, total: number): HitAlbums {
  const albumIds: string[] = [];
  const indexOf = new Map<string, number>();
  const albumOfHit = new Int32Array(total);
  for (let position = 0; position < total; position++) {
    const albumId = albumIdOf(position);
    if (typeof albumId !== 'string') {
      albumOfHit[position] = NO_ALBUM;
      continue;
    }
    let index = indexOf.get(albumId);
    if (index === undefined) {
      indexOf.set(albumId, (index = albumIds.length));
      albumIds.push(albumId);
    }
    albumOfHit[position] = index;
  }
  return { total, albumIds, albumOfHit };
}

export class SearchHitList implements HitAlbums {
  readonly total: number;
  readonly albumIds: readonly string[];
  readonly albumOfHit: Int32Array;
  #known = new Map<number, SearchResult>();
  #fetch: (positions: number[]) => Promise<SearchResult[]>;

  /**
   * `first` holds the whole hits at positions 0, 1, ...; `fetch` answers the hits at other
   * positions, in the order asked.
   */
  constructor(
    albums: HitAlbums,
    first: readonly SearchResult[],
    fetch: (positions: number[]) => Promise<SearchResult[]>
  ) {
    this.total = albums.total;
    this.albumIds = albums.albumIds;
    this.albumOfHit = albums.albumOfHit;
    first.forEach((hit, position) => this.#known.set(position, hit));
    this.#fetch = fetch;
  }

  /** The hits at these positions when all are at hand already, else nothing. */
  known(positions: readonly number[]): SearchResult[] | undefined {
    const hits: SearchResult[] = [];
    for (const position of positions) {
      const hit = this.#known.get(position);
      if (!hit) return undefined;
      hits.push(hit);
    }
    return hits;
  }

  /** The hits at these positions, in that order; those not at hand are asked for once and kept. */
  async hitsAt(positions: readonly number[]): Promise<SearchResult[]> {
    for (const position of positions)
      if (!Number.isInteger(position) || position < 0 || position >= this.total)
        throw new RangeError(`SEARCH | No hit at position ${position} of ${this.total}`);
    const missing = positions.filter((position) => !this.#known.has(position));
    if (missing.length) {
      const fetched = await this.#fetch(missing);
      missing.forEach((position, i) => this.#known.set(position, fetched[i]));
    }
    return this.known(positions)!;
  }
}

/** A list over hits already at hand, all of them: nothing is asked for. */
export function hitListOf(hits: readonly SearchResult[]): SearchHitList {
  const albums = albumsOfHits((position) => hits[position].albumId, hits.length);
  return new SearchHitList(albums, hits, async (positions) => positions.map((position) => hits[position]));
}
