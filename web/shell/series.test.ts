import { describe, expect, test, vi } from 'vitest';
import {
  collect,
  failFast,
  filterSeries,
  filterSeriesSync,
  mapSeries,
  mapSeriesSync,
  reduceSeries,
  reduceSeriesSync,
  reduceSeriesValue,
  reduceSeriesValueSync,
  throw as throwStrategy
} from './series';

const boom = (n: number) => new Error(`fail ${n}`);
// fails on the items listed, doubles the others
const stepFailingOn =
  (...bad: number[]) =>
  async (n: number) => {
    if (bad.includes(n)) throw boom(n);
    return n * 2;
  };

describe('mapSeries strategies with a failing step', () => {
  const items = [1, 2, 3, 4, 5];

  test('collect keeps going and reports each failure with its index', async () => {
    const onError = vi.fn();
    const onFailure = vi.fn();
    const r = await mapSeries(items, stepFailingOn(2, 4), { onError, onFailure });
    expect(r.results).toEqual([2, 6, 10]);
    expect(r.errors.map((e) => [e.item, e.index, (e.error as Error).message])).toEqual([
      [2, 1, 'fail 2'],
      [4, 3, 'fail 4']
    ]);
    expect(r.failure).toBe(false);
    expect(onError.mock.calls.map((c) => c[0].total)).toEqual([5, 5]);
    expect(onFailure).not.toHaveBeenCalled();
  });

  test('failFast drops earlier results and names the failing item', async () => {
    const onFailure = vi.fn();
    const seen: number[] = [];
    const r = await mapSeries(items, async (n) => (seen.push(n), stepFailingOn(3)(n)), {
      strategy: failFast,
      onFailure
    });
    expect(r).toEqual({ results: [], errors: [], failure: { item: 3, error: boom(3), index: 2 } });
    expect(seen).toEqual([1, 2, 3]);
    expect(onFailure).toHaveBeenCalledWith({ item: 3, error: boom(3), index: 2 });
  });

  test('throw rejects with the step error itself and calls no callback', async () => {
    const onError = vi.fn();
    const error = boom(2);
    const r = mapSeries(
      items,
      async (n) => {
        if (n === 2) throw error;
        return n;
      },
      { strategy: 'throw', onError }
    );
    await expect(r).rejects.toBe(error);
    expect(onError).not.toHaveBeenCalled();
  });

  test('a failing onError fails the whole call', async () => {
    await expect(
      mapSeries(items, stepFailingOn(1), {
        onError: () => {
          throw new Error('handler broke');
        }
      })
    ).rejects.toThrow('handler broke');
  });

  test('a failing onProgress counts as the item failure', async () => {
    const r = await mapSeries([1, 2], async (n) => n, {
      onProgress: ({ item }) => {
        if (item === 1) throw new Error('progress');
      }
    });
    expect(r.results).toEqual([2]);
    expect(r.errors[0]).toMatchObject({ item: 1, index: 0 });
  });
});

describe('mapSeries walking', () => {
  test('one item at a time, never two at once', async () => {
    let running = 0;
    let most = 0;
    await mapSeries([1, 2, 3], async () => {
      most = Math.max(most, ++running);
      await new Promise((r) => setTimeout(r, 2));
      running--;
    });
    expect(most).toBe(1);
  });

  test('empty list calls nothing; no-value steps advance the index without progress', async () => {
    const onProgress = vi.fn();
    expect(await mapSeries([], async () => 1, { onProgress })).toEqual({ results: [], errors: [], failure: false });
    const indexes: number[] = [];
    const r = await mapSeries(['a', 'b', 'c'], async (x, i) => (indexes.push(i), x === 'b' ? undefined : x), {
      onProgress
    });
    expect(r.results).toEqual(['a', 'c']);
    expect(indexes).toEqual([0, 1, 2]);
    expect(onProgress.mock.calls.map((c) => c[0])).toEqual([
      { item: 'a', result: 'a', index: 0, total: 3 },
      { item: 'c', result: 'c', index: 2, total: 3 }
    ]);
  });

  test.each([
    ['succeeds', (n: number) => n],
    [
      'fails',
      () => {
        throw new Error('x');
      }
    ]
  ])('take 1 visits only the first item when it %s, total 1', async (_, step) => {
    const seen: number[] = [];
    const onError = vi.fn();
    const onProgress = vi.fn();
    await mapSeries([7, 8, 9], async (n) => (seen.push(n), step(n)), { take: 1, onError, onProgress });
    expect(seen).toEqual([7]);
    const reported = onError.mock.calls[0]?.[0].total ?? onProgress.mock.calls[0]?.[0].total;
    expect(reported).toBe(1);
  });

  test('async sequences and pending items; the curried form; pause after successes', async () => {
    async function* gen() {
      yield 1;
      yield 2;
      yield 3;
    }
    const r = await mapSeries(gen(), async (n: number) => n + 1, { take: 2 });
    expect(r.results).toEqual([2, 3]);
    const pending = await mapSeries([Promise.resolve(4), 5], async (n: number) => n);
    expect(pending.results).toEqual([4, 5]);
    const double = mapSeries(async (n: number) => n * 2);
    expect((await double([1, 2])).results).toEqual([2, 4]);
    vi.useFakeTimers();
    try {
      const paused = mapSeries([1, 2], async (n: number) => n, { pause: 1000 });
      await vi.advanceTimersByTimeAsync(1500);
      let settled = false;
      void paused.then(() => (settled = true));
      await Promise.resolve();
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(600);
      expect((await paused).results).toEqual([1, 2]);
    } finally {
      vi.useRealTimers();
    }
  });

  test('a failing sequence fails the whole call', async () => {
    async function* broken() {
      yield 1;
      throw new Error('source gone');
    }
    await expect(mapSeries(broken(), async (n: number) => n)).rejects.toThrow('source gone');
  });
});

