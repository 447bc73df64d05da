// The personal lists of the browse pages: the liked albums newest like first, and the tracks
// saved for later with the library each one plays from.
import { listLikedAlbums } from '$library/likes';
import { LISTEN_LATER_PLAYLIST_ID, listPlaylistTracks } from '$library/playlists';
import { getTrack, listAlbums } from '$library/queries';
import type { AlbumRecord, TrackRecord } from '$library/records';

/** The liked albums, newest like first; likes of deleted albums left out. */
export async function listLikedAlbumsNewestFirst(): Promise<(AlbumRecord & { index: number })[]> {
  return (await listLikedAlbums()).reverse().map((album, index) => ({ ...album, index }));
}

export interface ListenLaterRow {
  track: TrackRecord & { index: number };
  libraryId: string | undefined;
}

/**
 * The Listen Later entries in position order as track records (entries whose track is gone
 * dropped), each with the primary library of its album.
 */
export async function loadListenLater(): Promise<ListenLaterRow[]> {
  const [albums, entries] = await Promise.all([listAlbums(), listPlaylistTracks(LISTEN_LATER_PLAYLIST_ID)]);
  const libraryOf = new Map(albums.map((album) => [album.albumId, album.libraryId ?? album.libraryIds?.[0]]));
  const tracks = await Promise.all(entries.map((entry) => getTrack(entry.trackId)));
  return tracks.flatMap((track, index) =>
    track ? [{ track: { ...track, index }, libraryId: track.albumId ? libraryOf.get(track.albumId) : undefined }] : []
  );
}
