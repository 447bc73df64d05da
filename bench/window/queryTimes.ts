// The queries behind the pages the window benchmark opens, timed where they run: bundled into the
// real window (its IndexedDB) and in Node (fake-indexeddb holding the same records), so the two
// can be set side by side. Each query runs once with nothing kept (`firstMs`, as on a fresh page), then
// `runs` times more, as on a page visited again; the median of those is `ms`.
import {
  countAlbums,
  countLibraryAlbums,
  getAlbum,
  listAlbumTracks,
  listLibraryAlbumsPage
} from '../../web/library/queries';
import { browseCategoryQueries } from '../../web/pages/browse/categoryQueries';
import { RANDOM_ALBUM_SELECTION_KEY, currentSelection, homeAlbumPick } from '../../web/pages/home/randomSelection';
import { listAlbumsByIds } from '../../web/library/queries';
import { db } from '../../web/library/database';

export interface QueryTime {
  name: string;
  firstMs: number;
  ms: number;
}

export interface QuerySubjects {
  libraryId: string;
  albumId: string;
  homeIds: string[];
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function timed(name: string, runs: number, run: () => Promise<unknown>): Promise<QueryTime> {
  // a key list read once the last case's first page was drawn ends before nothing is kept again
  await new Promise((resolve) => setTimeout(resolve, 1000));
  db.reads.forget('all');
  const first = performance.now();
  await run();
  const firstMs = performance.now() - first;
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    await run();
    times.push(performance.now() - started);
  }
  return { name, firstMs, ms: median(times) };
}

export async function timeQueries({ libraryId, albumId, homeIds }: QuerySubjects, runs = 15): Promise<QueryTime[]> {
  const lps = browseCategoryQueries.lps;
  const cases: [string, () => Promise<unknown>][] = [
    [
      'home: album count and the current pick',
      () => Promise.all([countAlbums(), currentSelection(RANDOM_ALBUM_SELECTION_KEY), listAlbumsByIds(homeIds)])
    ],
    ['home: a new pick of six (once an hour)', () => homeAlbumPick(6)],
    ['browse lps: page 1 and count', () => Promise.all([lps.fetch(0), lps.count()])],
    [
      'library albums: page 1 and count',
      () => Promise.all([listLibraryAlbumsPage({ libraryId }), countLibraryAlbums(libraryId)])
    ],
    ['library albums: page 30', () => listLibraryAlbumsPage({ libraryId, offset: 29 * 20 })],
    ['library albums: page 100', () => listLibraryAlbumsPage({ libraryId, offset: 99 * 20 })],
    ['album: record and tracks', () => Promise.all([getAlbum(albumId), listAlbumTracks({ albumId })])]
  ];
  const out: QueryTime[] = [];
  for (const [name, run] of cases) out.push(await timed(name, runs, run));
  return out;
}
