// The album categories of the browse pages: for each category key its English title, a page
// reader and a count. Pages are read with one rule: skip `offset`, read one album more than the
// page size to tell whether more exist. Each category finds its albums' keys through indexes, so
// a page reads only its own albums and a count reads none.
import { db } from '$library/database';
import {
  AlbumSelection,
  albumsInSeveralLibraries,
  albumsWithSeveralSources,
  albumsWithoutMusicBrainz,
  countAlbums,
  indexKeys,
  indexSelection,
  keepKeys,
  keptAlbumKeys,
  readPage,
  withTracks,
  type Page
} from '$library/queries';
import type { AlbumRecord } from '$library/records';
import { countDownloadedAlbums, listDownloadedAlbumsPage } from '$services/downloads/downloadsTable';

export const BROWSE_PAGE_SIZE = 20;

/**
 * A page of albums. `consumed` is how many records of the selection the page read when that
 * differs from the number of items (records that point to a deleted album are dropped).
 */
export type AlbumPage = Page<AlbumRecord> & { consumed?: number };

export interface BrowseCategory {
  title: string;
  fetch: (offset: number) => Promise<AlbumPage>;
  count: () => Promise<number>;
}

/** One page of a selection: at most 20 albums from `offset`, each with its place in the whole list. */
export function fetchAlbumPage(selection: AlbumSelection, offset = 0): Promise<AlbumPage> {
  return readPage(selection, { offset, limit: BROWSE_PAGE_SIZE });
}

/**
 * A category over a selection. The selection is built anew for every read: a query object
 * keeps the offset and limit applied to it.
 */
function category(title: string, select: () => AlbumSelection): BrowseCategory {
  return { title, fetch: (offset) => fetchAlbumPage(select(), offset), count: () => select().count() };
}

const byIndex =
  (index: string, ...values: string[]) =>
  () =>
    indexSelection(index, values, { withTracks: true });

const byType = (title: string, type: string) => category(title, byIndex('type', type));

/** LPs of 1 to 5 tracks: the `lp` keys of the `format` index kept where the `tracks` index has 1 to 5. */
async function incompleteLpKeys(): Promise<string[]> {
  const [lps, short] = await Promise.all([
    indexKeys('format', ['lp']),
    keptAlbumKeys(
      '1 to 5 tracks',
      async () => (await db.albums.where('tracks').between(1, 5, true, true).primaryKeys()) as string[]
    )
  ]);
  return keepKeys(lps, new Set(short));
}

/** Albums without a release format: every key, less those the `format` index holds with a text. */
function keysWithoutFormat(): Promise<string[]> {
  return keptAlbumKeys('without format', async () => {
    // two plain range reads: one index range on each side of the empty text
    const [all, below, above] = await Promise.all([
      db.albums.toCollection().primaryKeys(),
      db.albums.where('format').below('').primaryKeys(),
      db.albums.where('format').above('').primaryKeys()
    ]);
    const withFormat = new Set([...below, ...above] as string[]);
    return (all as string[]).filter((key) => !withFormat.has(key));
  });
}

const GENRES: [string, string][] = [
  ['classical', 'Classical'],
  ['rock', 'Rock'],
  ['pop', 'Pop'],
  ['electronic', 'Electronic'],
  ['jazz-blues', 'Jazz & Blues'],
  ['hip-hop-rnb', 'Hip-Hop / R&B'],
  ['folk-world', 'Folk / World'],
  ['stage-screen', 'Stage & Screen'],
  ['childrens-religious', "Children's / Religious"],
  ['non-music', 'Non-Music']
];

export const browseCategoryQueries: Readonly<Record<string, BrowseCategory>> = Object.freeze({
  // anyOf walks the index in key order: every `ep` album before every `single` one
  eps: category('EPs/Singles', byIndex('format', 'ep', 'single')),
  lps: category('LPs', byIndex('format', 'lp')),
  'box-sets': category('Box Sets', byIndex('format', 'box-set')),
  vinyl: category('Vinyl', byIndex('media', 'vinyl')),
  studio: byType('Studio', 'studio'),
  live: byType('Live', 'live'),
  compilations: byType('Compilations', 'compilation'),
  collections: byType('Collections', 'collection'),
  'dj-mixes': byType('DJ Mixes', 'dj-mix'),
  soundtracks: byType('Soundtracks', 'soundtrack'),
  'remix-albums': byType('Remix Albums', 'remix-album'),
  'rock-operas': byType('Rock Operas', 'rock-opera'),
  audiobooks: byType('Audiobooks', 'audiobook'),
  interviews: byType('Interviews', 'interview'),
  demos: byType('Demos', 'demo'),
  ...Object.fromEntries(GENRES.map(([key, title]) => [key, category(title, byIndex('genre', key))])),
  'incomplete-lps': category('Incomplete LPs', () => new AlbumSelection(incompleteLpKeys)),
  'missing-mbid': category('Missing MusicBrainz ID', albumsWithoutMusicBrainz),
  duplicates: category('Duplicates', albumsInSeveralLibraries),
  'folder-duplicates': category('Folder Duplicates', albumsWithSeveralSources),
  'sync-failed': category('Import / enrich errors', () =>
    AlbumSelection.scanning('with an enrichment error', () =>
      db.albums.filter((album) => !!album.musicbrainz?.enrichError)
    )
  ),
  'missing-release-type': category('Missing Release Type', () => withTracks(keysWithoutFormat)),
  'latest-albums': {
    title: 'Latest Albums',
    fetch: (offset) =>
      fetchAlbumPage(
        new AlbumSelection(() =>
          keptAlbumKeys(
            'newest first',
            async () => (await db.albums.orderBy('createdAt').reverse().primaryKeys()) as string[]
          )
        ),
        offset
      ),
    count: countAlbums
  },
  offline: {
    title: 'Offline Albums',
    async fetch(offset) {
      const { albums, hasMore, records } = await listDownloadedAlbumsPage({ offset, limit: BROWSE_PAGE_SIZE });
      return {
        items: albums.map((album, position) => ({ ...album, index: offset + position })),
        hasMore,
        consumed: records
      };
    },
    count: countDownloadedAlbums
  }
});

export function isBrowseCategory(key: string): boolean {
  return Object.hasOwn(browseCategoryQueries, key);
}
