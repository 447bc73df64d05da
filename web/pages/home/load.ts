// The home route's redirects, which the browse overview shares.
import { redirect } from '@sveltejs/kit';
import { countAlbums } from '$library/queries';
import { listLibraries } from '$library/registry.svelte';

/** `/app` and `/app/browse`: the welcome pages without any library, the libraries without albums. */
export async function libraryContentRedirect(): Promise<void> {
  if (listLibraries().length === 0) redirect(302, '/app/welcome');
  if ((await countAlbums()) === 0) redirect(302, '/app/libraries');
}
