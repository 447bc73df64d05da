// Artist counts and an artist's albums.

import { cmp } from 'dexie';
import { db } from '../database';
import type { AlbumRecord, ArtistRecord } from '../records';
import { eachAlbumRead, keptCount, libraryAlbumKeys } from './selection';

export function countArtists(): Promise<number> {
  return keptCount(['artists'], 'artists', () => db.artists.count());
}

export function countLibraryArtists(libraryId: string): Promise<number> {
  return keptCount(['albums'], `artists of library ${JSON.stringify(libraryId)}`, async () => {
    const artistIds = new Set<string>();
    await eachAlbumRead(await libraryAlbumKeys(libraryId), (albums) => {
      for (const album of albums) if (album.artistId) artistIds.add(album.artistId);
    });
    return artistIds.size;
  });
}

/** A value the database can order as a key (the kinds a year may take: numbers, dates, texts). */
function isKey(value: unknown): boolean {
  if (typeof value === 'number') return !Number.isNaN(value);
  if (typeof value === 'string') return true;
  if (value instanceof Date) return !Number.isNaN(value.getTime());
  return false;
}

/** Compares years as the database compares keys (numbers before dates before texts); albums without one last. */
function compareYears(a: AlbumRecord, b: AlbumRecord): number {
  const aKey = isKey(a.year);
  const bKey = isKey(b.year);
  if (aKey && bKey) return cmp(a.year, b.year);
  return aKey === bKey ? 0 : aKey ? -1 : 1;
}

export async function getArtistWithAlbums(
  artistId: string
): Promise<{ artist: ArtistRecord | undefined; albums: AlbumRecord[] }> {
  const [artist, albums] = await Promise.all([
    db.artists.get(artistId),
    db.albums.where('artistId').equals(artistId).toArray()
  ]);
  return { artist, albums: albums.sort(compareYears) };
}
