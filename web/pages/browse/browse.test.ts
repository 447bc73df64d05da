// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import { toggleLike } from '$library/likes';
import { addToListenLater } from '$library/playlists';
import type { AlbumRecord } from '$library/records';
import { setLocale } from '$shell/translations.svelte';
import { BROWSE_PAGE_SIZE, browseCategoryQueries, isBrowseCategory } from './categoryQueries';
import { PagedAlbums } from './pagedAlbums.svelte';
import { listLikedAlbumsNewestFirst, loadListenLater } from './personalLists';
import { browseParentPath, browseSection, categoryBackPath } from './vocabulary';

const pad = (n: number) => String(n).padStart(3, '0');
const ids = (list: { albumId: string }[]) => list.map((album) => album.albumId);

beforeEach(async () => {
  clearLibraries();
  await freshDatabase();
});

/** Every album of a category, page after page, as the paged list reads them. */
async function readAll(key: string): Promise<string[]> {
  const list = new PagedAlbums();
  await list.reset(browseCategoryQueries[key].fetch, browseCategoryQueries[key].count);
  while (list.hasMore) await list.loadMore();
  return ids(list.items);
}

describe('paging rule', () => {
  it.each([
    [20, [20], [false]],
    [21, [20, 1], [true, false]],
    [45, [20, 20, 5], [true, true, false]]
  ])('%i albums page as %j', async (total, sizes, more) => {
    await db.albums.bulkPut(
      Array.from({ length: total }, (_, i) => ({ albumId: `a${pad(i)}`, format: 'lp', tracks: 8 }))
    );
    const { fetch, count } = browseCategoryQueries.lps;
    let offset = 0;
    for (let page = 0; page < sizes.length; page++) {
      const answer = await fetch(offset);
      expect(answer.items).toHaveLength(sizes[page]);
      expect(answer.hasMore).toBe(more[page]);
      expect(answer.items.map((album) => album.index)).toEqual(answer.items.map((_, i) => offset + i));
      offset += BROWSE_PAGE_SIZE;
    }
    expect(await count()).toBe(total);
  });
});

describe('category selections', () => {
  const catalogue: AlbumRecord[] = [
    { albumId: 'a-ep', format: 'ep', tracks: 4, genre: 'rock', createdAt: '2026-01-03' },
    { albumId: 'b-single', format: 'single', tracks: 1, createdAt: '2026-01-05' },
    { albumId: 'c-ep', format: 'ep', tracks: 3, createdAt: '2026-01-01' },
    { albumId: 'd-lp5', format: 'lp', tracks: 5, type: 'live', createdAt: '2026-01-02' },
    { albumId: 'e-lp6', format: 'lp', tracks: 6, media: 'vinyl', type: 'studio', createdAt: '2026-01-04' },
    {
      albumId: 'f-empty',
      format: 'lp',
      tracks: 0,
      genre: 'rock',
      type: 'studio',
      media: 'vinyl',
      libraryIds: ['x', 'y'],
      sourceIds: ['s1', 's2'],
      musicbrainz: { status: 'none', enrichError: 'boom' },
      createdAt: '2026-01-06'
    },
    { albumId: 'g-noformat', tracks: 2, musicbrainz: { status: 'tagged' }, createdAt: '2026-01-07' }
  ];

  it.each([
    ['eps', ['a-ep', 'c-ep', 'b-single']],
    ['lps', ['d-lp5', 'e-lp6']],
    ['incomplete-lps', ['d-lp5']],
    ['vinyl', ['e-lp6']],
    ['studio', ['e-lp6']],
    ['live', ['d-lp5']],
    ['rock', ['a-ep']],
    ['missing-mbid', ['f-empty']],
    ['duplicates', ['f-empty']],
    ['folder-duplicates', ['f-empty']],
    ['sync-failed', ['f-empty']],
    ['missing-release-type', ['g-noformat']],
    ['latest-albums', ['g-noformat', 'f-empty', 'b-single', 'e-lp6', 'a-ep', 'd-lp5', 'c-ep']]
  ])('%s', async (key, expected) => {
    await db.albums.bulkPut(catalogue);
    expect(await readAll(key)).toEqual(expected);
    expect(await browseCategoryQueries[key].count()).toBe(expected.length);
  });

  it('offline pages by download record, newest first, without repeating albums when some are gone', async () => {
    const stamp = (i: number) => `2026-02-01T00:00:${pad(i).slice(1)}.000Z`;
    await db.albums.bulkPut(Array.from({ length: 25 }, (_, i) => ({ albumId: `a${pad(i)}`, tracks: 3 })));
    await db.downloads.bulkPut([
      ...Array.from({ length: 25 }, (_, i) => ({ itemId: `a${pad(i)}`, type: 'album' as const, offlineAt: stamp(i) })),
      { itemId: 'gone', type: 'album', offlineAt: stamp(30) },
      { itemId: 'a000-track', type: 'track', offlineAt: stamp(40) }
    ]);
    const first = await browseCategoryQueries.offline.fetch(0);
    expect(first.items).toHaveLength(19);
    expect(first.items[0].albumId).toBe('a024');
    expect(first.hasMore).toBe(true);
    const all = await readAll('offline');
    expect(all).toEqual(Array.from({ length: 25 }, (_, i) => `a${pad(24 - i)}`));
    expect(await browseCategoryQueries.offline.count()).toBe(26);
  });

  it('accepts the table keys and nothing else', () => {
    expect(['eps', 'non-music', 'offline', 'latest-albums'].every(isBrowseCategory)).toBe(true);
    expect(
      ['liked', 'listen-later', 'recommended', 'missing-sources', 'toString', 'personal'].some(isBrowseCategory)
    ).toBe(false);
  });
});

