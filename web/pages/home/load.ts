// The home route's redirects, which the browse overview shares.
import { redirect } from '@sveltejs/kit';
import { hasAlbums } from '$library/queries';
import { listLibraries } from '$library/registry.svelte';

/** `/app` and `/app/browse`: the welcome pages without any library, the libraries without albums. */
export async function libraryContentRedirect(): Promise<void> {
  if (listLibraries().length === 0) redirect(302, '/app/welcome');
  // before the first page is drawn: whether there is an album, not how many
  if (!(await hasAlbums())) redirect(302, '/app/libraries');
}
