// @vitest-environment happy-dom
// The search box takes typing while the index is still being loaded: it says it is loading and
// hands the text over after the pause, as it does once the index is in.
import { afterEach, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));

import SearchBox from './SearchBox.svelte';
import { searchState } from '$library/search/searchState.svelte';
import { mountBox } from '$testing/mountBox';

const box = mountBox();

afterEach(() => {
  vi.useRealTimers();
  Object.assign(searchState, { ready: false, isFocused: false, query: '' });
});

test.each([
  ['while the index is loading', false, 'Loading...', 'false'],
  ['once the index is in', true, 'Search for track, album, artist.', 'true']
])('%s the box takes typing and hands the text over after the pause', (_when, ready, placeholder, shownReady) => {
  vi.useFakeTimers();
  searchState.ready = ready;
  const onQuery = vi.fn();
  box.show(SearchBox, { q: '', onQuery });
  const input = box.target.querySelector<HTMLInputElement>('[data-testid="search-input"]')!;
  expect([input.disabled, input.placeholder, input.dataset.ready]).toEqual([false, placeholder, shownReady]);
  expect(box.target.querySelector('.loading-spinner') !== null).toBe(!ready);

  input.focus();
  input.value = 'neon';
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  expect(searchState.query).toBe('neon');
  expect(onQuery).not.toHaveBeenCalled();
  vi.advanceTimersByTime(500);
  expect(onQuery).toHaveBeenCalledWith('neon');
});
