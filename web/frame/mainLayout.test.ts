import { describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn(), beforeNavigate: vi.fn(), afterNavigate: vi.fn() }));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));
vi.mock('$library/search/search.svelte', () => ({ rebuildSearchIndex: vi.fn() }));

import { mainLayoutLoad, searchNavigation } from './mainLayout';
import { searchState } from '$library/search/searchState.svelte';
import { dockEntries } from './dock';

const at = (address: string) => new URL(`korvel://localhost${address}`);

describe('search query routing', () => {
  it.each([
    ['same text as q', 'abc', '/app/search?q=abc', undefined],
    ['cleared elsewhere', '', '/app/album/x', undefined],
    [
      'cleared on the search page',
      '',
      '/app/search?q=abc',
      { url: '/app', replaceState: true, keepFocus: true, noScroll: false }
    ],
    [
      'typed on an album page',
      'floyd',
      '/app/album/x',
      { url: '/app/search?q=floyd', replaceState: false, keepFocus: true, noScroll: false }
    ],
    [
      'keeps other parameters',
      'a b',
      '/app/browse?x=1',
      { url: '/app/search?x=1&q=a+b', replaceState: false, keepFocus: true, noScroll: false }
    ],
    [
      'typed more on the search page',
      'floyd p',
      '/app/search?q=floyd',
      { url: '/app/search?q=floyd+p', replaceState: true, keepFocus: true, noScroll: true }
    ]
  ])('%s', (_name, text, address, expected) => {
    expect(searchNavigation(text, at(address))).toEqual(expected);
  });
});

describe('main layout load', () => {
  it('answers the flags at once and marks the index ready only after a successful build', async () => {
    let finish!: (v: { tracks: number }) => void;
    expect(mainLayoutLoad(() => new Promise((done) => (finish = done)))).toEqual({
      showTopHeader: true,
      showPlayer: true
    });
    expect(searchState.ready).toBe(false);
    mainLayoutLoad(() => Promise.reject(new Error('no index')));
    await Promise.resolve();
    expect(searchState.ready).toBe(false);
    finish({ tracks: 3 });
    await vi.waitFor(() => expect(searchState.ready).toBe(true));
  });

  it('starts the build only once the first page has been drawn', async () => {
    let painted!: () => void;
    const rebuild = vi.fn(async () => ({ tracks: 0 }));
    mainLayoutLoad(rebuild, () => new Promise((done) => (painted = done)));
    await new Promise((next) => setTimeout(next, 0));
    expect(rebuild).not.toHaveBeenCalled();
    painted();
    await vi.waitFor(() => expect(rebuild).toHaveBeenCalledTimes(1));
  });
});

describe('dock entries', () => {
  it.each([
    [true, true, ['home', 'browse', 'queue', 'history', 'libraries', 'settings']],
    [true, false, ['home', 'browse', 'queue', 'libraries', 'settings']],
    [false, true, ['home', 'browse', 'queue', 'libraries', 'settings']]
  ])('wide %s, history %s', (wide, history, keys) => {
    expect(dockEntries(wide, history).map((entry) => entry.key)).toEqual(keys);
  });
});
