// Colour themes: a mode (auto, light or dark) and one preferred theme for each side. The resolved
// name goes on the root element's data-theme, where the style sheet's themes pick it up; in
// mode auto the operating system's light or dark preference is followed while running.
import { untrack } from 'svelte';

export const LIGHT_THEMES = Object.freeze(['bumblebee', 'cupcake', 'light', 'pastel', 'nord', 'winter']);
export const DARK_THEMES = Object.freeze(['abyss', 'coffee', 'dark', 'dim', 'forest', 'night', 'sunset', 'synthwave']);

export type ThemeMode = 'auto' | 'light' | 'dark';

export interface ThemeState {
  /** Normally auto, light or dark; a stored value of another kind resolves like light. */
  mode: string;
  favLight: string;
  favDark: string;
  system: 'light' | 'dark';
}

// Plain-text web storage keys with the value used when a key is missing or empty.
const STORED = [
  ['mode', 'theme-mode', 'auto'],
  ['favLight', 'theme-fav-light', 'bumblebee'],
  ['favDark', 'theme-fav-dark', 'night']
] as const;

const DARK_QUERY = '(prefers-color-scheme: dark)';

export const themeState: ThemeState = $state({
  mode: 'auto',
  favLight: 'bumblebee',
  favDark: 'night',
  system: 'light'
});

export function resolveTheme({ mode, favLight, favDark, system }: ThemeState = themeState): string {
  if (mode === 'auto') return system === 'dark' ? favDark : favLight;
  return mode === 'dark' ? favDark : favLight;
}

export function applyTheme(): void {
  document.documentElement.setAttribute('data-theme', resolveTheme());
}

// Loads the stored choice, reads the system preference and follows its changes; returns the
// removal of the listener.
function startThemes(): () => void {
  for (const [field, key, fallback] of STORED) themeState[field] = localStorage.getItem(key) || fallback;
  const media = window.matchMedia(DARK_QUERY);
  themeState.system = media.matches ? 'dark' : 'light';
  const onChange = (event: MediaQueryListEvent) => {
    themeState.system = event.matches ? 'dark' : 'light';
    if (themeState.mode === 'auto') applyTheme();
  };
  media.addEventListener('change', onChange);
  applyTheme();
  return () => media.removeEventListener('change', onChange);
}

/**
 * Called once while the root layout initialises. When the layout is mounted the stored choice is
 * loaded; from then on every change of the state is applied and all three keys are written.
 */
export function initThemes(): ThemeState {
  $effect(() => untrack(startThemes));
  $effect(() => {
    const { mode, favLight, favDark } = themeState;
    void themeState.system;
    applyTheme();
    localStorage.setItem('theme-mode', mode);
    localStorage.setItem('theme-fav-light', favLight);
    localStorage.setItem('theme-fav-dark', favDark);
  });
  return themeState;
}
