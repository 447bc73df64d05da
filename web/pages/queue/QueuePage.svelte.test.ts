// @vitest-environment happy-dom
// The queue page reads the albums of its entries only, however large the library: reading all
// of them held up its first frame for most of a second.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));

import QueuePage from './QueuePage.svelte';
import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import { queue } from '$playback';
import { mountBox } from '$testing/mountBox';

const box = mountBox();
const titles = () => [...box.target.querySelectorAll('[data-testid="track-title"]')].map((e) => e.textContent?.trim());
const entry = (n: number, albumId: string) => ({
  index: n - 1,
  trackId: `t${n}`,
  albumId,
  title: `Song ${n}`,
  track: { no: n, of: 9 }
});

beforeEach(async () => {
  await freshDatabase();
  await db.albums.bulkPut(
    Array.from({ length: 50 }, (_, i) => ({ albumId: `a${i}`, libraryId: 'lib', libraryIds: ['lib'] }))
  );
  queue.splice(0, queue.length, entry(1, 'a1'), entry(2, 'a2'), entry(3, 'a1'));
});
afterEach(() => {
  queue.splice(0, queue.length);
  vi.restoreAllMocks();
});

test("reads the albums of the queue's entries once each, and those of entries queued later when they come", async () => {
  const wholeTable = vi.spyOn(db.albums, 'toArray');
  const keyed = vi.spyOn(db.albums, 'bulkGet');
  box.show(QueuePage);
  await vi.waitFor(() => {
    flushSync();
    expect(titles()).toEqual(['Song 1', 'Song 2', 'Song 3']);
  });
  expect(keyed.mock.calls.map(([keys]) => keys)).toEqual([['a1', 'a2']]);
  queue.push(entry(4, 'a7'), entry(5, 'a2'));
  await vi.waitFor(() => {
    flushSync();
    expect(titles()).toEqual(['Song 1', 'Song 2', 'Song 3', 'Song 4', 'Song 5']);
  });
  await vi.waitFor(() => expect(keyed.mock.calls.map(([keys]) => keys)).toEqual([['a1', 'a2'], ['a7']]));
  expect(wholeTable).not.toHaveBeenCalled();
});
