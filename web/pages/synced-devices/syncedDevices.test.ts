// @vitest-environment happy-dom
// The synced devices page follows what the native export server tells it: the code in force and
// a pause of pairing after too many wrong codes, shown while it lasts.
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));
vi.mock('$app/state', () => ({ page: { data: { isDebug: false } } }));
vi.mock('$shell/appStorage', async (original) => ({
  ...(await original<typeof import('$shell/appStorage')>()),
  syncExportFile: async () => ({ fullPath: '/data/exports/sync-database.json', folder: '/data/exports' })
}));

// The native side: the export server's start answer, and the events it sends, by name.
const native = vi.hoisted(() => ({ handlers: new Map<string, (event: { payload: unknown }) => void>() }));
vi.mock('$shell/native', () => ({
  invoke: vi.fn(async (cmd: string) => {
    if (cmd === 'start_export_server')
      return JSON.stringify({ url: 'http://192.168.1.20:41235/download/db?code=0042', code: '0042' });
    return null;
  }),
  listen: vi.fn(async (name: string, handler: (event: { payload: unknown }) => void) => {
    native.handlers.set(name, handler);
    return () => native.handlers.delete(name);
  })
}));

import { searchState } from '$library/search/search.svelte';
import { startSyncServerOnce, syncServer } from '$services';
import SyncServerPanel from './SyncServerPanel.svelte';
import { lockoutNotice } from './lockoutNotice';

const emit = (name: string, payload: unknown) => {
  native.handlers.get(name)!({ payload });
  flushSync();
};

let target: HTMLElement;
let view: ReturnType<typeof mount> | undefined;
const shown = (testId: string) => target.querySelector(`[data-testid="${testId}"]`)?.textContent?.trim();

beforeAll(async () => {
  searchState.ready = true;
  startSyncServerOnce();
  await vi.waitFor(() => expect(syncServer.running).toBe(true));
});

afterEach(() => {
  if (view) unmount(view);
  view = undefined;
  target?.remove();
  vi.useRealTimers();
});

describe('the pause of pairing after wrong codes', () => {
  test.each<[string, number | undefined, number, string | undefined]>([
    ['no pause', undefined, 1000, undefined],
    ['a pause just begun', 31_000, 1000, 'pairing resumes in 30 s'],
    ['part of a second left, rounded up', 1_001, 1000, 'pairing resumes in 1 s'],
    ['a pause ending now', 1000, 1000, undefined],
    ['a pause that has ended', 500, 1000, undefined]
  ])('%s', (_, until, now, words) => {
    const notice = lockoutNotice(until, now);
    if (words === undefined) expect(notice).toBeUndefined();
    else expect(notice).toContain(words);
  });

  test('shows while it lasts, counting down, beside the redrawn code, and goes when it ends', () => {
    vi.useFakeTimers();
    target = document.createElement('div');
    document.body.appendChild(target);
    view = mount(SyncServerPanel, { target });
    flushSync();
    expect(shown('sync-code')).toBe('0042');
    expect(shown('sync-lockout')).toBeUndefined();

    emit('export-code-changed', { code: '7315' });
    emit('export-code-attempts-refused', { lockoutSeconds: 30 });
    expect(shown('sync-code')).toBe('7315');
    expect(syncServer.url).toBe('http://192.168.1.20:41235/download/db?code=7315');
    expect(shown('sync-lockout')).toBe(
      'Too many wrong codes were tried. A new code has been drawn; pairing resumes in 30 s.'
    );

    vi.advanceTimersByTime(10_000);
    flushSync();
    expect(shown('sync-lockout')).toContain('pairing resumes in 20 s');

    vi.advanceTimersByTime(20_000);
    flushSync();
    expect(shown('sync-lockout')).toBeUndefined();
    expect(shown('sync-code')).toBe('7315');

    // a second round of wrong codes pauses pairing again, for as long as the native side says
    emit('export-code-attempts-refused', { lockoutSeconds: 60 });
    expect(shown('sync-lockout')).toContain('pairing resumes in 60 s');
  });
});
