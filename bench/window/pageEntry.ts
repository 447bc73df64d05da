// The window benchmark's page bundle: the query timings, the search index build and a copy of the
// library's records, reached from the benchmark through `window.korvelWindowBench`.
import { db, openDatabase } from '../../web/library/database';
import { listTracks } from '../../web/library/queries';
import {
  rebuildSearchIndex,
  searchIndex,
  searchHitList,
  searchIndexWorkerBuilds,
  searchTracks
} from '../../web/library/search/search.svelte';
import { SHOWN_RESULT_LIMIT, searchView } from '../../web/pages/search/searchView';
import { albumsOfHits } from '../../web/library/search/searchHitList';
import { albumPrimaryLibraries } from '../../web/library/queries/albums';
import { emptyTrackIndex, readSearchableTracks } from '../../web/library/search/searchIndexHolder';
import { timeQueries, type QuerySubjects } from './queryTimes';
import { followLibraryInsights, libraryInsights } from '../../web/library/insights';
import {
  countAlbums,
  countAlbumsByFormat,
  countAlbumsByMusicBrainzStatus,
  countArtists,
  countLibraryAlbums,
  countLibraryArtists,
  countLibraryTracks,
  countTracks
} from '../../web/library/queries';
import { countAlbumsByResolution } from '../../web/library/ingest/resolution';
import { FOLDERS_PER_WRITE } from '../../web/library/ingest/folderSync';

/** What `searchTimes` answers: each word's search in the worker, as the search page asks, and on the page. */
export interface SearchTimes {
  inWorker: { roundTripMs: number; searchMs: number; hits: number }[];
  listed: {
    roundTripMs: number;
    searchMs: number;
    hits: number;
    viewMs: number;
    copyMs: number;
    copyWithoutAlbumIdsMs: number;
    albums: number;
  }[];
  longestFrameMs: number;
  onPage: { ms: number; hits: number }[];
  onPageLongestFrameMs: number;
  sameHits: boolean;
}

