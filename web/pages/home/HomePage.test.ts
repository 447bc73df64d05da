// @vitest-environment happy-dom
// The home page while the computer is offline: it keeps its title and refresh button, says that
// it is offline and why albums are missing, and shows what plays without the network (folder
// libraries, albums kept offline); never a blank page.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { db } from '$library/database';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import { connectivity } from '$shell/connectivity.svelte';
import { setLocale } from '$shell/translations.svelte';
import { pageBox } from '$testing/pageBox';
import HomePage from './HomePage.svelte';

const box = pageBox();
beforeEach(() => {
  clearLibraries();
  localStorage.clear();
  addLibrary({ libraryId: 'folder', type: 'filesystem', rootPath: '/music', enabled: true });
  addLibrary({ libraryId: 'server', type: 'dlna', enabled: true });
});
afterEach(() => {
  connectivity.override = undefined;
  setLocale('en');
});

const text = (id: string) =>
  box.target.querySelector(`[data-testid="${id}"]`)?.textContent?.replace(/\s+/g, ' ').trim();
const titles = () =>
  [...box.target.querySelectorAll('[data-testid="album-title-link"]')].map((a) => a.textContent?.trim()).sort();

async function showHome() {
  box.show(HomePage);
  await vi.waitFor(() => {
    flushSync();
    expect(box.target.querySelector('[data-testid="random-album-refresh"]:not([disabled])')).not.toBeNull();
  });
}

test('offline with a folder library: the frame, the reason, and the folder albums only', async () => {
  await db.albums.bulkPut([
    { albumId: 'al-local', title: 'Attic Tapes', tracks: 8, libraryIds: ['folder'] },
    { albumId: 'al-net', title: 'Streamed Far', tracks: 8, libraryIds: ['server'] }
  ]);
  connectivity.override = 'offline';
  await showHome();
  expect(text('home-offline')).toContain('This computer is offline');
  expect(text('home-offline')).toContain('Albums of media servers and SMB shares come back when the network does.');
  expect(text('random-album-shelf')).toContain('Latest Random Picks');
  await vi.waitFor(() => {
    flushSync();
    expect(titles()).toEqual(['Attic Tapes']);
  });
});

test('offline with nothing that plays without the network: still the frame and a word why, in Italian too', async () => {
  await db.albums.bulkPut([{ albumId: 'al-net', title: 'Streamed Far', tracks: 8, libraryIds: ['server'] }]);
  connectivity.override = 'offline';
  setLocale('it');
  await showHome();
  expect(text('home-offline')).toContain('Questo computer non è in rete');
  expect(text('random-album-shelf')).toContain('Ultime Scelte Casuali');
  expect(text('random-album-empty')).toBe('Nessuna libreria di cartelle e nessun album offline ha album da mostrare.');
  expect(titles()).toEqual([]);
});

test('online, no offline notice and every enabled library picks', async () => {
  await db.albums.bulkPut([
    { albumId: 'al-local', title: 'Attic Tapes', tracks: 8, libraryIds: ['folder'] },
    { albumId: 'al-net', title: 'Streamed Far', tracks: 8, libraryIds: ['server'] }
  ]);
  connectivity.override = 'online';
  await showHome();
  expect(box.target.querySelector('[data-testid="home-offline"]')).toBeNull();
  await vi.waitFor(() => {
    flushSync();
    expect(titles()).toEqual(['Attic Tapes', 'Streamed Far']);
  });
});
