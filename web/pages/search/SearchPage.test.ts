// @vitest-environment happy-dom
// The search page follows the index: its query is searched again whenever a rebuild of the index
// ends (a search made while one runs finds nothing), in the worker as on the page.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));

import SearchPage from './SearchPage.svelte';
import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import { rebuildSearchIndex, searchState, useSearchIndexWorker } from '$library/search.svelte';
import { connectivity } from '$shell/connectivity.svelte';
import { sameThreadIndexWorker } from '$testing/sameThreadIndexWorker';

let target: HTMLElement;
let view: ReturnType<typeof mount> | undefined;

const titles = () => [...target.querySelectorAll('[data-testid="track-title"]')].map((e) => e.textContent?.trim());
const shown = async (expected: unknown[]) =>
  vi.waitFor(() => {
    flushSync();
    expect(titles()).toEqual(expected);
    if (!expected.length) expect(target.querySelector('[data-testid="search-empty"]')).not.toBeNull();
  });

beforeEach(async () => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  clearLibraries();
  await freshDatabase();
  connectivity.override = 'online';
  searchState.ready = true;
  target = document.createElement('div');
  document.body.appendChild(target);
});
afterEach(() => {
  if (view) unmount(view);
  view = undefined;
  target.remove();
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

    view = mount(SearchPage, { target, props: { query: 'quill' } });
    await shown(['Quillfeather']);

    // a track arrives; the rebuild that takes it in empties the index first
    await db.tracks.put({ trackId: 't2', albumId: 'a', title: 'Quill Song', href: 'file:///s.flac' });
    await rebuildSearchIndex();
    await shown(['Quill Song', 'Quillfeather']);
  });
});
