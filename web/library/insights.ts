// The counts of the insights panel, for one library or for the whole database: counted in full
// by `libraryInsights`, and made from the kept counts, which follow each write by what it changed,
// by `followLibraryInsights` for the panel shown.

import { db } from './database';
import { countAlbumsByResolution } from './ingest/resolution';
import { ResolutionStatus } from './ingest/ingestFolder';
import {
  countAlbums,
  countAlbumsByFormat,
  countAlbumsByMusicBrainzStatus,
  countArtists,
  countLibraryAlbums,
  countLibraryArtists,
  countLibraryTracks,
  countTracks
} from './queries';
import { followAlbumTallies, inLibrary, type TallyState } from './queries/albumTallies';

export interface LibraryInsightsRecord {
  artists: number;
  albums: number;
  tracks: number;
  lps: number;
  eps: number;
  singles: number;
  covers: number;
  downloads: number;
  enriched: number;
  toEnrich: number;
  manualResolution: number;
}

// Covers and offline copies are counted over the whole database, also for one library.
const countCovers = () => db.covers.count();
const countDownloads = () => db.downloads.count();

export async function libraryInsights({ libraryId }: { libraryId?: string } = {}): Promise<LibraryInsightsRecord> {
  const counts: [keyof LibraryInsightsRecord, () => Promise<number>][] = [
    ['artists', () => (libraryId ? countLibraryArtists(libraryId) : countArtists())],
    ['albums', () => (libraryId ? countLibraryAlbums(libraryId) : countAlbums())],
    ['tracks', () => (libraryId ? countLibraryTracks(libraryId) : countTracks())],
    ['lps', () => countAlbumsByFormat({ format: 'lp', libraryId })],
    ['eps', () => countAlbumsByFormat({ format: 'ep', libraryId })],
    ['singles', () => countAlbumsByFormat({ format: 'single', libraryId })],
    ['covers', countCovers],
    ['downloads', countDownloads],
    ['enriched', () => countAlbumsByMusicBrainzStatus({ status: 'matched', libraryId })],
    ['toEnrich', () => countAlbumsByMusicBrainzStatus({ status: 'tagged', libraryId })],
    ['manualResolution', () => countAlbumsByResolution(ResolutionStatus.MANUAL_RESOLUTION_NEEDED, libraryId)]
  ];
  // A plain loop that awaits only database calls: the live query follows the tables it reads
  // only while nothing else is awaited in between (the series helper's driver loses that), and
  // the first failing count fails the run all the same.
  const record = {} as LibraryInsightsRecord;
  for (const [key, count] of counts) record[key] = await count();
  return record;
}

const MANUAL = ResolutionStatus.MANUAL_RESOLUTION_NEEDED;

/** The insights record made from the kept counts: what the eleven counts of `libraryInsights` answer. */
export function insightsOf(state: TallyState, libraryId?: string): LibraryInsightsRecord {
  const record: LibraryInsightsRecord = {
    artists: 0,
    albums: 0,
    tracks: 0,
    lps: 0,
    eps: 0,
    singles: 0,
    covers: state.totals.covers,
    downloads: state.totals.downloads,
    enriched: 0,
    toEnrich: 0,
    manualResolution: 0
  };
  const artists = new Set<unknown>();
  for (const [albumId, facts] of state.albums) {
    if (libraryId !== undefined && !inLibrary(facts, libraryId)) continue;
    record.albums += 1;
    if (libraryId !== undefined) {
      if (facts.artistId) artists.add(facts.artistId);
      record.tracks += state.tracksOf.get(albumId) ?? 0;
    }
    if (facts.format === 'lp') record.lps += 1;
    else if (facts.format === 'ep') record.eps += 1;
    else if (facts.format === 'single') record.singles += 1;
    if (facts.status === 'matched') record.enriched += 1;
    else if (facts.status === 'tagged') record.toEnrich += 1;
    if (facts.resolution === MANUAL) record.manualResolution += 1;
  }
  if (libraryId === undefined) {
    record.artists = state.totals.artists;
    record.tracks = state.totals.tracks;
  } else record.artists = artists.size;
  return record;
}

/**
 * The panel's counts: `listener` gets the record once the kept counts are read and again after
 * each change of what they count. Answers the stop.
 */
export function followLibraryInsights(
  libraryId: string | undefined,
  listener: (record: LibraryInsightsRecord) => void
): () => void {
  return followAlbumTallies((state) => listener(insightsOf(state, libraryId)));
}
