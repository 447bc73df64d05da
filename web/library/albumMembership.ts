// The lists of libraries and sources an album belongs to. `libraryId` and `sourceId` name the
// primary library and source; `libraryIds` and `sourceIds` hold every one, without repeats.

import { db } from './database';
import { parseSourceId } from './identifiers';
import type { AlbumRecord } from './records';
import { withoutRepeats } from './records';

/** The album's sources: its `sourceIds`, else its single `sourceId`, else none. */
export function albumSourceIds(album: Pick<AlbumRecord, 'sourceId' | 'sourceIds'>): string[] {
  if (album.sourceIds && album.sourceIds.length > 0) return album.sourceIds;
  return album.sourceId ? [album.sourceId] : [];
}

/** Reads the album and writes the changes `change` derives from it, in one transaction. */
async function changeAlbum(albumId: string, change: (album: AlbumRecord) => Partial<AlbumRecord>): Promise<number> {
  return db.transaction('rw', db.albums, async () => {
    const album = await db.albums.get(albumId);
    if (!album) return 0;
    return db.albums.update(albumId, change(album));
  });
}

/** Appends a library to the album's `libraryIds`; answers the number of albums changed. */
export function addAlbumLibrary(albumId: string, libraryId: string): Promise<number> {
  return changeAlbum(albumId, (album) => ({ libraryIds: withoutRepeats([...(album.libraryIds ?? []), libraryId]) }));
}

/** Appends a source to the album's `sourceIds`; answers the number of albums changed. */
export function addAlbumSource(albumId: string, sourceId: string): Promise<number> {
  return changeAlbum(albumId, (album) => ({ sourceIds: withoutRepeats([...(album.sourceIds ?? []), sourceId]) }));
}

/**
 * Replaces the album's sources of one library by `sourceId` and makes it the primary source.
 * An entry of `sourceIds` that does not parse fails the whole change.
 */
export function replaceLibrarySource(albumId: string, libraryId: string, sourceId: string): Promise<number> {
  return changeAlbum(albumId, (album) => {
    const kept = (album.sourceIds ?? []).filter((entry) => parseSourceId(entry).libraryId !== libraryId);
    return { sourceIds: withoutRepeats([...kept, sourceId]), sourceId };
  });
}

export { replaceLibrarySource as replaceAlbumSourceInLibrary };
