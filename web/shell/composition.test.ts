import { describe, expect, test, vi } from 'vitest';
import { failFast } from './series';
import { assignField, flowSync, pipeAsync, withHooks } from './composition';

describe('composition', () => {
  test('pipeAsync stops at the first function that gives nothing', async () => {
    const later = vi.fn();
    expect(
      await pipeAsync(
        async (n: number) => n + 1,
        (n: number) => n * 10
      )(1)
    ).toBe(20);
    expect(await pipeAsync(() => undefined, later)(1)).toBeUndefined();
    expect(later).not.toHaveBeenCalled();
    expect(await pipeAsync()(Promise.resolve(5))).toBe(5);
    expect(await pipeAsync(later)(undefined)).toBeUndefined();
  });

  test('withHooks swallows a failure, then onError, then onFinally', async () => {
    const order: string[] = [];
    const wrapped = withHooks(
      async () => {
        order.push('op');
        throw new Error('no');
      },
      {
        onStart: () => order.push('start'),
        onSuccess: () => order.push('success'),
        onError: async (e) => order.push(`error:${(e as Error).message}`),
        onFinally: () => order.push('finally')
      }
    );
    expect(await wrapped()).toBeNull();
    expect(order).toEqual(['start', 'op', 'error:no', 'finally']);
    const fin = vi.fn();
    const failingHandler = withHooks(
      async () => {
        throw new Error('a');
      },
      {
        onError: () => {
          throw new Error('handler');
        },
        onFinally: fin
      }
    );
    await expect(failingHandler()).rejects.toThrow('handler');
    expect(fin).toHaveBeenCalled();
    expect(await withHooks(async (a: number, b: number) => a + b)(2, 3)).toBe(5);
  });

  test('flowSync merges, names failing operations and honours the strategy', () => {
    const onError = vi.fn();
    function addB() {
      return { b: 2 };
    }
    const ops = [addB, () => [1], assignField('c', (s) => (s.b as number) + 1), assignField('d', () => undefined)];
    const r = flowSync(ops, { onError })({ a: 1 });
    expect(r.value).toEqual({ a: 1, b: 2, c: 3 });
    expect(r.failure).toBe(false);
    expect(r.errors).toHaveLength(1);
    expect(r.errors[0].operation).toBe('operation-1');
    expect((r.errors[0].error as Error).message).toBe('Operation operation-1 must return a non-null, non-array object');
    expect(onError.mock.calls[0][0]).toMatchObject({ operation: 'operation-1', index: 1, total: 4 });

    const ff = flowSync(ops, { strategy: failFast })({ a: 1 });
    expect(ff.value).toEqual({ a: 1, b: 2 });
    expect(ff.failure).toMatchObject({ operation: 'operation-1', index: 1 });
    expect(() => flowSync(ops, { strategy: 'throw' })({})).toThrow('must return a non-null, non-array object');
  });

  test.each([
    [() => flowSync('x' as never), 'flowSync() requires an array of operations'],
    [() => flowSync([1 as never]), 'flowSync() requires every operation to be a function'],
    [() => flowSync([])([] as never), 'flowSync() requires initialState to be a non-null, non-array object'],
    [() => flowSync([])(null as never), 'flowSync() requires initialState to be a non-null, non-array object']
  ])('flowSync type error %#', (call, message) => {
    expect(call).toThrow(TypeError);
    expect(call).toThrow(message);
  });
});
