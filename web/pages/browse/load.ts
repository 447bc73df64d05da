// The loads of the browse overview and of a browse section or category.
import { error } from '@sveltejs/kit';
import { libraryContentRedirect } from '$pages/home/load';
import { isBrowseCategory } from './categoryQueries';
import { listRecentTracks, listRecentlyPlayedAlbums } from './recentlyPlayed';
import { isBrowseSection } from './vocabulary';

export interface BrowseOverviewData {
  recentAlbums: Awaited<ReturnType<typeof listRecentlyPlayedAlbums>>;
  recentTracks: Awaited<ReturnType<typeof listRecentTracks>>;
}

/** `/app/browse`: redirects as home does, then the albums and tracks played last. */
export async function browseOverviewLoad(): Promise<BrowseOverviewData> {
  await libraryContentRedirect();
  const [recentAlbums, recentTracks] = await Promise.all([listRecentlyPlayedAlbums(6), listRecentTracks(5)]);
  return { recentAlbums, recentTracks };
}

/** A section name or a category key; anything else is a 404. */
export function browseCategoryLoad(category: string): { category: string; isSection: boolean } {
  const isSection = isBrowseSection(category);
  if (!isSection && !isBrowseCategory(category)) error(404, `Unknown browse category: ${category}`);
  return { category, isSection };
}
