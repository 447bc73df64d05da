// The library route's load.
import { error } from '@sveltejs/kit';
import { hasLibrary } from '$library/registry.svelte';

/**
 * `/app/library/[libraryId]`: an unknown library is a 404 in the registry's words, naming the page
 * asked for (during a client-side load the window still shows the previous address).
 */
export function libraryRouteLoad(libraryId: string, url: URL): { libraryId: string } {
  if (!hasLibrary(libraryId)) error(404, `CRITICAL | Library not found | id: ${libraryId} url: ${url.href}`);
  return { libraryId };
}
