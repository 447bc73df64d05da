// @vitest-environment happy-dom
// The import card: a failure worded for the user with a way on, and an import link that arrives
// while the card is shown replaces what it shows and asks again.
import { describe, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { arrivedImportLink } from '$services';
import { announceImportLink } from '$services/sync/importLinks.svelte';
import { mountBox } from '$testing/mountBox';
import SyncStatus from './SyncStatus.svelte';

const box = mountBox();
const shown = (testId: string) => box.target.querySelector(`[data-testid="${testId}"]`)?.textContent?.trim();

describe('the import card', () => {
  test('shows a failure the user can act on, and a new import link asks again', async () => {
    const findPeer = vi.fn();
    box.show(SyncStatus, { src: null, onFindOnNetwork: findPeer });
    await vi.waitFor(() => {
      flushSync();
      expect(shown('import-error')).toMatch(/^No other computer was named to import from\./);
    });
    (box.target.querySelector('[data-testid="import-find-peer"]') as HTMLButtonElement).click();
    expect(findPeer).toHaveBeenCalledOnce();

    const seen = arrivedImportLink.count;
    announceImportLink('http://10.0.0.2:41235/download/db?code=1234');
    flushSync();
    expect(arrivedImportLink.count).toBe(seen + 1);
    expect(shown('import-error')).toBeUndefined();
    expect(shown('import-peer-host')).toBe('10.0.0.2:41235');
  });
});
