// The load of the two match pages: the album being matched and its tracks.
import { error } from '@sveltejs/kit';
import { getAlbum, listAlbumTracks } from '$library/queries';
import type { AlbumRecord, TrackRecord } from '$library/records';

export interface MatchPageData {
  album: AlbumRecord;
  tracks: TrackRecord[];
}

export async function matchPageLoad(albumId: string): Promise<MatchPageData> {
  const album = await getAlbum(albumId);
  if (!album) error(404, `Album not found: ${albumId}`);
  return { album, tracks: await listAlbumTracks({ albumId }) };
}
