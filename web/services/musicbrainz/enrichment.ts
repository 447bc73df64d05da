// Applying a MusicBrainz release group and release to an album and its tracks, and the
// automatic enrichment of a library's albums whose files name both.
import { getAlbum, listAlbumTracks, listEnrichCandidates, updateAlbum, updateAlbumAndTracks } from '$library/queries';
import { albumYear } from '$library/cataloguing/albumYear';
import { classifyAlbum } from '$library/cataloguing/classification';
import { genresFromMusicBrainz } from '$library/cataloguing/genres';
import { errorMessage } from '$shell/errors';
import type { EnrichProgress } from '$library/jobs/pipeline';
import { loadRelease, loadReleaseGroup } from './client';
import { matchTracks } from './matching';
import { deleteCover } from '../covers/coverRecords';

export const ENRICH_PAUSE_MS = 3_000;

export interface ReleaseMatchResult {
  albumId: string;
  matchedAt: string;
  tracksUpdated: number;
}

const CLASSIFICATION_FIELDS = [
  'format',
  'type',
  'types',
  'status',
  'edition',
  'media',
  'composers',
  'conductors',
  'performers'
] as const;

/**
 * Writes the release group and release onto the album and the tracks it matches, in one
 * transaction; any failure before that write leaves the database as it was.
 */
export async function applyReleaseMatch({
  albumId,
  releaseGroupId,
  releaseId
}: {
  albumId: string;
  releaseGroupId: string;
  releaseId: string;
}): Promise<ReleaseMatchResult> {
  const { releaseGroup, releases } = await loadReleaseGroup(releaseGroupId);
  const summary = releases.find((release) => release.id === releaseId);
  if (!summary) throw new Error(`Release ${releaseId} not found in group ${releaseGroupId}`);
  const { release, recordings } = await loadRelease(releaseId);
  // an album deleted meanwhile would otherwise take an update that changes nothing
  if (!(await getAlbum(albumId))) throw new Error(`Album not found: ${albumId}`);
  const tracks = await listAlbumTracks({ albumId });
  const matches = matchTracks(tracks, recordings);

  const overrides: Record<string, unknown> = { ...summary };
  try {
    overrides.year = albumYear(summary);
  } catch {
    // no usable date: the album keeps its own year
  }
  const classification = classifyAlbum({
    sampleTrack: overrides,
    allTracks: tracks,
    mbReleaseGroup: releaseGroup as unknown as Record<string, unknown>,
    mbRelease: release as unknown as Record<string, unknown>
  }) as unknown as Record<string, unknown>;
  const { genre, styles } = genresFromMusicBrainz({ genres: releaseGroup.genres ?? [], tags: releaseGroup.tags ?? [] });
  const disks = release.media.length;
  const albumArtistIds = releaseGroup.artistCredits.map((credit) => credit.artist?.id);
  const matchedAt = new Date().toISOString();
  const identifiers = {
    musicbrainz_releasegroupid: releaseGroupId,
    musicbrainz_albumid: releaseId,
    musicbrainz_albumartistid: albumArtistIds
  };

  const albumUpdates: Record<string, unknown> = {
    ...overrides,
    // an absent value removes the field, so each classification field is named
    ...Object.fromEntries(CLASSIFICATION_FIELDS.map((field) => [field, classification[field]])),
    genre,
    styles,
    disks,
    ...identifiers,
    musicbrainz: { status: 'matched', source: 'api', matchedAt },
    updatedAt: matchedAt
  };
  const trackUpdates = matches
    .filter((match) => match.matched)
    .map(({ localTrackId, matched }) => ({
      key: localTrackId,
      changes: {
        title: matched!.title,
        disk: { no: matched!.diskNumber, of: disks },
        track: { no: matched!.position },
        musicbrainz_recordingid: matched!.id,
        musicbrainz_trackid: matched!.trackId,
        ...identifiers
      }
    }));

  await updateAlbumAndTracks({ albumId, albumUpdates, trackUpdates });
  // the next display fetches the cover of the newly matched release
  await deleteCover(albumId);
  return { albumId, matchedAt, tracksUpdated: trackUpdates.length };
}

/**
 * A failure that says nothing about the album: no answer, a time-out, the service failing or
 * asking to slow down. Such an album is tried again on the next run.
 */
export function isTransientFailure(error: unknown): boolean {
  const status = (error as { response?: { status?: unknown } } | null)?.response?.status;
  if (typeof status === 'number') return status >= 500 || status === 429;
  return typeof (error as { code?: unknown } | null)?.code === 'string';
}

export interface EnrichClock {
  sleep(ms: number): Promise<void>;
}

const realClock: EnrichClock = { sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)) };

/**
 * Applies to each candidate album of the library the release group and release its tags name,
 * one album at a time with a pause between two, yielding one progress event per album.
 */
export async function* enrichLibrary(
  libraryId: string,
  shouldStop?: () => boolean,
  clock: EnrichClock = realClock
): AsyncGenerator<EnrichProgress> {
  const candidates = await listEnrichCandidates({ libraryId });
  const total = candidates.length;
  for (const [index, album] of candidates.entries()) {
    if (shouldStop?.()) return;
    const current = index + 1;
    try {
      await applyReleaseMatch({
        albumId: album.albumId,
        releaseGroupId: album.musicbrainz_releasegroupid!,
        releaseId: album.musicbrainz_albumid!
      });
      yield { current, total, albumId: album.albumId };
    } catch (error) {
      // the attempt moves the album to the back of the next run; only a verdict keeps it out
      const changes: Record<string, unknown> = { 'musicbrainz.matchedAt': new Date().toISOString() };
      if (!isTransientFailure(error)) changes['musicbrainz.enrichError'] = errorMessage(error);
      await updateAlbum(album.albumId, changes);
      yield { current, total, albumId: album.albumId, error };
    }
    if (current < total) await clock.sleep(ENRICH_PAUSE_MS);
  }
}
