// @vitest-environment happy-dom
// The downloads page with nothing queued: it says so, in the current language, and tells how many
// albums are kept offline already, with the way to them; it is never a blank page.
import 'fake-indexeddb/auto';
import { afterEach, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { markDownloaded } from '$services';
import { setLocale } from '$shell/translations.svelte';
import { pageBox } from '$testing/pageBox';
import DownloadsPage from './DownloadsPage.svelte';

const box = pageBox();
afterEach(() => {
  setLocale('en');
});

const shown = (id: string) => box.target.querySelector(`[data-testid="${id}"]`)?.textContent?.trim();

test.each([
  [
    'en',
    0,
    'Nothing is being downloaded.',
    "No album is kept offline yet: the download button on an album's page keeps it on this computer."
  ],
  ['it', 0, 'Nessun download in corso.', 'Nessun album è ancora disponibile offline'],
  ['en', 2, 'Nothing is being downloaded.', 'Albums kept offline on this computer: 2'],
  ['it', 2, 'Nessun download in corso.', 'Album disponibili offline su questo computer: 2']
])('in %s with %i albums kept offline, the empty queue says so', async (locale, keptAlbums, empty, kept) => {
  setLocale(locale);
  for (let i = 0; i < keptAlbums; i++) await markDownloaded({ itemId: `album-${i}`, type: 'album' });
  box.show(DownloadsPage);
  await vi.waitFor(() => {
    flushSync();
    expect(shown(keptAlbums ? 'downloads-kept' : 'downloads-none-kept')).toContain(kept);
  });
  expect(box.target.querySelector('[data-testid="downloads-empty"]')?.textContent).toContain(empty);
  expect(box.target.querySelector('[data-testid="downloads-empty"] h3')?.textContent).toBe(
    locale === 'it' ? 'Download' : 'Downloads'
  );
  const link = box.target.querySelector('[data-testid="downloads-kept-link"]');
  expect(link?.getAttribute('href') ?? null).toBe(keptAlbums ? '/app/browse/offline' : null);
  expect(box.target.querySelector('[data-testid="download-card"]')).toBeNull();
});
