// The pure rules of a manual match: the release proposed for an album, the order in which a
// release's recordings are listed, and which recording each local track is matched to.
import type { TrackRecord } from '$library/records';
import type { RecordingEntry, ReleaseSummary } from './client';

export interface TrackMatch {
  localTrackId: string;
  localTitle: string | undefined;
  matched?: RecordingEntry;
  matchMethod: 'position' | 'title' | 'none';
}

const releaseYear = (release: ReleaseSummary) => {
  const year = Number.parseInt(release.date.slice(0, 4), 10);
  return Number.isNaN(year) ? Infinity : year;
};

/**
 * Among the official releases (all of them when none is official), the one whose year is
 * closest to the album's; the earlier one in the list on a tie, the first without an album year.
 */
export function pickDefaultRelease<R extends ReleaseSummary>(releases: R[], albumYear?: number): R {
  if (releases.length === 0) throw new Error('No releases to choose from.');
  const official = releases.filter((release) => release.status === 'Official');
  const candidates = official.length > 0 ? official : releases;
  if (typeof albumYear !== 'number' || !Number.isFinite(albumYear)) return candidates[0];
  let chosen = candidates[0];
  let distance = Math.abs(releaseYear(chosen) - albumYear);
  for (const candidate of candidates.slice(1)) {
    const d = Math.abs(releaseYear(candidate) - albumYear);
    if (d < distance) [chosen, distance] = [candidate, d];
  }
  return chosen;
}

export function compareRecordings(a: RecordingEntry, b: RecordingEntry): number {
  return Number(a.diskNumber) - Number(b.diskNumber) || Number(a.position) - Number(b.position);
}

const sameNumber = (a: unknown, b: unknown) => {
  const [x, y] = [Number(a), Number(b)];
  return a !== undefined && a !== null && a !== '' && !Number.isNaN(x) && x === y;
};

export function matchTracks(localTracks: TrackRecord[], recordings: RecordingEntry[]): TrackMatch[] {
  return localTracks.map((track) => {
    const base = { localTrackId: track.trackId, localTitle: track.title };
    const byPosition = recordings.find(
      (recording) => sameNumber(track.disk?.no, recording.diskNumber) && sameNumber(track.track?.no, recording.position)
    );
    if (byPosition) return { ...base, matched: byPosition, matchMethod: 'position' };
    const title = track.title?.toLowerCase();
    const byTitle = title ? recordings.find((recording) => recording.title?.toLowerCase() === title) : undefined;
    if (byTitle) return { ...base, matched: byTitle, matchMethod: 'title' };
    return { ...base, matchMethod: 'none' };
  });
}
