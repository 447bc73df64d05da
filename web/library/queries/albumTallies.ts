// Kept counts of the albums while a panel follows them: what each album holds that a count asks
// (its libraries, artist, format, enrichment and resolution states, its number of tracks) and the
// tables' totals, read once in parts and then kept in step with each write by reading again only
// the albums it touched. A write then costs the panel a few small reads, not a count of every
// album of the library, which at tens of thousands of tracks held the page for half a second
// after every album an ingestion stored.

import { afterNextPaint } from '$shell/frames';
import { db } from '../database';
import type { AlbumRecord } from '../records';
import { ALBUMS_PER_READ, eachAlbumReadOfAll } from './selection';
import { followTallyWrites, noChanges, type TallyChanges } from './tallyWrites';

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

/** The pause between two parts of a read, so the window draws in between. */
const yieldToFrame = () => afterNextPaint(50);

/** Counts gathered after a write at most this often (ms): a burst of writes is read once. */
const GATHER_DELAY_MS = 100;

const totalCounts: Record<keyof AlbumTotals, () => Promise<number>> = {
  tracks: () => db.tracks.count(),
  artists: () => db.artists.count(),
  covers: () => db.covers.count(),
  downloads: () => db.downloads.count()
};

class AlbumTallies {
  readonly albums = new Map<string, AlbumFacts>();
  readonly tracksOf = new Map<string, number>();
  readonly totals: AlbumTotals = { tracks: 0, artists: 0, covers: 0, downloads: 0 };
  /** Whether the kept state has been read whole and answers every count. */
  ready = false;
  #pending: TallyChanges = { ...noChanges(), everything: true };
  #running = false;
  #timer: ReturnType<typeof setTimeout> | undefined;
  #stopped = false;
  #connection: unknown = undefined;

  constructor(private readonly changed: () => void) {}

  note(changes: TallyChanges): void {
    const pending = this.#pending;
    if (changes.everything) pending.everything = true;
    for (const id of changes.albums) pending.albums.add(id);
    for (const id of changes.trackAlbums) pending.trackAlbums.add(id);
    for (const table of changes.tables) pending.tables.add(table);
    this.schedule();
  }

  schedule(delay = GATHER_DELAY_MS): void {
    if (this.#running || this.#timer !== undefined || this.#stopped) return;
    this.#timer = setTimeout(() => {
      this.#timer = undefined;
      void this.#gather();
    }, delay);
  }

  stop(): void {
    this.#stopped = true;
    clearTimeout(this.#timer);
  }

  /** Reads what the noted writes changed, tells the followers, and reads again later if more came meanwhile. */
  async #gather(): Promise<void> {
    if (this.#stopped || !this.#hasPending()) return;
    this.#running = true;
    const changes = this.#pending;
    this.#pending = noChanges();
    try {
      await this.#apply(changes);
      if (this.#stopped) return;
      this.ready = true;
      this.changed();
    } catch (error) {
      // read again on the next write: the panel keeps its last counts meanwhile
      console.debug('Kept counts not read', error);
      this.#pending.everything = true;
      this.#running = false;
      return;
    }
    this.#running = false;
    if (this.#hasPending()) this.schedule();
  }

  #hasPending(): boolean {
    const p = this.#pending;
    return p.everything || p.albums.size > 0 || p.trackAlbums.size > 0 || p.tables.size > 0;
  }

  async #apply(changes: TallyChanges): Promise<void> {
    const connection = db.isOpen() ? db.backendDB() : null;
    if (connection !== this.#connection) {
      this.#connection = connection;
      changes.everything = true;
    }
    if (changes.everything) return this.#readAll();
    if (changes.albums.size > 0) await this.#readAlbums([...changes.albums]);
    if (changes.trackAlbums.size > 0) await this.#countTracks([...changes.trackAlbums]);
    for (const table of changes.tables)
      if (table in totalCounts)
        this.totals[table as keyof AlbumTotals] = await totalCounts[table as keyof AlbumTotals]();
  }

  async #readAll(): Promise<void> {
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

  async #readAlbums(ids: string[]): Promise<void> {
    for (let start = 0; start < ids.length; start += ALBUMS_PER_READ) {
      if (start > 0) await yieldToFrame();
      const part = ids.slice(start, start + ALBUMS_PER_READ);
      const read = await db.albums.bulkGet(part);
      part.forEach((id, i) => {
        const album = read[i];
        if (album) this.albums.set(id, factsOf(album));
        else this.albums.delete(id);
      });
    }
  }

  /** One keyed count per album through the `albumId` index, a hundred asked at once. */
  async #countTracks(ids: string[]): Promise<void> {
    for (let start = 0; start < ids.length; start += ALBUMS_PER_READ) {
      if (start > 0) await yieldToFrame();
      const part = ids.slice(start, start + ALBUMS_PER_READ);
      const counts = await Promise.all(part.map((id) => db.tracks.where('albumId').equals(id).count()));
      part.forEach((id, i) => {
        if (counts[i] > 0) this.tracksOf.set(id, counts[i]);
        else this.tracksOf.delete(id);
      });
    }
  }
}

let kept: { tallies: AlbumTallies; listeners: Set<(state: TallyState) => void>; stop: () => void } | undefined;

/**
 * Calls `listener` with the kept counts' state once they are read and again after every change
 * (a burst of writes once); the state is read once for all who follow it and dropped when the
 * last one stops. Answers the stop.
 */
export function followAlbumTallies(listener: (state: TallyState) => void): () => void {
  if (!kept) {
    const listeners = new Set<(state: TallyState) => void>();
    const tallies = new AlbumTallies(() => {
      for (const follower of listeners) follower(tallies);
    });
    const stopWrites = followTallyWrites(db.name, (changes) => tallies.note(changes));
    kept = {
      tallies,
      listeners,
      stop: () => {
        stopWrites();
        tallies.stop();
      }
    };
    tallies.schedule(0);
  }
  const own = kept;
  own.listeners.add(listener);
  if (own.tallies.ready) queueMicrotask(() => own.listeners.has(listener) && listener(own.tallies));
  return () => {
    own.listeners.delete(listener);
    if (own.listeners.size === 0 && kept === own) {
      own.stop();
      kept = undefined;
    }
  };
}
