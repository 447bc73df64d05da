// Kept counts of the albums while a panel follows them: what each album holds that a count asks
// (its libraries, artist, format, enrichment and resolution states, its number of tracks) and the
// tables' totals, read once in parts and then kept in step with each write by reading again only
// the albums it touched. A write then costs the panel a few small reads, not a count of every
// album of the library, which at tens of thousands of tracks held the page for half a second
// after every album an ingestion stored.

import { db } from '../database';
import type { AlbumRecord } from '../records';
import { ALBUMS_PER_READ, eachAlbumReadOfAll } from './selection';
import { keptCounts, readAgainInParts, yieldToFrame, type KeptState } from './keptCounts';
import type { TallyChanges } from './tallyWrites';

/** What the counts ask of one album, as the indexes file it. */
interface AlbumFacts {
  libraryIds: unknown;
  artistId: unknown;
  format: unknown;
  status: unknown;
  resolution: unknown;
}

export interface AlbumTotals {
  tracks: number;
  artists: number;
  covers: number;
  downloads: number;
}

/** The kept state the counts are made from. */
export interface TallyState {
  albums: ReadonlyMap<string, AlbumFacts>;
  /** Track records per album (albums without tracks left out). */
  tracksOf: ReadonlyMap<string, number>;
  totals: AlbumTotals;
}

function factsOf(album: AlbumRecord): AlbumFacts {
  return {
    libraryIds: album.libraryIds,
    artistId: album.artistId,
    format: album.format,
    status: (album.musicbrainz as { status?: unknown } | undefined)?.status,
    resolution: album.resolutionStatus
  };
}

/** Whether the `libraryIds` index files the album under the library (one entry per list element). */
export function inLibrary(facts: AlbumFacts, libraryId: string): boolean {
  const ids = facts.libraryIds;
  return Array.isArray(ids) ? ids.includes(libraryId) : ids === libraryId;
}

const totalCounts: Record<keyof AlbumTotals, () => Promise<number>> = {
  tracks: () => db.tracks.count(),
  artists: () => db.artists.count(),
  covers: () => db.covers.count(),
  downloads: () => db.downloads.count()
};

class AlbumTallies implements KeptState, TallyState {
  readonly albums = new Map<string, AlbumFacts>();
  readonly tracksOf = new Map<string, number>();
  readonly totals: AlbumTotals = { tracks: 0, artists: 0, covers: 0, downloads: 0 };

  async apply(changes: TallyChanges): Promise<void> {
    if (changes.albums.size > 0) await this.#readAlbums([...changes.albums]);
    if (changes.trackAlbums.size > 0) await this.#countTracks([...changes.trackAlbums]);
    for (const table of changes.tables)
      if (table in totalCounts)
        this.totals[table as keyof AlbumTotals] = await totalCounts[table as keyof AlbumTotals]();
  }

  async readAll(): Promise<void> {
    const albums = new Map<string, AlbumFacts>();
    await eachAlbumReadOfAll((read) => {
      for (const album of read) albums.set(album.albumId, factsOf(album));
    }, yieldToFrame);
    this.albums.clear();
    for (const [id, facts] of albums) this.albums.set(id, facts);
    this.tracksOf.clear();
    await this.#countTracks([...albums.keys()]);
    for (const table of Object.keys(totalCounts) as (keyof AlbumTotals)[])
      this.totals[table] = await totalCounts[table]();
  }

  #readAlbums(ids: string[]): Promise<void> {
    return readAgainInParts(db.albums, ids, ALBUMS_PER_READ, this.albums, factsOf);
  }

  /**
   * One keyed count per album through the `albumId` index, a hundred asked at once in one read
   * transaction: a transaction of its own per count cost the page's thread more than the count.
   */
  async #countTracks(ids: string[]): Promise<void> {
    for (let start = 0; start < ids.length; start += ALBUMS_PER_READ) {
      if (start > 0) await yieldToFrame();
      const part = ids.slice(start, start + ALBUMS_PER_READ);
      const counts = await db.transaction('r', db.tracks, () =>
        Promise.all(part.map((id) => db.tracks.where('albumId').equals(id).count()))
      );
      part.forEach((id, i) => {
        if (counts[i] > 0) this.tracksOf.set(id, counts[i]);
        else this.tracksOf.delete(id);
      });
    }
  }
}

/**
 * Calls `listener` with the kept counts' state once they are read and again after every change
 * (a burst of writes once); the state is read once for all who follow it and dropped when the
 * last one stops. Answers the stop.
 */
export const followAlbumTallies: (listener: (state: TallyState) => void) => () => void = keptCounts(
  ['albums', 'tracks', 'artists', 'covers', 'downloads'],
  () => new AlbumTallies()
);