describe('filterSeries', () => {
  const libs = [
    { id: 1, type: 'filesystem' },
    { id: 2, type: 'smb' },
    { id: 3, type: 'filesystem ' }
  ];
  test('a field-match record matches strictly', async () => {
    expect((await filterSeries(libs, { type: 'filesystem' })).results).toEqual([libs[0]]);
    expect(filterSeriesSync(libs, { type: 'smb' }).results).toEqual([libs[1]]);
  });
  test('a failing predicate follows the strategy', async () => {
    const r = await filterSeries([1, 2, 3], async (n) => {
      if (n === 2) throw new Error('bad');
      return n > 1;
    });
    expect(r.results).toEqual([3]);
    expect(r.errors[0].index).toBe(1);
    const curried = filterSeries((n: number) => n % 2 === 1, { strategy: collect });
    expect((await curried([1, 2, 3])).results).toEqual([1, 3]);
  });
});

describe('reduce helpers', () => {
  const add = async (acc: number, n: number) => {
    if (n === 3) throw boom(3);
    return acc + n;
  };
  test('default failFast stops at the first failure; the value form keeps the accumulator before it', async () => {
    const r = await reduceSeries([1, 2, 3, 4], add, 0);
    expect(r).toEqual({ results: [], errors: [], failure: { item: 3, error: boom(3), index: 2 } });
    const v = await reduceSeriesValue([1, 2, 3, 4], add, 0);
    expect(v).toEqual({ value: 3, errors: [], failure: { item: 3, error: boom(3), index: 2 } });
    expect(await reduceSeries([1, 2, 3, 4], add, 0, { storePartialResults: false })).toEqual(v);
  });
  test('collect keeps the accumulator across a failure; partial results per item', async () => {
    const r = await reduceSeries([1, 2, 3, 4], add, 0, { strategy: 'collect' });
    expect(r.results).toEqual([1, 3, 7]);
    expect(r.errors).toHaveLength(1);
    expect((await reduceSeriesValue([1, 2, 3, 4], add, 0, { strategy: collect })).value).toBe(7);
  });
  test('throw rethrows and runs nothing more', async () => {
    const seen: number[] = [];
    await expect(
      reduceSeriesValue([1, 3, 4], async (a: number, n: number) => (seen.push(n), add(a, n)), 0, {
        strategy: throwStrategy
      })
    ).rejects.toEqual(boom(3));
    expect(seen).toEqual([1, 3]);
  });
  test('synchronous twins behave alike', () => {
    const addSync = (acc: number, n: number) => {
      if (n === 3) throw boom(3);
      return acc + n;
    };
    expect(reduceSeriesValueSync([1, 2, 3], addSync, 0).value).toBe(3);
    expect(reduceSeriesSync([1, 2, 4], addSync, 0)).toEqual({ results: [1, 3, 7], errors: [], failure: false });
    const m = mapSeriesSync([1, 2, 3], (n) => {
      if (n === 2) throw boom(2);
      return n;
    });
    expect(m.results).toEqual([1, 3]);
    expect(() =>
      mapSeriesSync(
        [1],
        () => {
          throw boom(1);
        },
        { strategy: 'throw' }
      )
    ).toThrow('fail 1');
    expect(mapSeriesSync((n: number) => n + 1)([1]).results).toEqual([2]);
  });
});
