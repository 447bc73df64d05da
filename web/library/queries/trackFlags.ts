// What a shown track row marks beside its texts: liked, in Listen Later, downloaded; and whether a
// shown album card's album is liked. Read for a whole list at once, so a list of rows costs three
// reads instead of three per row, and a grid of cards one instead of one per card.

import { db } from '../database';
import { LISTEN_LATER_PLAYLIST_ID } from '../playlists';

export interface TrackFlags {
  liked: boolean;
  later: boolean;
  downloaded: boolean;
}

/** The flags of every given track, in one read transaction; a track with none maps to all false. */
export function readTrackFlags(trackIds: readonly string[]): Promise<Map<string, TrackFlags>> {
  const ids = [...new Set(trackIds)];
  return db.transaction('r', db.likes, db.playlistTracks, db.downloads, async () => {
    const [likes, later, downloads] = await Promise.all([
      db.likes
        .where('[type+itemId]')
        .anyOf(ids.map((id) => ['track', id]))
        .toArray(),
      db.playlistTracks
        .where('[playlistId+trackId]')
        .anyOf(ids.map((id) => [LISTEN_LATER_PLAYLIST_ID, id]))
        .toArray(),
      db.downloads.bulkGet(ids)
    ]);
    const liked = new Set(likes.map((like) => like.itemId));
    const saved = new Set(later.map((entry) => entry.trackId));
    return new Map(
      ids.map((id, i) => [id, { liked: liked.has(id), later: saved.has(id), downloaded: downloads[i] !== undefined }])
    );
  });
}

/** Whether each given album is liked, in one read; an album without a like maps to false. */
export async function readAlbumLikes(albumIds: readonly string[]): Promise<Map<string, boolean>> {
  const ids = [...new Set(albumIds)];
  const likes = await db.likes
    .where('[type+itemId]')
    .anyOf(ids.map((id) => ['album', id]))
    .toArray();
  const liked = new Set(likes.map((like) => like.itemId));
  return new Map(ids.map((id) => [id, liked.has(id)]));
}
