// @vitest-environment happy-dom
// The search page follows the index: its query is searched again whenever a rebuild of the index
// ends (a search made while one runs finds nothing), in the worker as on the page.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));

import SearchPage from './SearchPage.svelte';
import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import {
  rebuildSearchIndex,
  searchHitListAhead,
  searchState,
  useSearchIndexWorker
} from '$library/search/search.svelte';
import { SHOWN_RESULT_LIMIT } from './searchView';
import { connectivity } from '$shell/connectivity.svelte';
import { sameThreadIndexWorker } from '$testing/sameThreadIndexWorker';
import { mountBox } from '$testing/mountBox';
import type { IndexWorker } from '$library/search/searchIndexClient';
import type { SearchIndexRequest } from '$library/search/searchIndexHolder';

const box = mountBox();

const titles = () => [...box.target.querySelectorAll('[data-testid="track-title"]')].map((e) => e.textContent?.trim());
const shown = async (expected: unknown[]) =>
  vi.waitFor(() => {
    flushSync();
    expect(titles()).toEqual(expected);
    if (!expected.length) expect(box.target.querySelector('[data-testid="search-empty"]')).not.toBeNull();
  });

beforeEach(async () => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  clearLibraries();
  await freshDatabase();
  connectivity.override = 'online';
  searchState.ready = true;
});
afterEach(() => {
  useSearchIndexWorker(undefined);
  vi.restoreAllMocks();
});

describe.each([
  ['on the page', undefined],
  ['in the worker', sameThreadIndexWorker]
])('search page, index %s', (_where, worker) => {
  test('the hits follow a rebuild that took in a new track', async () => {
    useSearchIndexWorker(worker);
    addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
    await db.albums.bulkPut([{ albumId: 'a', libraryIds: ['on'] }]);
    await db.tracks.bulkPut([{ trackId: 't1', albumId: 'a', title: 'Quillfeather', href: 'file:///q.flac' }]);
    await rebuildSearchIndex();

    box.show(SearchPage, { query: 'quill' });
    await shown(['Quillfeather']);

    // a track arrives; the rebuild that takes it in empties the index first
    await db.tracks.put({ trackId: 't2', albumId: 'a', title: 'Quill Song', href: 'file:///s.flac' });
    await rebuildSearchIndex();
    await shown(['Quill Song', 'Quillfeather']);
  });

  test('albums written while the page is open are shown or hidden by their library once the rebuild that took them ends', async () => {
    useSearchIndexWorker(worker);
    addLibrary({ libraryId: 'near', type: 'filesystem', enabled: true, pathAvailable: true });
    addLibrary({ libraryId: 'far', type: 'filesystem', enabled: true, pathAvailable: false });
    await db.albums.put({ albumId: 'a1', libraryId: 'near', libraryIds: ['near'] });
    await db.tracks.put({ trackId: 't1', albumId: 'a1', title: 'Quill One', href: 'file:///1.flac' });
    await rebuildSearchIndex();
    connectivity.override = undefined;
    box.show(SearchPage, { query: 'quill' });
    await shown(['Quill One']);
    const hidden = () =>
      box.target.querySelector('[data-testid="btn-show-remote"]')?.textContent?.match(/\((\d+)\)/)?.[1];

    // an ingestion brings a new album of a reachable library
    await db.albums.put({ albumId: 'a2', libraryId: 'near', libraryIds: ['near'] });
    await db.tracks.put({ trackId: 't2', albumId: 'a2', title: 'Quill Two', href: 'file:///2.flac' });
    await rebuildSearchIndex();
    await shown(['Quill Two', 'Quill One']);
    expect(hidden()).toBeUndefined();

    // the album moves to an unreachable library: only the album is written
    await db.albums.put({ albumId: 'a2', libraryId: 'far', libraryIds: ['far'] });
    await rebuildSearchIndex();
    await shown(['Quill One']);
    expect(hidden()).toBe('1');

    // a write whose keys are not known (the table cleared) has the whole map read again
    await db.albums.clear();
    await db.albums.put({ albumId: 'a2', libraryId: 'near', libraryIds: ['near'] });
    await rebuildSearchIndex();
    await shown(['Quill Two']);
  });

  test('shows the best 20 visible hits, past the first screenful, counts the hidden, and shows all on request', async () => {
    useSearchIndexWorker(worker);
    addLibrary({ libraryId: 'near', type: 'filesystem', enabled: true, pathAvailable: true });
    addLibrary({ libraryId: 'far', type: 'filesystem', enabled: true, pathAvailable: false });
    await db.albums.bulkPut([
      { albumId: 'a-near', libraryId: 'near', libraryIds: ['near'] },
      { albumId: 'a-far', libraryId: 'far', libraryIds: ['far'] }
    ]);
    // equal scores rank by descending trackId: the 30 tracks of the unreachable library come first
    const tracks = Array.from({ length: 60 }, (_, i) => ({
      trackId: `t${String(i).padStart(2, '0')}`,
      albumId: i >= 30 ? 'a-far' : 'a-near',
      title: `Quill ${i >= 30 ? 'Far' : 'Near'} ${i}`,
      href: `file:///q${i}.flac`
    }));
    await db.tracks.bulkPut(tracks);
    await rebuildSearchIndex();
    connectivity.override = undefined;

    box.show(SearchPage, { query: 'quill' });
    const near = Array.from({ length: 20 }, (_, i) => `Quill Near ${29 - i}`);
    await shown(near);
    const button = () => box.target.querySelector<HTMLButtonElement>('[data-testid="btn-show-remote"]');
    expect(button()?.textContent).toContain('(30)');

    button()!.click();
    await shown(Array.from({ length: 20 }, (_, i) => `Quill Far ${59 - i}`));
    expect(button()).toBeNull();
  });
});

