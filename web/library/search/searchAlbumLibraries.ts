// Which library each album belongs to (its primary one), for a page that decides from it which
// hits it may show. The map is read whole once when a page starts following it; after that it
// follows the same record of writes the search index takes: each rebuild of the index notes the
// albums it took, and before the rebuild is announced only those albums are read again. So the
// hits and the map an open page holds change together, and no keystroke reads anything.
import { albumPrimaryLibraries, primaryLibrariesOf } from '../queries/albums';
import type { SearchableChanges } from './searchLibraryChanges';

type Listener = (libraries: ReadonlyMap<string, string>) => void;

class AlbumLibraryFollower {
  #libraries = new Map<string, string>();
  #albums = new Set<string>();
  #everything = false;
  #reads: Promise<void>;
  #stopped = false;

  constructor(private readonly listener: Listener) {
    this.#reads = this.#read(undefined);
  }

  noteTaken(changes: SearchableChanges): void {
    if (changes.everything) this.#everything = true;
    else for (const albumId of changes.albumIds) this.#albums.add(albumId);
  }

  /** Reads what was noted since the last call, after the reads asked before it. */
  refresh(): Promise<void> {
    if (this.#stopped || (!this.#everything && this.#albums.size === 0)) return this.#reads;
    const albumIds = this.#everything ? undefined : [...this.#albums];
    this.#albums = new Set();
    this.#everything = false;
    return (this.#reads = this.#reads.then(() => this.#read(albumIds)));
  }

  stop(): void {
    this.#stopped = true;
  }

  /** Reads every album (`albumIds` undefined) or those named, and hands the listener the map. */
  async #read(albumIds: readonly string[] | undefined): Promise<void> {
    if (this.#stopped) return;
    try {
      if (albumIds === undefined) {
        // the whole map is shared with other readers: this one is ours to change
        this.#libraries = new Map(await albumPrimaryLibraries());
      } else {
        const read = await primaryLibrariesOf(albumIds);
        const libraries = new Map(this.#libraries);
        for (const albumId of albumIds) {
          const libraryId = read.get(albumId);
          if (libraryId === undefined) libraries.delete(albumId);
          else libraries.set(albumId, libraryId);
        }
        this.#libraries = libraries;
      }
    } catch (error) {
      console.error('SEARCH | Album libraries could not be read |', error);
      // read again at the next refresh, whole: what was missed is not known
      if (albumIds === undefined) this.#everything = true;
      else for (const albumId of albumIds) this.#albums.add(albumId);
      return;
    }
    if (!this.#stopped) this.listener(this.#libraries);
  }
}

const followers = new Set<AlbumLibraryFollower>();

/**
 * Hands `listener` the map of album to primary library, read whole now and kept current with the
 * albums each rebuild of the search index takes; each change comes as a new map. Answers the
 * function that stops following.
 */
export function followAlbumLibraries(listener: Listener): () => void {
  const follower = new AlbumLibraryFollower(listener);
  followers.add(follower);
  return () => {
    follower.stop();
    followers.delete(follower);
  };
}

/** Called by a rebuild of the index with the writes it took. */
export function noteAlbumsTaken(changes: SearchableChanges): void {
  for (const follower of followers) follower.noteTaken(changes);
}

/** Called as a rebuild ends, before it is announced: the maps followed take what it took. */
export async function refreshAlbumLibraries(): Promise<void> {
  await Promise.all([...followers].map((follower) => follower.refresh()));
}
