// The search route's load: the search of its query starts here, as the navigation begins, so
// its answer travels while the page is made.
import { searchHitListAhead } from '$library/search/search.svelte';
import { SHOWN_RESULT_LIMIT } from './searchView';

export function searchPageLoad(url: URL): void {
  searchHitListAhead(url.searchParams.get('q') ?? '', SHOWN_RESULT_LIMIT);
}
