// @vitest-environment happy-dom
// A relay card's pass and fail marks are glyphs of the interface's icon font, never emoji (which
// draw as empty boxes on a desktop without a colour-emoji font); a step without an outcome has none.
import { expect, test, vi } from 'vitest';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));

import { newRelayTestResult, placeholderEntry } from '$playback/remote/diagnostics';
import { mountBox } from '$testing/mountBox';
import RelayCard from './RelayCard.svelte';

const box = mountBox();

test('passed and failed steps show the icon font check and cross; a placeholder shows no mark', () => {
  const result = newRelayTestResult('ws://127.0.0.1:1');
  result.status = 'fail';
  result.connect = { ...result.connect, ok: true, latency_ms: 3 };
  result.subscribe = { ...result.subscribe, ok: false, error: 'subscribe timed out after 15000ms' };
  box.show(RelayCard, { entry: result, logOpen: false, onToggleLog: () => {} });
  const mark = (step: string) =>
    box.target.querySelector(`[data-testid="diag-step-${step}"] [data-testid="diag-mark"]`)!;
  expect(mark('connect').getAttribute('data-mark')).toBe('pass');
  expect(mark('connect').querySelector('i.fa-circle-check')).not.toBeNull();
  expect(mark('subscribe').getAttribute('data-mark')).toBe('fail');
  expect(mark('subscribe').querySelector('i.fa-circle-xmark')).not.toBeNull();
  expect(box.target.textContent).not.toMatch(/\p{Extended_Pictographic}/u);
});

test('a placeholder entry draws no marks at all', () => {
  box.show(RelayCard, { entry: placeholderEntry('ws://127.0.0.1:2'), logOpen: false, onToggleLog: () => {} });
  const marks = [...box.target.querySelectorAll('[data-testid="diag-mark"]')];
  expect(marks.length).toBeGreaterThan(0);
  expect(marks.every((m) => m.getAttribute('data-mark') === '' && m.children.length === 0)).toBe(true);
});
