// The counts of the insights panel, for one library or for the whole database. One query runs
// the eleven counts one after another, so a live query of it re-runs them all on any change.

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
