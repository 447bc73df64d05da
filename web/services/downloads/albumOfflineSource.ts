// What a page that shows the playing album's download toggle needs to know of that album: its
// tracks in play order and its library, whether that library can be reached now, and whether
// the album is a folder library's (on this computer already).
import { isLibraryReachable } from '$library/availability.svelte';
import { getAlbum, listAlbumTracks } from '$library/queries';
import type { TrackRecord } from '$library/records';
import { getLibrary, hasLibrary } from '$library/registry.svelte';

export interface AlbumOfflineSource {
  tracks: TrackRecord[];
  libraryId?: string;
}

/** The album's tracks and library; an album not in the database has neither. */
export async function albumOfflineSource(albumId: string | undefined): Promise<AlbumOfflineSource> {
  if (!albumId) return { tracks: [] };
  const [album, tracks] = await Promise.all([getAlbum(albumId), listAlbumTracks({ albumId })]);
  return { tracks, libraryId: album?.libraryId };
}

/** Reads the registry's live flags: call inside a reactive context to follow them. */
export function libraryReach(libraryId: string | undefined): { isOnline: boolean; local: boolean } {
  if (!libraryId || !hasLibrary(libraryId)) return { isOnline: false, local: false };
  return { isOnline: isLibraryReachable(libraryId), local: getLibrary(libraryId).type === 'filesystem' };
}
