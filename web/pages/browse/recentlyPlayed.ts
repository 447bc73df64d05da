// Lists derived from the playback history: the albums and the tracks played last.
import { getAlbum, getAlbums, getTrack } from '$library/queries';
import type { AlbumRecord, TrackRecord } from '$library/records';
import { listHistoryPage, listPlayedAlbums } from '$playback/history';

export type RecentTrack =
  | (TrackRecord & { libraryId?: string; index: number; historyTimestamp: number; missing?: undefined })
  | { trackId: string; missing: true; index: number; historyTimestamp: number };

/** The albums played last (over the newest 100 plays), latest first; deleted albums left out. */
export async function listRecentlyPlayedAlbums(count = 6): Promise<(AlbumRecord & { index: number })[]> {
  const played = await listPlayedAlbums({ limit: 100 });
  const albums = await getAlbums(played.map((summary) => summary.albumId));
  return albums
    .filter((album): album is AlbumRecord => album !== undefined)
    .slice(0, count)
    .map((album, index) => ({ ...album, index }));
}

/**
 * The distinct tracks played last (over the newest 1,000 plays), each at the place of its latest
 * play, read one after the other. A track that is gone becomes a `missing` entry; a track whose
 * album is gone cannot be placed in a library and is skipped. The first failure is thrown.
 */
export async function listRecentlyPlayedTracks(count = 20): Promise<RecentTrack[]> {
  const history = await listHistoryPage({ page: 1, limit: 1000 });
  const seen = new Set<string>();
  const latest = history.filter((entry) => !seen.has(entry.trackId) && seen.add(entry.trackId));
  const answer: RecentTrack[] = [];
  for (const entry of latest) {
    if (answer.length >= count) break;
    const base = { index: answer.length, historyTimestamp: entry.timestamp };
    const track = await getTrack(entry.trackId);
    if (!track) {
      answer.push({ trackId: entry.trackId, missing: true, ...base });
      continue;
    }
    const album = track.albumId ? await getAlbum(track.albumId) : undefined;
    if (!album) {
      console.warn('BROWSE | Played track without its album skipped |', {
        trackId: track.trackId,
        albumId: track.albumId
      });
      continue;
    }
    answer.push({ ...track, libraryId: album.libraryId ?? album.libraryIds?.[0], ...base });
  }
  return answer;
}

/** The five (or `count`) tracks played last, for the browse overview. */
export function listRecentTracks(count = 5): Promise<RecentTrack[]> {
  return listRecentlyPlayedTracks(count);
}
