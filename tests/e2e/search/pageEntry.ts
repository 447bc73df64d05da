// The search index code as the window runs it, bundled for the search index test: the same
// modules the interface uses, reached from a test through `window.korvelSearchIndex`.
import { db, openDatabase } from '../../../web/library/database';
import { addLibrary } from '../../../web/library/registry.svelte';
import {
  rebuildSearchIndex,
  searchIndex,
  searchIndexWorkerBuilds,
  searchTracks
} from '../../../web/library/search/search.svelte';
import { emptyTrackIndex, readSearchableTracks } from '../../../web/library/search/searchIndexHolder';
import type { AlbumRecord, TrackRecord } from '../../../web/library/records';

const hitsOf = async (search: (word: string) => unknown[] | Promise<unknown[]>, words: string[]) =>
  Object.fromEntries(await Promise.all(words.map(async (word) => [word, await search(word)])));

(globalThis as Record<string, unknown>).korvelSearchIndex = {
  /** Stores the libraries and their records in the window's own database. */
  async store(
    libraries: { libraryId: string; enabled: boolean }[],
    albums: AlbumRecord[],
    tracks: TrackRecord[]
  ): Promise<void> {
    await openDatabase();
    for (const library of libraries) addLibrary({ ...library, type: 'filesystem' });
    await db.albums.bulkPut(albums);
    await db.tracks.bulkPut(tracks);
  },
  /**
   * The rebuild as the interface makes it, the worker's builds meanwhile, the tracks the page holds
   * itself (none while the worker holds the index) and the hits as the interface searches.
   */
  async rebuild(words: string[]) {
    const before = searchIndexWorkerBuilds;
    const { tracks } = await rebuildSearchIndex();
    return {
      tracks,
      workerBuilds: searchIndexWorkerBuilds - before,
      onPageTracks: searchIndex.documentCount,
      hits: await hitsOf((word) => searchTracks(word), words)
    };
  },
  /** The same index built on the page, for comparison. */
  async builtOnPage(libraryIds: string[], words: string[]) {
    const index = emptyTrackIndex();
    index.addAll(await readSearchableTracks(db, libraryIds));
    return hitsOf((word) => index.search(word), words);
  }
};
