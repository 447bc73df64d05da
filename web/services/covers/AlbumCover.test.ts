// @vitest-environment happy-dom
// Cover boxes in a grid: each shows its picture, and a box that goes leaves no object URL (nor
// the blob it holds) behind, whether it showed a stored cover or the placeholder.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));
vi.mock('$shell/appStorage', () => ({
  coverBlobUrl: vi.fn(async (name: string) => URL.createObjectURL(new Blob([name], { type: 'image/jpeg' })))
}));

import AlbumCover from './AlbumCover.svelte';
import { markCoverAvailable, markCoverMissing } from './coverRecords';
import { freshDatabase } from '$testing/testDatabase';

const live = new Set<string>();
let target: HTMLElement;

beforeEach(async () => {
  await freshDatabase();
  live.clear();
  let made = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const url = `blob:korvel://localhost/${made++}`;
    live.add(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void live.delete(url));
  target = document.createElement('div');
  document.body.appendChild(target);
});
afterEach(() => {
  target.remove();
  vi.restoreAllMocks();
});

test.each([
  ['a stored cover', 'stored', (id: string) => markCoverAvailable(id, [`${id}-cover.jpg`])],
  ['a cover known to be missing', 'missing', (id: string) => markCoverMissing(id)]
])('%s is shown, and nothing of it stays when its boxes go', async (_, state, record) => {
  const ids = ['a1', 'a2', 'a3'];
  for (const id of ids) await record(id);
  const views = ids.map((albumId) => mount(AlbumCover, { target, props: { album: { albumId, title: albumId } } }));
  await vi.waitFor(() => {
    flushSync();
    const states = [...target.querySelectorAll('[data-testid="album-cover"]')].map((b) => b.getAttribute('data-state'));
    expect(states).toEqual(ids.map(() => state));
  });
  expect(target.querySelectorAll('[data-testid="album-cover"] img')).toHaveLength(ids.length);
  expect(live.size).toBe(state === 'stored' ? ids.length : 0);

  for (const view of views) unmount(view);
  expect(live.size).toBe(0);
  expect(target.querySelector('[data-testid="album-cover"]')).toBeNull();
});
