// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));

const capture = vi.hoisted(() => ({ captureError: vi.fn() }));
vi.mock('./analytics', () => capture);

import ToastList from './ui/ToastList.svelte';
import { createToastQueue, runWithErrorToast, toastQueue, withErrorToast } from './toasts.svelte';
import { errorMessage, toError } from './errors';

beforeEach(() => {
  toastQueue.clear();
  capture.captureError.mockClear();
});
afterEach(() => vi.useRealTimers());

describe('toast queue', () => {
  test('the 21st push removes the oldest; the list holds 20', () => {
    const ids = Array.from({ length: 21 }, (_, i) => toastQueue.push({ message: `m${i}` }));
    expect(toastQueue.list).toHaveLength(20);
    expect(toastQueue.list[0].id).toBe(ids[1]);
    expect(toastQueue.list.at(-1)!.message).toBe('m20');
    expect(ids[0]).toMatch(/^[A-Za-z0-9_-]{21}$/);
  });

  test('push defaults, dropped fields, dismiss of unknown id, snapshot and hasErrors', () => {
    const q = createToastQueue({ maxItems: 3 });
    expect(q.hasErrors()).toBe(false);
    const id = q.push({ message: 'x', extra: 1 } as never);
    const [t] = q.snapshot();
    expect(t).toEqual({
      id,
      type: 'warning',
      message: 'x',
      copyable: false,
      timestamp: expect.any(Number),
      context: undefined,
      detail: undefined,
      href: undefined,
      onRetry: undefined
    });
    expect('extra' in t).toBe(false);
    q.dismiss('nope');
    expect(q.list).toHaveLength(1);
    expect(q.hasErrors()).toBe(true);
    q.dismiss(id);
    expect(q.hasErrors()).toBe(false);
  });

  test('a time-out of 3,000 ms removes the toast unless it was dismissed first', () => {
    vi.useFakeTimers();
    const q = createToastQueue();
    q.push({ message: 'timed', timeout: 3000 });
    const early = q.push({ message: 'gone early', timeout: 3000 });
    q.push({ message: 'stays' });
    q.dismiss(early);
    vi.advanceTimersByTime(2999);
    expect(q.list.map((t) => t.message)).toEqual(['timed', 'stays']);
    vi.advanceTimersByTime(1);
    expect(q.list.map((t) => t.message)).toEqual(['stays']);
  });
});

describe('withErrorToast', () => {
  test.each([
    [new Error('share gone'), 'LIBRARY SCAN | share gone'],
    ['plain text failure', 'LIBRARY SCAN | plain text failure'],
    [{ code: 1 }, 'LIBRARY SCAN | Undefined Error'],
    [new Error(''), 'LIBRARY SCAN | Undefined Error']
  ])('failure %j gives one toast, one report, no value', async (failure, text) => {
    const onFinally = vi.fn();
    const wrapped = withErrorToast(
      async () => {
        throw failure;
      },
      { context: 'Library Scan', onFinally }
    );
    expect(await wrapped()).toBeUndefined();
    expect(toastQueue.list.map((t) => [t.message, t.type])).toEqual([[text, 'warn']]);
    expect(capture.captureError).toHaveBeenCalledWith(expect.any(Error), {
      context: 'Library Scan',
      error_level: 'warn'
    });
    expect(onFinally).toHaveBeenCalledOnce();
  });

  test('success passes arguments and result through; a failing onSuccess is reported like the operation', async () => {
    const q = createToastQueue();
    const onSuccess = vi.fn();
    expect(await withErrorToast(async (a: number, b: number) => a + b, { onSuccess, errorQueue: q })(2, 3)).toBe(5);
    expect(onSuccess).toHaveBeenCalledWith(5);
    const r = await runWithErrorToast(async () => 1, {
      level: 'error',
      errorQueue: q,
      onSuccess: () => {
        throw new Error('after');
      }
    });
    expect(r).toBeUndefined();
    expect(q.list.map((t) => [t.message, t.type])).toEqual([['UNNAMED OPERATION | after', 'error']]);
    expect(toastQueue.list).toHaveLength(0);
  });
});

test('errorMessage and toError', () => {
  expect(errorMessage('x')).toBe('x');
  expect(errorMessage(new Error('m'))).toBe('m');
  expect(errorMessage(null)).toBe('Undefined Error');
  const e = new Error('same');
  expect(toError(e)).toBe(e);
  expect(toError('t').message).toBe('t');
  expect(toError(42).message).toBe('42');
  expect(toError({}).message).toBe('[object Object]');
});

describe('ToastList', () => {
  test('dismiss, copy of detail before message, retry and back link', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const q = createToastQueue();
    const onRetry = vi.fn();
    q.push({
      message: 'Playback failed: gone',
      detail: 'gone',
      context: 'Playback',
      type: 'error',
      copyable: true,
      onRetry,
      href: '/app'
    });
    q.push({ message: 'second' });
    const target = document.createElement('div');
    const view = mount(ToastList, {
      target,
      props: {
        get errors() {
          return q.list;
        },
        onDismiss: (id: string) => q.dismiss(id)
      }
    });
    flushSync();
    const first = target.querySelectorAll('[role="alert"]')[0];
    expect(first.classList.contains('alert-error')).toBe(true);
    expect(first.querySelector('.badge')!.textContent).toBe('Playback');
    (first.querySelector('[title="Click to copy error"]') as HTMLElement).click();
    (first.querySelector('[title="Copy error"]') as HTMLElement).click();
    expect(writeText.mock.calls).toEqual([['gone'], ['gone']]);
    (first.querySelector('[title="Retry"]') as HTMLElement).click();
    expect(onRetry).toHaveBeenCalledOnce();
    expect(first.querySelector('a[title="Navigate back"]')!.getAttribute('href')).toBe('/app');
    const second = target.querySelectorAll('[role="alert"]')[1];
    expect(second.querySelector('[title="Copy error"]')).toBeNull();
    (second.querySelector('[title="Click to copy error"]') as HTMLElement).click();
    expect(writeText).toHaveBeenLastCalledWith('second');
    (first.querySelector('[title="Dismiss"]') as HTMLElement).click();
    flushSync();
    expect(target.querySelectorAll('[role="alert"]')).toHaveLength(1);
    unmount(view);
  });
});
