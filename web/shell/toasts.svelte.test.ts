// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));

const capture = vi.hoisted(() => ({ captureError: vi.fn() }));
vi.mock('./analytics', () => capture);

import ToastList from './ui/ToastList.svelte';
import {
  createToastQueue,
  DEFAULT_TOAST_TIMEOUT,
  runWithErrorToast,
  toastQueue,
  withErrorToast
} from './toasts.svelte';
import { errorMessage, toError } from './errors';
import { contextKey, UserFacingError } from './failureText';
import { setLocale } from './translations.svelte';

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
      onRetry: undefined,
      count: 1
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

  test('a toast without a time-out leaves by itself after a few seconds; 0 keeps it', () => {
    vi.useFakeTimers();
    const q = createToastQueue();
    q.push({ message: 'goes', type: 'error' });
    q.push({ message: 'kept', type: 'error', timeout: 0 });
    vi.advanceTimersByTime(DEFAULT_TOAST_TIMEOUT - 1);
    expect(q.list.map((t) => t.message)).toEqual(['goes', 'kept']);
    vi.advanceTimersByTime(1);
    expect(q.list.map((t) => t.message)).toEqual(['kept']);
    expect(DEFAULT_TOAST_TIMEOUT).toBeGreaterThanOrEqual(3_000);
    expect(DEFAULT_TOAST_TIMEOUT).toBeLessThanOrEqual(15_000);
  });

  test('identical toasts merge into one with a count and a fresh time; different ones stack', () => {
    vi.useFakeTimers();
    const q = createToastQueue();
    const first = q.push({ message: 'same', type: 'error' });
    vi.advanceTimersByTime(DEFAULT_TOAST_TIMEOUT - 100);
    expect(q.push({ message: 'same', type: 'error' })).toBe(first);
    q.push({ message: 'same', type: 'warn' });
    q.push({ message: 'other', type: 'error' });
    expect(q.list.map((t) => [t.message, t.type, t.count])).toEqual([
      ['same', 'error', 2],
      ['same', 'warn', 1],
      ['other', 'error', 1]
    ]);
    // the merged toast's time started again at the repeat
    vi.advanceTimersByTime(200);
    expect(q.list[0].id).toBe(first);
    vi.advanceTimersByTime(DEFAULT_TOAST_TIMEOUT);
    expect(q.list).toHaveLength(0);
    // once gone, the same push makes a new toast
    expect(q.push({ message: 'same', type: 'error' })).not.toBe(first);
  });

  test('the list shows the count of a merged toast', () => {
    const q = createToastQueue();
    q.push({ message: 'again', type: 'error' });
    q.push({ message: 'again', type: 'error' });
    const target = document.createElement('div');
    const view = mount(ToastList, { target, props: { errors: q.list } });
    flushSync();
    expect(target.querySelectorAll('[role="alert"]')).toHaveLength(1);
    expect(target.querySelector('[data-toast-count]')!.textContent).toBe('×2');
    unmount(view);
  });
});

describe('withErrorToast', () => {
  const scanFailed = 'The search for this library on the network failed.';
  test.each([
    [new Error('fetch http://10.0.0.9:8200/rootDesc.xml: Failed to fetch'), 'Check that the network'],
    [new SyntaxError("JSON Parse error: Unrecognized token '<'"), 'The server sent an answer Korvel cannot read'],
    ['HTTP 503 from http://relay.example/api', 'Check that the network'],
    [{ code: 1 }, 'Try again. If it keeps failing, the log holds the details.'],
    [new Error(''), 'Try again. If it keeps failing, the log holds the details.']
  ])(
    'failure %j: one toast saying what failed and what to do, the raw text in the log only',
    async (failure, advice) => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      const onFinally = vi.fn();
      const wrapped = withErrorToast(
        async () => {
          throw failure;
        },
        { context: 'Library Scan', onFinally }
      );
      expect(await wrapped()).toBeUndefined();
      expect(toastQueue.list).toHaveLength(1);
      const [toast] = toastQueue.list;
      expect(toast.type).toBe('warn');
      expect(toast.message.startsWith(`${scanFailed} `)).toBe(true);
      expect(toast.message).toContain(advice);
      // no address, parser text or log heading reaches the screen
      expect(toast.message).not.toMatch(/https?:|JSON|token|LIBRARY SCAN|\|/);
      expect(toast.context ?? '').not.toMatch(/LIBRARY SCAN/);
      expect(warn).toHaveBeenCalledWith(`LIBRARY SCAN | ${errorMessage(failure)}`);
      expect(capture.captureError).toHaveBeenCalledWith(expect.any(Error), {
        context: 'Library Scan',
        error_level: 'warn'
      });
      expect(onFinally).toHaveBeenCalledOnce();
      warn.mockRestore();
    }
  );

  test('an unknown context still says that something failed; a text written for people is shown as it is', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const q = createToastQueue();
    await runWithErrorToast(
      () => {
        throw new Error('boom');
      },
      { context: 'Never Named Before', errorQueue: q }
    );
    await runWithErrorToast(
      () => {
        throw new UserFacingError('The file is not a Korvel backup.');
      },
      { context: 'Restore from File', errorQueue: q }
    );
    expect(q.list.map((t) => t.message)).toEqual([
      'Something went wrong. Try again. If it keeps failing, the log holds the details.',
      'The file is not a Korvel backup.'
    ]);
    vi.restoreAllMocks();
  });

  test('in Italian the toast is Italian', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    setLocale('it');
    try {
      const q = createToastQueue();
      await runWithErrorToast(
        () => {
          throw new TypeError('Failed to fetch');
        },
        { context: 'ALBUM ADVANCED COVER DOWNLOAD', errorQueue: q }
      );
      expect(q.list[0].message).toBe(
        'Non è stato possibile scaricare la copertina. Controlla che la rete e il server siano accesi, poi riprova.'
      );
    } finally {
      setLocale('en');
      vi.restoreAllMocks();
    }
  });

  test('every context the interface uses has its own sentence of what failed, in both languages', async () => {
    const en = (await import('./i18n/en')).default.errors.failed as Record<string, string>;
    const it = (await import('./i18n/it')).default.errors!.failed as Record<string, string>;
    const used = [
      'Library Scan',
      'SMB CONNECTIVITY',
      'SMB Proxy Restart',
      'SSDP Response',
      'SSDP Error',
      'SSDP Panel Scan',
      'Welcome SSDP Scan',
      'Recommend Journey',
      'ALBUM ADVANCED COVER DOWNLOAD',
      'ALBUM ADVANCED ENRICH',
      'ALBUM RESYNC FROM SOURCE',
      'POST RECONCILE REFRESH',
      'ALBUM COVER DOWNLOAD',
      'ALBUM RESOLVE',
      'Refresh Recommendations',
      'Restore from Backup',
      'Restore from File',
      'Scanner Cancel',
      'Search Index',
      'Delete Library',
      'MUSICBRAINZ APPLY MATCH',
      'Settings AI Recommendations',
      'Home Random Picks'
    ];
    for (const context of used) {
      expect(en[contextKey(context)], context).toBeTruthy();
      expect(it[contextKey(context)], context).toBeTruthy();
    }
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
    expect(q.list.map((t) => [t.message, t.type])).toEqual([
      ['Something went wrong. Try again. If it keeps failing, the log holds the details.', 'error']
    ]);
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
