import { describe, expect, it } from 'vitest';
import { emptySearchMessage, offersRemoteContent, searchView, SHOWN_RESULT_LIMIT } from './searchView';

const hit = (n: number, albumId: string) => ({ trackId: `t${n}`, albumId, score: 100 - n });
const libraries = new Map([
  ['near', 'folder'],
  ['far', 'share'],
  ['gone', 'deleted']
]);
const available = (libraryId: string) => {
  if (libraryId === 'deleted') throw new Error(`CRITICAL | Library not found | id: ${libraryId}`);
  return libraryId === 'folder';
};
const results = [hit(1, 'far'), hit(2, 'near'), hit(3, 'gone'), hit(4, 'unknown'), hit(5, 'near'), hit(6, 'loose')];

describe('search view', () => {
  it.each([
    ['override online shows every result', 'online', libraries, ['t1', 't2', 't3', 't4', 't5', 't6'], 0],
    ['without override only available libraries show, best first', undefined, libraries, ['t2', 't5'], 4],
    ['override offline filters the same way', 'offline', libraries, ['t2', 't5'], 4],
    ['before the album map is read every result is hidden', undefined, undefined, [], 6]
  ] as const)('%s', (_name, override, albumLibraries, shownIds, hiddenCount) => {
    const view = searchView({ results, albumLibraries, override, isAvailable: available });
    expect(view.shown.map((shown) => shown.trackId)).toEqual(shownIds);
    expect(view.shown.map((shown) => shown.index)).toEqual(shownIds.map((_, i) => i));
    expect(view.hiddenCount).toBe(hiddenCount);
  });

  it('shows only the best 20 of 35 visible results; the rest are neither shown nor hidden', () => {
    const many = Array.from({ length: 35 }, (_, n) => hit(n, 'near'));
    const view = searchView({ results: many, albumLibraries: libraries, override: undefined, isAvailable: available });
    expect(view.shown).toHaveLength(SHOWN_RESULT_LIMIT);
    expect(view.shown.at(-1)).toMatchObject({ trackId: 't19', index: 19, score: 81 });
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