describe('vocabulary', () => {
  it.each([
    ['recommended', '/app/browse/personal'],
    ['missing-sources', '/app/browse/organize'],
    ['dj-mixes', '/app/browse/format'],
    ['non-music', '/app/browse/genre']
  ])('%s belongs to %s', (key, path) => {
    expect(browseParentPath(key)).toBe(path);
    expect(categoryBackPath(key)).toBe(path);
  });

  it('a category without a parent throws for its parent and leads back to the overview', () => {
    expect(() => browseParentPath('missing-release-type')).toThrow(
      'CRITICAL | Unknown browse category parent | missing-release-type'
    );
    expect(categoryBackPath('missing-release-type')).toBe('/app/browse');
  });

  it('every tile of a section opens a category the browse routes know', () => {
    const fixedRoutes = ['liked', 'listen-later', 'missing-sources', 'playlist'];
    for (const name of ['personal', 'organize', 'format', 'genre']) {
      const section = browseSection(name)!;
      for (const tile of [...section.primary, ...section.secondary]) {
        const key = tile.path.replace('/app/browse/', '');
        expect(isBrowseCategory(key) || fixedRoutes.includes(key), key).toBe(true);
      }
    }
    expect(browseSection('liked')).toBeUndefined();
  });

  it('the personal section links the enabled libraries only, and follows the language', () => {
    addLibrary({ libraryId: 'on', type: 'filesystem', rootPath: '/a', enabled: true, friendlyName: 'Shelf' });
    addLibrary({ libraryId: 'off', type: 'filesystem', rootPath: '/b', enabled: false, friendlyName: 'Attic' });
    const personal = browseSection('personal')!;
    expect(personal.secondary).toEqual([
      { name: 'Shelf', color: '', testId: 'library-on', path: '/app/browse/library/on' }
    ]);
    expect(personal.primary.find((tile) => tile.disabled)).toMatchObject({
      path: '/app/browse/playlist',
      subtitle: '(coming soon)'
    });
    setLocale('it');
    expect(browseSection('personal')!.name).toBe('Personale');
    setLocale('en');
  });
});

describe('personal lists', () => {
  it('liked albums come newest like first, likes of deleted albums left out', async () => {
    await db.albums.bulkPut([{ albumId: 'A' }, { albumId: 'B' }]);
    for (const itemId of ['A', 'gone', 'B']) await toggleLike({ itemId, type: 'album' });
    expect((await listLikedAlbumsNewestFirst()).map(({ albumId, index }) => [albumId, index])).toEqual([
      ['B', 0],
      ['A', 1]
    ]);
  });

  it('listen later rows keep the saved order, carry their album library and drop deleted tracks', async () => {
    await db.albums.put({ albumId: 'A', libraryId: 'libA', libraryIds: ['libA', 'libB'] });
    await db.tracks.bulkPut([
      { trackId: 't1', albumId: 'A' },
      { trackId: 't2', albumId: 'lost' }
    ]);
    for (const trackId of ['t2', 'deleted', 't1']) await addToListenLater(trackId);
    const rows = await loadListenLater();
    expect(rows.map((row) => [row.track.trackId, row.track.index, row.libraryId])).toEqual([
      ['t2', 0, undefined],
      ['t1', 2, 'libA']
    ]);
  });
});
