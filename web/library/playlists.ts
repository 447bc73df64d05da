// Playlists with dense positions (0 to n-1 in playlist order) and the Listen Later playlist.

import Dexie from 'dexie';
import { db } from './database';
import type { PlaylistRecord, PlaylistTrackRecord } from './records';
import { nowIso } from './records';

export const LISTEN_LATER_PLAYLIST_ID = 'listen-later';
export const LISTEN_LATER_PLAYLIST_NAME = 'Listen Later';

export interface PlaylistEntryRef {
  playlistId: string;
  trackId: string;
}

function entriesInOrder(playlistId: string, fromPosition: number | typeof Dexie.minKey = Dexie.minKey) {
  return db.playlistTracks
    .where('[playlistId+position]')
    .between([playlistId, fromPosition], [playlistId, Dexie.maxKey]);
}

function entriesOfTrack({ playlistId, trackId }: PlaylistEntryRef) {
  return db.playlistTracks.where('[playlistId+trackId]').equals([playlistId, trackId]);
}

/** The playlist's entries in `position` order. */
export function listPlaylistTracks(playlistId: string): Promise<PlaylistTrackRecord[]> {
  return entriesInOrder(playlistId).toArray();
}

/** Sets the playlist's `updatedAt` to now; nothing when the playlist does not exist. */
export async function touchPlaylist(playlistId: string): Promise<void> {
  await db.playlists.update(playlistId, { updatedAt: nowIso() });
}

/** Appends the track at the end unless the playlist holds it already. */
export async function addToPlaylist(entry: PlaylistEntryRef): Promise<void> {
  await db.transaction('rw', db.playlists, db.playlistTracks, async () => {
    if ((await entriesOfTrack(entry).count()) > 0) return;
    const position = await db.playlistTracks.where('playlistId').equals(entry.playlistId).count();
    await db.playlistTracks.add({ ...entry, position, addedAt: nowIso() });
    await touchPlaylist(entry.playlistId);
  });
}

/** Removes the track and moves every later entry one place up; all or nothing. */
export async function removeFromPlaylist(entry: PlaylistEntryRef): Promise<void> {
  await db.transaction('rw', db.playlists, db.playlistTracks, async () => {
    const found = await entriesOfTrack(entry).first();
    if (!found) return;
    await entriesOfTrack(entry).delete();
    const later = await entriesInOrder(entry.playlistId, found.position + 1).toArray();
    if (later.length > 0) {
      try {
        await db.playlistTracks.bulkPut(later.map((record) => ({ ...record, position: record.position - 1 })));
      } catch (error) {
        if (error instanceof Dexie.BulkError) {
          console.info('REMOVE TRACK FROM PLAYLIST FAILED |', { failures: error.failuresByPos });
        }
        throw error;
      }
    }
    await touchPlaylist(entry.playlistId);
  });
}

/** The Listen Later playlist, created when missing. */
export async function ensureListenLaterPlaylist(): Promise<PlaylistRecord> {
  return db.transaction('rw', db.playlists, async () => {
    const existing = await db.playlists.get(LISTEN_LATER_PLAYLIST_ID);
    if (existing) return existing;
    const now = nowIso();
    const playlist = { id: LISTEN_LATER_PLAYLIST_ID, name: LISTEN_LATER_PLAYLIST_NAME, createdAt: now, updatedAt: now };
    await db.playlists.add(playlist);
    return playlist;
  });
}

export async function addToListenLater(trackId: string): Promise<void> {
  await ensureListenLaterPlaylist();
  await addToPlaylist({ playlistId: LISTEN_LATER_PLAYLIST_ID, trackId });
}

export async function isInListenLater(trackId: string): Promise<boolean> {
  return (await entriesOfTrack({ playlistId: LISTEN_LATER_PLAYLIST_ID, trackId }).count()) > 0;
}
