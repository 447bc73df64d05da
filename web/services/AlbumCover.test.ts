// @vitest-environment happy-dom
// A cover box in a grid of hundreds: its picture is drawn as it comes, not faded in (a fading
// image is a compositing layer of its own in the webview, and a scrolled grid left the web process
// holding that memory after the grid was gone), and it leaves no object URL behind when it goes.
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
import { markCoverAvailable, markCoverMissing } from './covers/coverRecords';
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
])('%s is drawn without a fade, and nothing of it stays when its boxes go', async (_, state, record) => {
  const ids = ['a1', 'a2', 'a3'];
  for (const id of ids) await record(id);
  const views = ids.map((albumId) => mount(AlbumCover, { target, props: { album: { albumId, title: albumId } } }));
  await vi.waitFor(() => {
    flushSync();
    const states = [...target.querySelectorAll('[data-testid="album-cover"]')].map((b) => b.getAttribute('data-state'));
    expect(states).toEqual(ids.map(() => state));
  });
  const pictures = [...target.querySelectorAll('[data-testid="album-cover"] img')];
  expect(pictures).toHaveLength(ids.length);
  for (const picture of pictures) expect(picture.className).not.toMatch(/transition|animate|opacity/);
  expect(live.size).toBe(state === 'stored' ? ids.length : 0);

  for (const view of views) unmount(view);
  expect(live.size).toBe(0);
  expect(target.querySelector('[data-testid="album-cover"]')).toBeNull();
});
