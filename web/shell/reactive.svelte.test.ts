// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import Dexie, { type EntityTable } from 'dexie';
import { afterEach, describe, expect, test, vi } from 'vitest';

vi.mock('svelte', () => import('$testing/svelteClient'));

import { useClipboard } from './clipboard.svelte';
import { useLiveQuery } from './liveQuery.svelte';

const settle = () => new Promise((r) => setTimeout(r, 20));
const until = (check: () => void) => vi.waitFor(check, { timeout: 2000, interval: 5 });

describe('useClipboard', () => {
  afterEach(() => vi.useRealTimers());
  test('copied for 2,000 ms after each copy, each on its own timer; failures unreported', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockRejectedValue(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const clip = useClipboard();
    expect(clip.copied).toBe(false);
    clip.copy('first');
    expect(clip.copied).toBe(true);
    vi.advanceTimersByTime(1500);
    clip.copy('second');
    vi.advanceTimersByTime(500);
    // the first copy's timer clears the flag although the second is younger
    expect(clip.copied).toBe(false);
    expect(writeText.mock.calls).toEqual([['first'], ['second']]);
  });
});

describe('useLiveQuery', () => {
  interface Album {
    albumId: string;
    libraryId: string;
  }
  const db = new Dexie('live-query-test') as Dexie & { albums: EntityTable<Album, 'albumId'> };
  db.version(1).stores({ albums: 'albumId, libraryId' });

  test('follows table changes, restarts on dependency change, and keeps the last value on failure', async () => {
    await db.albums.bulkPut([
      { albumId: 'a1', libraryId: 'L1' },
      { albumId: 'a2', libraryId: 'L2' }
    ]);
    const filter = $state({ libraryId: 'L1', fail: false });
    let record!: ReturnType<typeof useLiveQuery<Album[]>>;
    const stop = $effect.root(() => {
      record = useLiveQuery(
        () => {
          if (filter.fail) throw new Error('query broke');
          return db.albums.where('libraryId').equals(filter.libraryId).toArray();
        },
        () => [filter.libraryId, filter.fail]
      );
    });
    expect(record.isLoading).toBe(true);
    expect(record.current).toBeUndefined();
    await until(() => expect(record.current?.map((a) => a.albumId)).toEqual(['a1']));
    expect(record.isLoading).toBe(false);

    await db.albums.put({ albumId: 'a3', libraryId: 'L1' });
    await until(() => expect(record.current!.map((a) => a.albumId)).toEqual(['a1', 'a3']));

    filter.libraryId = 'L2';
    await until(() => expect(record.current!.map((a) => a.albumId)).toEqual(['a2']));

    filter.fail = true;
    await until(() => expect((record.error as Error | undefined)?.message).toBe('query broke'));
    expect(record.isLoading).toBe(false);
    expect(record.current!.map((a) => a.albumId)).toEqual(['a2']);

    filter.fail = false;
    await until(() => expect(record.error).toBeUndefined());

    stop();
    await db.albums.put({ albumId: 'a4', libraryId: 'L2' });
    await settle();
    expect(record.current!.map((a) => a.albumId)).toEqual(['a2']);
  });

  test('an undefined answer means still loading and keeps the last value', async () => {
    let answer: string | undefined = 'x';
    const trigger = $state({ n: 0 });
    let record!: ReturnType<typeof useLiveQuery<string>>;
    const stop = $effect.root(() => {
      record = useLiveQuery<string>(
        () => answer as string,
        () => trigger.n
      );
    });
    await until(() => expect([record.current, record.isLoading]).toEqual(['x', false]));
    answer = undefined;
    trigger.n++;
    await until(() => expect([record.current, record.isLoading]).toEqual(['x', true]));
    stop();
  });
});
