// The reads kept ahead for the first browse pages and the search page.

import { albumPrimaryLibraries } from './albums';
import { countLibraryAlbums, countLibraryRecords } from './counts';
import { albumsWithoutTracks, keysWithTracks, libraryAlbumKeys } from './selection';

/**
 * Reads and keeps the key lists and counts that the home page and the first page of each library
 * are made from, so that opening them costs only their own records, and the album-to-library map
 * the search page decides which hits to show by (10,000 albums' keys take about a second to read).
 */
export async function keepBrowseReads(libraryIds: readonly string[]): Promise<void> {
  await Promise.all([
    keysWithTracks(),
    albumsWithoutTracks(),
    countLibraryRecords(),
    albumPrimaryLibraries(),
    ...libraryIds.flatMap((libraryId) => [libraryAlbumKeys(libraryId), countLibraryAlbums(libraryId)])
  ]);
}