test('nothing is said before the search answers, and an answer for a query the page no longer shows is dropped', async () => {
  // a worker that holds back its answers to one query until told
  const held: (() => void)[] = [];
  const heldIds = new Set<number>();
  let delivered = false;
  const slowFor = (text: string) => (): IndexWorker => {
    const inner = sameThreadIndexWorker();
    return {
      ...inner,
      postMessage(request: SearchIndexRequest) {
        if (request.kind === 'list' && request.query === text) {
          heldIds.add(request.id);
          held.push(() => inner.postMessage(request));
        } else inner.postMessage(request);
      },
      set onmessage(handler) {
        inner.onmessage = (event) => {
          handler?.(event);
          if (heldIds.has(event.data.id)) delivered = true;
        };
      },
      get onmessage() {
        return inner.onmessage;
      },
      set onerror(handler) {
        inner.onerror = handler;
      },
      get onerror() {
        return inner.onerror;
      }
    };
  };
  useSearchIndexWorker(slowFor('harbour'));
  addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
  await db.albums.bulkPut([{ albumId: 'a', libraryIds: ['on'] }]);
  await db.tracks.bulkPut([
    { trackId: 't1', albumId: 'a', title: 'Harbour Lights', href: 'file:///h.flac' },
    { trackId: 't2', albumId: 'a', title: 'Lantern', href: 'file:///l.flac' }
  ]);
  await rebuildSearchIndex();

  const props = $state({ query: 'harbour' });
  box.show(SearchPage, props);
  await vi.waitFor(() => expect(held).toHaveLength(1));
  flushSync();
  expect(box.target.querySelector('[data-testid="search-empty"]')).toBeNull();
  expect(titles()).toEqual([]);
  props.query = 'lantern';
  await shown(['Lantern']);
  held.forEach((answer) => answer());
  await vi.waitFor(() => expect(delivered).toBe(true));
  await Promise.resolve();
  await shown(['Lantern']);
});

test('a query handed over while the index is loading says nothing until the index is in, then shows its hits', async () => {
  useSearchIndexWorker(sameThreadIndexWorker);
  addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
  await db.albums.bulkPut([{ albumId: 'a', libraryIds: ['on'] }]);
  await db.tracks.bulkPut([{ trackId: 't1', albumId: 'a', title: 'Quillfeather', href: 'file:///q.flac' }]);
  searchState.ready = false;

  box.show(SearchPage, { query: 'quill' });
  await new Promise((next) => setTimeout(next, 0));
  flushSync();
  expect([titles(), box.target.querySelector('[data-testid="search-empty"]')]).toEqual([[], null]);

  // the main layout's load marks the index ready once its first build has ended
  await rebuildSearchIndex();
  searchState.ready = true;
  await shown(['Quillfeather']);
});

describe('a search asked as the navigation to the page begins', () => {
  // the same-thread worker, counting the searches that reach it
  let listed: unknown[] = [];
  const counting = (): IndexWorker => {
    const inner = sameThreadIndexWorker();
    const post = inner.postMessage.bind(inner);
    inner.postMessage = (request: SearchIndexRequest) => {
      if (request.kind === 'list') listed.push(request.query);
      post(request);
    };
    return inner;
  };

  beforeEach(async () => {
    listed = [];
    useSearchIndexWorker(counting);
    addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
    await db.albums.bulkPut([{ albumId: 'a', libraryIds: ['on'] }]);
    await db.tracks.bulkPut([{ trackId: 't1', albumId: 'a', title: 'Quillfeather', href: 'file:///q.flac' }]);
    await rebuildSearchIndex();
  });

  test("is the page's own search: asked as the text is handed over and again by the route's load, it reaches the index once", async () => {
    searchHitListAhead('quill', SHOWN_RESULT_LIMIT);
    searchHitListAhead('quill', SHOWN_RESULT_LIMIT);
    box.show(SearchPage, { query: 'quill' });
    await shown(['Quillfeather']);
    expect(listed).toEqual(['quill']);
  });

  test.each([
    ['another query', 'lantern', false],
    ['the same query before a rebuild that took in a track', 'quill', true]
  ])('is not taken for %s: the page searches itself', async (_case, asked, rebuilt) => {
    searchHitListAhead(asked, SHOWN_RESULT_LIMIT);
    if (rebuilt) {
      await db.tracks.put({ trackId: 't2', albumId: 'a', title: 'Quill Song', href: 'file:///s.flac' });
      await rebuildSearchIndex();
    }
    box.show(SearchPage, { query: 'quill' });
    await shown(rebuilt ? ['Quill Song', 'Quillfeather'] : ['Quillfeather']);
    expect(listed).toEqual([asked, 'quill']);
  });

  test('is not asked while the index is not ready', async () => {
    searchState.ready = false;
    searchHitListAhead('quill', SHOWN_RESULT_LIMIT);
    await new Promise((next) => setTimeout(next, 0));
    expect(listed).toEqual([]);
  });
});
