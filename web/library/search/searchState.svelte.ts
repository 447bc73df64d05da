// The search box's shared state: focus, text and whether the search index has been built in this
// page load. It outlives a re-mounted main layout.
export interface SearchState {
  isFocused: boolean;
  query: string;
  ready: boolean;
}

export const searchState: SearchState = $state({ isFocused: false, query: '', ready: false });

export const FOCUS_SEARCH = 'focus-search';
export const FOCUS_HISTORY = 'focus-history';

export function sendWindowEvent(name: typeof FOCUS_SEARCH | typeof FOCUS_HISTORY): void {
  window.dispatchEvent(new Event(name));
}
