// The dock's entries and the Home action shared by the dock and the top bar.
import { goto } from '$app/navigation';
import { resolve } from '$app/paths';
import type { ResolvedPathname } from '$app/types';
import { FOCUS_SEARCH, sendWindowEvent } from '$library/search/searchState.svelte';

export interface DockEntry {
  key: 'home' | 'browse' | 'queue' | 'history' | 'libraries' | 'settings';
  path: ResolvedPathname;
  icon: string;
  wideOnly: boolean;
}

const ENTRIES: readonly DockEntry[] = [
  { key: 'home', path: resolve('/app'), icon: 'house', wideOnly: false },
  { key: 'browse', path: resolve('/app/browse'), icon: 'compass', wideOnly: false },
  { key: 'queue', path: resolve('/app/queue'), icon: 'list', wideOnly: false },
  { key: 'history', path: resolve('/app/history'), icon: 'clock-rotate-left', wideOnly: true },
  { key: 'libraries', path: resolve('/app/libraries'), icon: 'folder', wideOnly: false },
  { key: 'settings', path: resolve('/app/settings'), icon: 'gear', wideOnly: false }
];

/** The entries shown on a wide or a narrow window; History only while playback history is on. */
export function dockEntries(wide: boolean, historyEnabled: boolean): DockEntry[] {
  return ENTRIES.filter((entry) => (entry.key !== 'history' || historyEnabled) && (wide || !entry.wideOnly));
}

/** Home: on `/app` it focuses the search box, elsewhere it goes to `/app`. */
export function goHome(pathname: string): void {
  if (pathname === '/app') sendWindowEvent(FOCUS_SEARCH);
  else void goto(resolve('/app'));
}
