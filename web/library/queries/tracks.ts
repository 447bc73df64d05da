// Track look-ups, the album's tracks in play order, and the track counts.

import { db } from '../database';
import type { TrackRecord } from '../records';
import { ALBUMS_PER_READ, keptCount, libraryAlbumKeys } from './selection';

/** Every track, in descending `trackId` order. */
export function listTracks(): Promise<TrackRecord[]> {
  return db.tracks.reverse().toArray();
}

export function getTrack(trackId: string): Promise<TrackRecord | undefined> {
  return db.tracks.get(trackId);
}

export function updateTrack(trackId: string, changes: Record<string, unknown>): Promise<number> {
  return db.tracks.update(trackId, changes);
}

export function countTracks(): Promise<number> {
  return keptCount(['tracks'], 'tracks', () => db.tracks.count());
}

/** Reads a disc or track number the way a base-10 integer is read from the start of a text. */
function leadingInteger(part: { no?: unknown } | undefined): number {
  return Number.parseInt(String(part?.no), 10);
}

/** The file name at the end of a source address (after its last slash or backslash). */
function fileName(track: TrackRecord): string {
  const ref = typeof track.sourceRef === 'string' ? track.sourceRef : '';
  return ref.slice(Math.max(ref.lastIndexOf('/'), ref.lastIndexOf('\\')) + 1);
}

// Natural order: "2 b.wav" before "10 a.wav".
const fileNameOrder = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

/**
 * Play order: disc number, then track number, then the file name in natural order, so that
 * tracks without numbers (WAV files, untagged files) keep the order of their files; a difference
 * that cannot be computed is a tie.
 */
export function compareTrackOrder(a: TrackRecord, b: TrackRecord): number {
  const byDisc = leadingInteger(a.disk) - leadingInteger(b.disk);
  if (byDisc) return byDisc;
  const byTrack = leadingInteger(a.track) - leadingInteger(b.track);
  if (byTrack) return byTrack;
  return fileNameOrder.compare(fileName(a), fileName(b));
}

/** The album's tracks in play order; full ties keep `trackId` order (the index order, sort is stable). */
export async function listAlbumTracks({ albumId }: { albumId: string }): Promise<TrackRecord[]> {
  const tracks = await db.tracks.where('albumId').equals(albumId).toArray();
  return tracks.sort(compareTrackOrder);
}

export function deleteAlbumTracks(albumId: string): Promise<number> {
  return db.tracks.where('albumId').equals(albumId).delete();
}

export function countLibraryTracks(libraryId: string): Promise<number> {
  return keptCount(['albums', 'tracks'], `tracks of library ${JSON.stringify(libraryId)}`, async () => {
    const albumIds = await libraryAlbumKeys(libraryId);
    if (albumIds.length === 0) return 0;
    // One keyed count per album through the `albumId` index; a cursor hopping from album to album
    // over the whole index costs far more. A hundred counts asked at once: the thousands of a large
    // library asked in one go hold up the page while they are sent and answered.
    let sum = 0;
    for (let start = 0; start < albumIds.length; start += ALBUMS_PER_READ) {
      const counts = await Promise.all(
        albumIds
          .slice(start, start + ALBUMS_PER_READ)
          .map((albumId) => db.tracks.where('albumId').equals(albumId).count())
      );
      for (const count of counts) sum += count;
    }
    return sum;
  });
}
