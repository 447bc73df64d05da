import { describe, expect, it } from 'vitest';
import type { SearchResult } from 'minisearch';
import { hitListOf } from '$library/search/searchHitList';
import { emptySearchMessage, offersRemoteContent, searchView, SHOWN_RESULT_LIMIT } from './searchView';

const hit = (n: number, albumId?: string) =>
  ({ id: `t${n}`, trackId: `t${n}`, albumId, score: 100 - n }) as never as SearchResult;
const libraries = new Map([
  ['near', 'folder'],
  ['far', 'share'],
  ['gone', 'deleted']
]);
const available = (libraryId: string) => {
  if (libraryId === 'deleted') throw new Error(`CRITICAL | Library not found | id: ${libraryId}`);
  return libraryId === 'folder';
};
const results = [
  hit(1, 'far'),
  hit(2, 'near'),
  hit(3, 'gone'),
  hit(4, 'unknown'),
  hit(5, 'near'),
  hit(6, 'loose'),
  hit(7)
];
/** The view's shown hits, from the hits at hand. */
const shownOf = (hits: SearchResult[], view: { shown: number[] }) => view.shown.map((position) => hits[position]);

describe('search view', () => {
  it.each([
    ['override online shows every result', 'online', libraries, ['t1', 't2', 't3', 't4', 't5', 't6', 't7'], 0],
    ['without override only available libraries show, best first', undefined, libraries, ['t2', 't5'], 5],
    ['override offline filters the same way', 'offline', libraries, ['t2', 't5'], 5],
    ['before the album map is read every result is hidden', undefined, undefined, [], 7]
  ] as const)('%s', (_name, override, albumLibraries, shownIds, hiddenCount) => {
    const view = searchView({ hits: hitListOf(results), albumLibraries, override, isAvailable: available });
    expect(shownOf(results, view).map((shown) => shown.trackId)).toEqual(shownIds);
    expect(view.hiddenCount).toBe(hiddenCount);
  });

  it('asks about each library once, however many of its albums were found', () => {
    // 500 hits, each of its own album, the albums in two libraries
    const many = Array.from({ length: 500 }, (_, n) => hit(n, `a${n}`));
    const albumLibraries = new Map(many.map((_, n) => [`a${n}`, n % 2 ? 'folder' : 'share']));
    const asked: string[] = [];
    const isAvailable = (libraryId: string) => (asked.push(libraryId), available(libraryId));
    const view = searchView({ hits: hitListOf(many), albumLibraries, override: undefined, isAvailable });
    expect(asked.sort()).toEqual(['folder', 'share']);
    expect(shownOf(many, view).map((shown) => shown.trackId)).toEqual(
      Array.from({ length: SHOWN_RESULT_LIMIT }, (_, i) => `t${2 * i + 1}`)
    );
    expect(view.hiddenCount).toBe(250);
  });

  it('over one album numbering, looks each album up once for the same map and again for a new one', () => {
    // the worker's numbering of all its albums, kept from one search to the next
    const albumIds = ['x', 'near', 'y', 'far', 'z'];
    const read: string[] = [];
    const counted = (map: Map<string, string>) =>
      ({ get: (albumId: string) => (read.push(albumId), map.get(albumId)) }) as unknown as ReadonlyMap<string, string>;
    const albumLibraries = counted(libraries);
    const list = (albums: number[]) => ({ total: albums.length, albumIds, albumOfHit: Int32Array.from(albums) });
    const view = (albums: number[], map = albumLibraries, isAvailable: (libraryId: string) => boolean = available) =>
      searchView({ hits: list(albums), albumLibraries: map, override: undefined, isAvailable });
    expect(view([1, 3, 1, -1])).toEqual({ shown: [0, 2], hiddenCount: 2 });
    expect(view([3, 1, 1])).toEqual({ shown: [1, 2], hiddenCount: 1 });
    expect(read).toEqual(['near', 'far']);
    // availability is asked again each search
    expect(view([3, 1], albumLibraries, (libraryId) => libraryId === 'share')).toEqual({ shown: [0], hiddenCount: 1 });
    // a new map (an album moved): its albums are looked up again
    const moved = counted(new Map([...libraries, ['far', 'folder']]));
    expect(view([3, 1], moved)).toEqual({ shown: [0, 1], hiddenCount: 0 });
    expect(read).toEqual(['near', 'far', 'far', 'near']);
  });

  it('no search shows nothing and hides nothing', () => {
    expect(
      searchView({ hits: undefined, albumLibraries: libraries, override: 'online', isAvailable: available })
    ).toEqual({ shown: [], hiddenCount: 0 });
  });

  it('shows only the best 20 of 35 visible results; the rest are neither shown nor hidden', () => {
    const many = Array.from({ length: 35 }, (_, n) => hit(n, 'near'));
    const view = searchView({
      hits: hitListOf(many),
      albumLibraries: libraries,
      override: undefined,
      isAvailable: available
    });
    expect(view.shown).toHaveLength(SHOWN_RESULT_LIMIT);
    expect(shownOf(many, view).at(-1)).toMatchObject({ trackId: 't19', score: 81 });
    expect(view.hiddenCount).toBe(0);
  });

  it.each([
    [3, 'offline', false, 'offline_mode', true],
    [3, 'offline', true, 'offline_mode', true],
    [3, undefined, true, 'global_offline', true],
    [3, undefined, false, 'unreachable', true],
    [0, undefined, false, 'nothing_found', false],
    [0, undefined, true, 'nothing_found', false],
    [0, 'offline', true, 'nothing_found', true]
  ] as const)(
    'nothing shown, %i hidden, override %s, offline %s: %s, remote button %s',
    (hidden, override, offline, message, remote) => {
      expect(emptySearchMessage(hidden, override, offline)).toBe(message);
      expect(offersRemoteContent(hidden, override)).toBe(remote);
    }
  );
});
