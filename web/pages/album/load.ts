// The album route's load, and the album check of the pages that hang below an album.
import { error } from '@sveltejs/kit';
import { getAlbum, listAlbumTracks } from '$library/queries';
import type { AlbumRecord, TrackRecord } from '$library/records';

export interface AlbumRouteData {
  album: AlbumRecord;
  tracks: (TrackRecord & { index: string })[];
}

export async function albumRouteLoad(albumId: string): Promise<AlbumRouteData> {
  const album = await getAlbum(albumId);
  if (!album) error(404, `Album not found: ${albumId}`);
  const tracks = await listAlbumTracks({ albumId });
  return { album, tracks: tracks.map((track) => ({ ...track, index: track.trackId })) };
}

/** Album pages of the manual match need the album to exist. */
export async function requireAlbum(albumId: string): Promise<{ album: AlbumRecord }> {
  const album = await getAlbum(albumId);
  if (!album) error(404, `Album not found: ${albumId}`);
  return { album };
}
