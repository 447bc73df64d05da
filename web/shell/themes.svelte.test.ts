// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('svelte', () => import('$testing/svelteClient'));

import { DARK_THEMES, initThemes, LIGHT_THEMES, themeState } from './themes.svelte';

// A controllable stand-in for the system's dark preference.
let dark = false;
const listeners = new Set<(e: { matches: boolean }) => void>();
function setSystemDark(value: boolean) {
  dark = value;
  for (const l of listeners) l({ matches: value });
}

let stop: (() => void) | undefined;
async function mountRoot() {
  stop = $effect.root(() => {
    initThemes();
  });
  await settle();
}
const settle = () => new Promise((r) => setTimeout(r, 0));
const theme = () => document.documentElement.getAttribute('data-theme');

beforeEach(() => {
  localStorage.clear();
  listeners.clear();
  dark = false;
  Object.assign(themeState, { mode: 'auto', favLight: 'bumblebee', favDark: 'night', system: 'light' });
  document.documentElement.setAttribute('data-theme', 'light');
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query) =>
      ({
        media: query,
        get matches() {
          return dark;
        },
        addEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.add(l),
        removeEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.delete(l)
      }) as unknown as MediaQueryList
  );
});
afterEach(() => {
  stop?.();
  stop = undefined;
});

test('the theme lists', () => {
  expect(LIGHT_THEMES).toEqual(['bumblebee', 'cupcake', 'light', 'pastel', 'nord', 'winter']);
  expect(DARK_THEMES).toEqual(['abyss', 'coffee', 'dark', 'dim', 'forest', 'night', 'sunset', 'synthwave']);
});

describe('first start', () => {
  test.each([
    [true, 'night'],
    [false, 'bumblebee']
  ])('system dark %s gives %s and writes the three keys', async (isDark, expected) => {
    dark = isDark;
    await mountRoot();
    expect(theme()).toBe(expected);
    expect(['theme-mode', 'theme-fav-light', 'theme-fav-dark'].map((k) => localStorage.getItem(k))).toEqual([
      'auto',
      'bumblebee',
      'night'
    ]);
  });

  test('an empty stored mode counts as missing; unknown names are applied as they stand', async () => {
    localStorage.setItem('theme-mode', '');
    localStorage.setItem('theme-fav-light', 'no-such-theme');
    await mountRoot();
    expect(themeState.mode).toBe('auto');
    expect(theme()).toBe('no-such-theme');
  });
});

describe('while running', () => {
  test('auto follows the system; light keeps favLight', async () => {
    await mountRoot();
    setSystemDark(true);
    await settle();
    expect(theme()).toBe('night');
    themeState.mode = 'light';
    await settle();
    expect(theme()).toBe('bumblebee');
    setSystemDark(false);
    setSystemDark(true);
    await settle();
    expect(theme()).toBe('bumblebee');
    expect(themeState.system).toBe('dark');
  });

  test('changing favDark in light mode stores it but keeps favLight on the page', async () => {
    localStorage.setItem('theme-mode', 'light');
    await mountRoot();
    themeState.favDark = 'dim';
    await settle();
    expect(localStorage.getItem('theme-fav-dark')).toBe('dim');
    expect(theme()).toBe('bumblebee');
    themeState.mode = 'dark';
    await settle();
    expect(theme()).toBe('dim');
  });

  test('the listener goes with the root layout', async () => {
    await mountRoot();
    expect(listeners.size).toBe(1);
    stop!();
    stop = undefined;
    expect(listeners.size).toBe(0);
  });
});
