// @vitest-environment happy-dom
// The settings controls write their stores, and web storage, at once.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));

import { clampEntry, MAX_ENTRIES_LIMITS, THRESHOLD_LIMITS } from './numberField';
import PreferencesPanel from './PreferencesPanel.svelte';
import ThemePicker from './ThemePicker.svelte';
import LanguageSection from './LanguageSection.svelte';
import AudioOutputPanel from '$playback/AudioOutputPanel.svelte';
import { LOCAL_RENDERER, queue, rendererRegistry } from '$playback';
import { toastQueue } from '$shell/toasts.svelte';
import { features, updateFeature, FEATURE_DEFAULTS } from '$shell/features.svelte';
import { themeState } from '$shell/themes.svelte';
import { currentLocale, setLocale, translations } from '$shell/translations.svelte';
import { mountBox } from '$testing/mountBox';

const box = mountBox();
const show = box.show;
const get = <T extends Element = HTMLInputElement>(testId: string) =>
  box.target.querySelector<T & Element>(`[data-testid="${testId}"]`);
const stored = () => JSON.parse(localStorage.getItem('features') ?? 'null');

/** Types a value and commits it, as a number field does when it loses focus. */
function commit(testId: string, text: string) {
  const input = get(testId)!;
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  expect(localStorage.getItem('features')).toBe(before); // nothing is stored per keystroke
  input.dispatchEvent(new Event('change', { bubbles: true }));
  flushSync();
}
let before: string | null;

beforeEach(() => {
  localStorage.clear();
  for (const group of ['playbackHistory', 'musicbrainz'] as const)
    Object.assign(features[group], structuredClone(FEATURE_DEFAULTS[group]));
});

describe('number fields', () => {
  test.each([
    ['0', THRESHOLD_LIMITS, 1],
    ['150', THRESHOLD_LIMITS, 100],
    ['', THRESHOLD_LIMITS, 1],
    ['abc', THRESHOLD_LIMITS, 1],
    ['55', THRESHOLD_LIMITS, 55],
    ['50', MAX_ENTRIES_LIMITS, 100],
    ['30000', MAX_ENTRIES_LIMITS, 25000],
    ['12000', MAX_ENTRIES_LIMITS, 12000]
  ])('%j within %j gives %d', (text, limits, expected) => {
    expect(clampEntry(text, limits)).toBe(expected);
  });

  test.each([
    ['history-threshold', '0', 'threshold', 1],
    ['history-threshold', '150', 'threshold', 100],
    ['history-threshold', '', 'threshold', 1],
    ['history-max-entries', '50', 'maxEntries', 100],
    ['history-max-entries', '30000', 'maxEntries', 25000]
  ])('%s: %j is stored as %s %d on the committed change, and shown', (testId, text, field, expected) => {
    show(PreferencesPanel);
    before = localStorage.getItem('features');
    commit(testId, text);
    expect(stored().playbackHistory[field]).toBe(expected);
    expect(get(testId)!.value).toBe(String(expected));
  });
});

describe('preferences', () => {
  test('switching history off hides its fields and keeps their values; on again shows them', () => {
    updateFeature('playbackHistory', { threshold: 70, maxEntries: 5000 });
    show(PreferencesPanel);
    get('history-toggle')!.click();
    flushSync();
    expect(get('history-fields')).toBeNull();
    expect(stored().playbackHistory).toEqual({ enabled: false, threshold: 70, maxEntries: 5000 });
    get('history-toggle')!.click();
    flushSync();
    expect(get('history-threshold')!.value).toBe('70');
    expect(get('history-max-entries')!.value).toBe('5000');
    expect(stored().playbackHistory.enabled).toBe(true);
  });

  test('MusicBrainz switch and flow', () => {
    show(PreferencesPanel);
    expect(get('musicbrainz-flow-manual')!.checked).toBe(true);
    get('musicbrainz-flow-automatic')!.click();
    flushSync();
    expect(stored().musicbrainz).toEqual({ enabled: true, flow: 'automatic' });
    get('musicbrainz-toggle')!.click();
    flushSync();
    expect(get('musicbrainz-flow')).toBeNull();
    expect(stored().musicbrainz).toEqual({ enabled: false, flow: 'automatic' });
  });

  test('a change made elsewhere shows at once', () => {
    show(PreferencesPanel);
    updateFeature('playbackHistory', { threshold: 33 });
    flushSync();
    expect(get('history-threshold')!.value).toBe('33');
  });
});

