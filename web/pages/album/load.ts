// The album route's load.
import { error } from '@sveltejs/kit';
import { getAlbum, listAlbumTracks } from '$library/queries';
import type { AlbumRecord, TrackRecord } from '$library/records';

export interface AlbumRouteData {
  album: AlbumRecord;
  tracks: (TrackRecord & { index: string })[];
}

export async function albumRouteLoad(albumId: string): Promise<AlbumRouteData> {
  // both reads at once: the tracks of an unknown album are none, and read for nothing
  const [album, tracks] = await Promise.all([getAlbum(albumId), listAlbumTracks({ albumId })]);
  if (!album) error(404, `Album not found: ${albumId}`);
  return { album, tracks: tracks.map((track) => ({ ...track, index: track.trackId })) };
}