/** The time `work` takes and the longest gap between two drawn frames meanwhile, in ms. */
async function timedWithFrames(work: () => Promise<unknown>): Promise<{ ms: number; longestFrameMs: number }> {
  let longestFrameMs = 0;
  let last = performance.now();
  let running = true;
  const frame = (now: number) => {
    longestFrameMs = Math.max(longestFrameMs, now - last);
    last = now;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const started = performance.now();
  await work();
  const ms = performance.now() - started;
  running = false;
  return {
    ms,
    longestFrameMs: Math.max(longestFrameMs, performance.now() - last)
  };
}

(globalThis as Record<string, unknown>).korvelWindowBench = {
  async timeQueries(subjects: QuerySubjects) {
    await openDatabase();
    return timeQueries(subjects);
  },
  /**
   * The search index built as the interface builds it (in its worker) and, in the same window, on
   * the page as before (tracks read backwards, added in chunks); and the track reads alone.
   */
  async indexBuild(libraryIds: string[]) {
    await openDatabase();
    const before = searchIndexWorkerBuilds;
    const worker = await timedWithFrames(() => rebuildSearchIndex());
    const workerBuilds = searchIndexWorkerBuilds - before;
    const onPage = await timedWithFrames(async () => {
      const albumIds = new Set(
        (await db.albums.toArray())
          .filter((album) => album.libraryIds?.some((id) => libraryIds.includes(id)))
          .map((album) => album.albumId)
      );
      const tracks = (await db.tracks.reverse().toArray()).filter((t) => t.albumId && albumIds.has(t.albumId));
      searchIndex.removeAll();
      await searchIndex.addAllAsync(tracks);
    });
    const backward = await timedWithFrames(() => db.tracks.reverse().toArray());
    const forward = await timedWithFrames(() => listTracks());
    const searchable = await timedWithFrames(() => readSearchableTracks(db, libraryIds));
    await rebuildSearchIndex();
    return { workerBuilds, worker, onPage, backward, forward, searchable };
  },
  /**
   * One-word searches as the interface makes them, the worker holding the index: the time from
   * asking to the hits on the page, the search's own time in the worker, and the longest frame
   * meanwhile; beside them the same words searched by an index the page holds, where the search's
   * whole time holds up the page. Both answer the same hits. The search page's list and the page's
   * own index take turns word by word (which goes first alternating), so both see the machine and
   * the engine's collector in the same state.
   */
  async searchTimes(words: string[], libraryIds: string[]): Promise<SearchTimes> {
    await openDatabase();
    await rebuildSearchIndex();
    const page = emptyTrackIndex();
    page.addAll(await readSearchableTracks(db, libraryIds));
    const inWorker: SearchTimes['inWorker'] = [];
    // the search's own time, as the timing line gives it
    let searchMs = NaN;
    const info = console.info;
    console.info = (...args: unknown[]) => {
      if (args[0] === 'TELEMETRY |') searchMs = Number(args[1]);
      info(...args);
    };
    // and as the search page asks: the album of every hit, whole hits for the rows shown
    const listed: SearchTimes['listed'] = [];
    // the search page's own work on each answer: which hits it shows, from their albums' libraries
    const albumLibraries = new Map(await albumPrimaryLibraries());
    const onPage: { ms: number; hits: number }[] = [];
    const frames = await timedWithFrames(async () => {
      for (const word of words) {
        const started = performance.now();
        const hits = await searchTracks(word);
        inWorker.push({
          roundTripMs: performance.now() - started,
          searchMs,
          hits: hits.length
        });
      }
    });
    const turns = [
      async (word: string) => {
        const started = performance.now();
        const list = await searchHitList(word, SHOWN_RESULT_LIMIT);
        const answered = performance.now();
        const view = searchView({
          hits: list,
          albumLibraries,
          override: undefined,
          isAvailable: () => true
        });
        const head = list.known(view.shown);
        const viewed = performance.now();
        // what copying the answer costs this engine, both ways on one thread: the first rows and the
        // albums, named by the worker's kept numbering (as sent) or each hit's album by its identifier
        const byIdentifier = albumsOfHits((position) => list.albumIds[list.albumOfHit[position]], list.total);
        const copying = performance.now();
        structuredClone({ ...byIdentifier, first: head });
        const copyMs = performance.now() - copying;
        structuredClone({
          total: list.total,
          albumOfHit: list.albumOfHit,
          first: head
        });
        const copyWithoutAlbumIdsMs = performance.now() - copying - copyMs;
        listed.push({
          roundTripMs: answered - started,
          searchMs,
          hits: list.total,
          viewMs: viewed - answered,
          copyMs,
          copyWithoutAlbumIdsMs,
          albums: byIdentifier.albumIds.length
        });
      },
      async (word: string) => {
        // one search per task, as keystrokes come, so frames can be drawn between them
        await new Promise((next) => setTimeout(next, 0));
        const started = performance.now();
        const hits = page.search(word);
        onPage.push({ ms: performance.now() - started, hits: hits.length });
      }
    ];
    const pageFrames = await timedWithFrames(async () => {
      for (const [i, word] of words.entries())
        for (const turn of i % 2 ? turns : [...turns].reverse()) await turn(word);
    }).finally(() => (console.info = info));
    const sameHits = onPage.every((p, i) => p.hits === inWorker[i].hits && p.hits === listed[i].hits);
    return {
      inWorker,
      listed,
      longestFrameMs: frames.longestFrameMs,
      onPage,
      onPageLongestFrameMs: pageFrames.longestFrameMs,
      sameHits
    };
  },
  /**
   * The counts of a library's insights panel as its live query runs them after a write (nothing
   * kept): each count's time and the longest frame meanwhile, and the whole panel's.
   */
  async insightsTimes(libraryId?: string) {
    await openDatabase();
    const counts: [string, () => Promise<unknown>][] = [
      ['artists', () => (libraryId ? countLibraryArtists(libraryId) : countArtists())],
      ['albums', () => (libraryId ? countLibraryAlbums(libraryId) : countAlbums())],
      ['tracks', () => (libraryId ? countLibraryTracks(libraryId) : countTracks())],
      ['lps', () => countAlbumsByFormat({ format: 'lp', libraryId })],
      ['enriched', () => countAlbumsByMusicBrainzStatus({ status: 'matched', libraryId })],
      ['manualResolution', () => countAlbumsByResolution('manual-resolution-needed', libraryId)],
      ['whole panel', () => libraryInsights({ libraryId })],
      // the same counts as they were read before: every album in one read, every count asked at once
      [
        'artists as before',
        async () =>
          libraryId &&
          new Set((await db.albums.where('libraryIds').equals(libraryId).toArray()).map((a) => a.artistId)).size
      ],
      [
        'tracks as before',
        async () =>
          libraryId &&
          Promise.all(
            ((await db.albums.where('libraryIds').equals(libraryId).primaryKeys()) as string[]).map((albumId) =>
              db.tracks.where('albumId').equals(albumId).count()
            )
          )
      ],
      [
        'manualResolution as before',
        () => db.albums.filter((album) => album.resolutionStatus === 'manual-resolution-needed').count()
      ]
    ];
    const times: Record<string, { ms: number; longestFrameMs: number }> = {};
    for (const [name, count] of counts) {
      db.reads.forget('all');
      times[name] = await timedWithFrames(count);
    }
    // the panel as it now runs: its kept counts read once, then brought up to date after a write
    // of one album and its tracks (written back as they are), as an ingestion writes them
    let next: (() => void) | undefined;
    const stop = followLibraryInsights(libraryId, () => next?.());
    const record = () => new Promise<void>((resolve) => (next = resolve));
    try {
      times['kept counts, first read'] = await timedWithFrames(record);
      const albumId = (await db.albums.limit(1).primaryKeys())[0] as string;
      times['kept counts after one album written'] = await timedWithFrames(async () => {
        const updated = record();
        await db.transaction('rw', db.albums, db.tracks, async () => {
          const album = await db.albums.get(albumId);
          if (album) await db.albums.put(album);
          await db.tracks.bulkPut(await db.tracks.where('albumId').equals(albumId).toArray());
        });
        await updated;
      });
    } finally {
      stop();
    }
    return times;
  },
  /**
   * The library's folder records written as a first scan writes them, into a scratch database of
   * the same engine: in one write as before, and a few hundred at a time; each write's time and
   * the longest frame meanwhile.
   */
  async folderWrites(libraryId: string) {
    await openDatabase();
    const folders = await db.folders.where('libraryId').equals(libraryId).toArray();
    const request = <T>(r: IDBRequest<T>) =>
      new Promise<T>((resolve, reject) => {
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
    const opening = indexedDB.open('korvel-bench-folders', 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore('folders', { keyPath: 'sourceId' });
    const scratch = await request(opening);
    // as the database library writes a list: one request per record, all made at once, so each
    // write of `perWrite` records is copied in one go before the page draws again
    const write = (perWrite: number) =>
      timedWithFrames(async () => {
        const tx = scratch.transaction('folders', 'readwrite');
        const store = tx.objectStore('folders');
        for (let start = 0; start < folders.length; start += perWrite) {
          let last: IDBRequest | undefined;
          for (const folder of folders.slice(start, start + perWrite)) last = store.add(folder);
          if (last) await request(last);
        }
        await new Promise((resolve, reject) => {
          tx.oncomplete = resolve;
          tx.onerror = () => reject(tx.error);
        });
      });
    const times: Record<string, { ms: number; longestFrameMs: number }> = {};
    const sizes = [...new Set([folders.length, FOLDERS_PER_WRITE, 100, 50])];
    for (const [name, perWrite] of [...sizes, ...sizes].map(
      (perWrite, i) =>
        [
          `${perWrite === folders.length ? 'in one write' : `${perWrite} a write`}${i >= sizes.length ? ' again' : ''}`,
          perWrite
        ] as const
    )) {
      await request(scratch.transaction('folders', 'readwrite').objectStore('folders').clear());
      times[name] = await write(perWrite);
    }
    scratch.close();
    await request(indexedDB.deleteDatabase('korvel-bench-folders'));
    return { folders: folders.length, times };
  },
  async records() {
    await openDatabase();
    const [albums, tracks, artists, selections] = await Promise.all([
      db.albums.toArray(),
      db.tracks.toArray(),
      db.artists.toArray(),
      db.selections.toArray()
    ]);
    return { albums, tracks, artists, selections };
  }
};