describe('theme picker', () => {
  const grids = () => ['light', 'dark'].filter((side) => get(`theme-grid-${side}`));

  test('each mode shows its grids; buttons set the state', () => {
    Object.assign(themeState, { mode: 'auto', favLight: 'bumblebee', favDark: 'night' });
    show(ThemePicker);
    expect(grids()).toEqual(['light', 'dark']);
    expect(box.target.querySelectorAll('[data-testid="theme-grid-light"] button')).toHaveLength(6);
    expect(box.target.querySelectorAll('[data-testid="theme-grid-dark"] button')).toHaveLength(8);
    get<HTMLButtonElement>('theme-mode-light')!.click();
    flushSync();
    expect(themeState.mode).toBe('light');
    expect(grids()).toEqual(['light']);
    expect(get('theme-mode-light')!.classList.contains('btn-primary')).toBe(true);
    get<HTMLButtonElement>('theme-nord')!.click();
    get<HTMLButtonElement>('theme-mode-dark')!.click();
    flushSync();
    expect(grids()).toEqual(['dark']);
    get<HTMLButtonElement>('theme-dim')!.click();
    flushSync();
    expect(themeState).toMatchObject({ mode: 'dark', favLight: 'nord', favDark: 'dim' });
    expect(get('theme-dim')!.getAttribute('aria-pressed')).toBe('true');
  });

  test('a stored name outside the lists marks no button', () => {
    Object.assign(themeState, { mode: 'light', favLight: 'nosuch' });
    show(ThemePicker);
    expect(box.target.querySelectorAll('[aria-pressed="true"]')).toHaveLength(1); // only the mode
  });
});

describe('language', () => {
  afterEach(() => setLocale('en'));

  test('the select lists the languages by name and a choice switches and stores the locale', () => {
    setLocale('en');
    show(LanguageSection);
    const select = get<HTMLSelectElement>('language-select')!;
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ['en', 'English'],
      ['it', 'Italiano']
    ]);
    select.value = 'it';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    expect(currentLocale()).toBe('it');
    expect(localStorage.getItem('locale')).toBe('it');
    expect(translations().settings.title).toBe('Impostazioni');
  });
});

describe('audio output', () => {
  test('one button per renderer, the selected outlined, names as text; a press with an empty queue selects it', async () => {
    queue.splice(0);
    const speaker = {
      id: 'renderer-1',
      friendlyName: 'Kitchen <b>speaker</b>',
      href: 'http://192.168.1.9:49152/desc.xml',
      available: true
    };
    rendererRegistry.renderers = [{ ...LOCAL_RENDERER }, speaker];
    toastQueue.clear();
    show(AudioOutputPanel, { title: 'Audio Output', class: 'space-y-4', withRipple: false });
    const outputs = () =>
      [...box.target.querySelectorAll('[data-testid^="output-"]')].map((b) => [
        b.textContent?.trim(),
        b.getAttribute('aria-pressed')
      ]);
    expect(outputs()).toEqual([
      ['Local player', 'true'],
      ['Kitchen <b>speaker</b>', 'false']
    ]);
    expect(get('discover-renderers')).not.toBeNull();
    get<HTMLButtonElement>('output-renderer-1')!.click();
    await vi.waitFor(() => expect(rendererRegistry.selectedRendererHref).toBe(speaker.href));
    flushSync();
    expect(outputs()).toEqual([
      ['Local player', 'false'],
      ['Kitchen <b>speaker</b>', 'true']
    ]);
    expect(toastQueue.list).toEqual([]);
  });
});
