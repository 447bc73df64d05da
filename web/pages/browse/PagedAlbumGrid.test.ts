// @vitest-environment happy-dom
// The paged grid in the page: a page whose records all point to deleted albums reads on to the
// albums after it, instead of leaving an empty list that never asks for more.
import 'fake-indexeddb/auto';
import { expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { db } from '$library/database';
import { markDownloaded } from '$services';
import { pageBox } from '$testing/pageBox';
import BrowseCategoryPage from './BrowseCategoryPage.svelte';

const box = pageBox();

test('offline albums: a first page of deleted albums is followed by the next page', async () => {
  // 25 offline albums, the 20 newest deleted since: the first page keeps none of them
  for (let i = 0; i < 25; i++) {
    const albumId = `album-${String(i).padStart(2, '0')}`;
    await markDownloaded({
      itemId: albumId,
      type: 'album',
      offlineAt: `2026-01-01T00:00:${String(i).padStart(2, '0')}Z`
    });
    if (i < 5) await db.albums.put({ albumId, title: `Kept ${i}`, tracks: 3 });
  }
  box.show(BrowseCategoryPage, { categoryKey: 'offline' });
  const titles = () =>
    [...box.target.querySelectorAll('[data-testid="album-title-link"]')].map((a) => a.textContent?.trim());
  await vi.waitFor(() => {
    flushSync();
    expect(titles()).toEqual(['Kept 4', 'Kept 3', 'Kept 2', 'Kept 1', 'Kept 0']);
  });
  expect(box.target.querySelector<HTMLElement>('[data-testid="browse-album-grid"]')?.dataset.loadedCount).toBe('5');
});
