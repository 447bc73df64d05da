// The narrow album writes and the deletion of an album.

import { db } from '../database';
import { albumSourceIds } from '../albumMembership';
import { resetFolderToPending } from '../folders';
import type { AlbumRecord } from '../records';
import { deleteAlbumTracks } from './tracks';

/** Applies field changes; a dotted key sets a nested field, an absent value removes the field. */
export function updateAlbum(albumId: string, changes: Record<string, unknown>): Promise<number> {
  return db.albums.update(albumId, changes);
}

export function putAlbum(album: AlbumRecord): Promise<string> {
  return db.albums.put(album);
}

export async function updateAlbumAndTracks({
  albumId,
  albumUpdates,
  trackUpdates
}: {
  albumId: string;
  albumUpdates: Record<string, unknown>;
  trackUpdates: { key: string; changes: Record<string, unknown> }[];
}): Promise<void> {
  await db.transaction('rw', db.albums, db.tracks, async () => {
    await db.albums.update(albumId, albumUpdates);
    await db.tracks.bulkUpdate(trackUpdates);
  });
}

/**
 * Deletes the album and its tracks and sets each of its source folders back to PENDING, all in
 * one transaction: a folder that is not stored undoes the whole deletion.
 */
export async function deleteAlbum({ albumId }: { albumId: string }): Promise<void> {
  const album = await db.albums.get(albumId);
  if (!album) throw new Error(`Album not found: ${albumId}`);
  const sourceIds = albumSourceIds(album);
  await db.transaction('rw', db.albums, db.tracks, db.folders, async () => {
    await deleteAlbumTracks(albumId);
    await db.albums.delete(albumId);
    for (const sourceId of sourceIds) await resetFolderToPending(sourceId);
  });
}
