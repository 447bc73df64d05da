// Album counts: of the whole library, of one library, by status and by format.

import { db } from '../database';
import { albumsInSeveralLibraries, albumsWithSeveralSources, albumsWithoutMusicBrainz } from './albums';
import { countArtists } from './artists';
import { type AlbumCollection, keepKeys, keptCount, libraryAlbumKeys, libraryAlbums } from './selection';
import { countTracks } from './tracks';

export function countAlbums(): Promise<number> {
  return keptCount(['albums'], 'albums', () => db.albums.count());
}

/** Whether any album is stored: one key read, where a count would step through every album. */
export async function hasAlbums(): Promise<boolean> {
  return (await db.albums.toCollection().limit(1).primaryKeys()).length > 0;
}

export function countAlbumsWithoutMusicBrainz(): Promise<number> {
  return albumsWithoutMusicBrainz().count();
}

export function countAlbumsInSeveralLibraries(): Promise<number> {
  return albumsInSeveralLibraries().count();
}

export function countAlbumsWithSeveralSources(): Promise<number> {
  return albumsWithSeveralSources().count();
}

export async function countAlbumsByMusicBrainzStatus({ status, libraryId }: { status: string; libraryId?: string }) {
  const byStatus = db.albums.where('musicbrainz.status').equals(status);
  if (!libraryId) return byStatus.count();
  return countInLibrary(byStatus, libraryId);
}

export async function countAlbumsByFormat({ format, libraryId }: { format: string; libraryId?: string }) {
  const byFormat = db.albums.where('format').equals(format);
  if (!libraryId) return byFormat.count();
  return countInLibrary(byFormat, libraryId);
}

/** How many albums of an index range the library holds, from the two indexes' keys alone. */
async function countInLibrary(range: AlbumCollection, libraryId: string): Promise<number> {
  const [keys, inLibrary] = await Promise.all([range.primaryKeys(), libraryAlbumKeys(libraryId)]);
  return keepKeys(keys as string[], new Set(inLibrary)).length;
}

export function countLibraryAlbums(libraryId: string): Promise<number> {
  return keptCount(['albums'], `albums of library ${JSON.stringify(libraryId)}`, () =>
    libraryAlbums(libraryId).count()
  );
}

export async function countLibraryRecords(): Promise<{ artists: number; albums: number; tracks: number }> {
  const [artists, albums, tracks] = await Promise.all([countArtists(), countAlbums(), countTracks()]);
  return { artists, albums, tracks };
}
