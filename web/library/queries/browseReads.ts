// The reads kept ahead for the first browse pages.

import { countLibraryAlbums, countLibraryRecords } from './counts';
import { albumsWithoutTracks, keysWithTracks, libraryAlbumKeys } from './selection';

/**
 * Reads and keeps the key lists and counts that the home page and the first page of each library
 * are made from, so that opening them costs only their own records.
 */
export async function keepBrowseReads(libraryIds: readonly string[]): Promise<void> {
  await Promise.all([
    keysWithTracks(),
    albumsWithoutTracks(),
    countLibraryRecords(),
    ...libraryIds.flatMap((libraryId) => [libraryAlbumKeys(libraryId), countLibraryAlbums(libraryId)])
  ]);
}
