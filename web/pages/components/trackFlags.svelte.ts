// The liked, Listen Later and downloaded flags of every track row in the document, and whether
// the album of every album card is liked, each read by one live query over the items shown
// (shownFlags.svelte.ts), run again whenever the likes, the playlists' entries or the downloads
// change.
import { readAlbumLikes, readTrackFlags, type TrackFlags } from '$library/queries';
import { shownFlags } from './shownFlags.svelte';

const tracks = shownFlags(readTrackFlags, 'TRACK ROWS | Flags not read |');
const albums = shownFlags(readAlbumLikes, 'ALBUM CARDS | Likes not read |');

/** Keeps the track's flags read while the returned function has not been called. */
export function watchTrackFlags(trackId: string): () => void {
  return tracks.watch(trackId);
}

/** The track's flags as last read; undefined until the first read that covers it answers. */
export function trackFlags(trackId: string): TrackFlags | undefined {
  return tracks.get(trackId);
}

/** Keeps whether the album is liked read while the returned function has not been called. */
export function watchAlbumLike(albumId: string): () => void {
  return albums.watch(albumId);
}

/** Whether the album is liked, as last read; undefined until the first read that covers it answers. */
export function albumLiked(albumId: string): boolean | undefined {
  return albums.get(albumId);
}
