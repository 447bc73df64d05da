// @vitest-environment happy-dom
// The search box says it is loading until the index is in; then it takes typing and hands the text
// over after the pause.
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

test('while the index is loading the box is disabled and says so', () => {
  box.show(SearchBox, { q: '', onQuery: vi.fn() });
  const input = box.target.querySelector<HTMLInputElement>('[data-testid="search-input"]')!;
  expect([input.disabled, input.placeholder, input.dataset.ready]).toEqual([true, 'Loading...', 'false']);
  expect(box.target.querySelector('.loading-spinner')).not.toBeNull();
});

test('once the index is in the box takes typing and hands the text over after the pause', () => {
  vi.useFakeTimers();
  searchState.ready = true;
  const onQuery = vi.fn();
  box.show(SearchBox, { q: '', onQuery });
  const input = box.target.querySelector<HTMLInputElement>('[data-testid="search-input"]')!;
  expect([input.disabled, input.placeholder, input.dataset.ready]).toEqual([
    false,
    'Search for track, album, artist.',
    'true'
  ]);
  expect(box.target.querySelector('.loading-spinner')).toBeNull();

  input.focus();
  input.value = 'neon';
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  expect(searchState.query).toBe('neon');
  expect(onQuery).not.toHaveBeenCalled();
  vi.advanceTimersByTime(500);
  expect(onQuery).toHaveBeenCalledWith('neon');
});
