// @vitest-environment happy-dom
// The welcome search's states and what it does offline; the search itself is given.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));

import { WelcomeSearch } from './welcomeSearch.svelte';
import { parseSsdpResponse } from '$library/upnp/ssdpSearch';
import { connectivity } from '$shell/connectivity.svelte';
import { toastQueue } from '$shell/toasts.svelte';
import { addLibrary, clearLibraries } from '$library/registry.svelte';

let online = true;
beforeEach(() => {
  online = true;
  vi.spyOn(connectivity, 'isRawOffline', 'get').mockImplementation(() => !online);
  toastQueue.clear();
  localStorage.clear();
  clearLibraries();
});
afterEach(() => vi.restoreAllMocks());

describe('welcome search', () => {
  test('offline: no search, the offline state at once; found with libraries', async () => {
    online = false;
    const search = vi.fn();
    const page = new WelcomeSearch(search);
    expect(page.state).toBe('searching');
    await page.start();
    expect(search).not.toHaveBeenCalled();
    expect(page.state).toBe('offline');
    addLibrary({ libraryId: 'f1', type: 'filesystem' });
    addLibrary({ libraryId: 'f2', type: 'filesystem' });
    expect([page.state, page.count]).toEqual(['found', 2]);
  });

  test('searching until the search ends, then the registry decides', async () => {
    let finish!: () => void;
    const search = vi.fn(() => new Promise<void>((r) => (finish = r)));
    const page = new WelcomeSearch(search);
    const started = page.start();
    void page.start(); // a second start runs no second search
    expect(search).toHaveBeenCalledTimes(1);
    expect(page.state).toBe('searching');
    addLibrary({ libraryId: 'uuid:server', type: 'dlna' });
    expect(page.state).toBe('searching');
    finish();
    await started;
    expect([page.state, page.count]).toEqual(['found', 1]);
  });

  test('a failing search shows a warning toast and leaves the search', async () => {
    const page = new WelcomeSearch(async () => {
      throw 'Failed to bind socket to 0.0.0.0:0: denied';
    });
    await page.start();
    expect(page.state).toBe('not-found');
    expect(toastQueue.list.map((t) => [t.type, t.message])).toEqual([
      [
        'warn',
        'The search for media servers on the network failed. Try again. If it keeps failing, the log holds the details.'
      ]
    ]);
  });
});

describe('SSDP answers', () => {
  test.each([
    ['{"location":"http://192.168.1.5:8200/rootDesc.xml","server":"x"}', 'http://192.168.1.5:8200/rootDesc.xml'],
    [{ location: 'http://10.1.2.3/d.xml' }, 'http://10.1.2.3/d.xml'],
    [{ location: 'https://h/d.xml' }, undefined],
    ['{"location":"file:///etc/passwd"}', undefined],
    ['{"location":"not an address"}', undefined],
    ['not json', undefined],
    [{ server: 'no location' }, undefined],
    [null, undefined]
  ])('%j gives %s', (payload, location) => {
    expect(parseSsdpResponse(payload)?.location).toBe(location);
  });
});
