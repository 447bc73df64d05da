// The artist route's load.
import { getArtistWithAlbums } from '$library/queries';
import type { AlbumRecord, ArtistRecord } from '$library/records';

export interface ArtistRouteData {
  artist: ArtistRecord | undefined;
  albums: (AlbumRecord & { index: string })[];
}

/** The artist (or nothing) and the albums that carry its identifier, by year. */
export async function artistRouteLoad(artistId: string): Promise<ArtistRouteData> {
  const { artist, albums } = await getArtistWithAlbums(artistId);
  return { artist, albums: albums.map((album) => ({ ...album, index: album.albumId })) };
}
