// Shapes of the records stored in the `korvel` database. Records are stored whole: besides the
// fields named here a record may carry any other field (tag names are copied as they are), so
// every shape keeps an open index signature.

export type SourceType = 'dlna' | 'smb' | 'filesystem';
export type LikeType = 'album' | 'track';
export type MusicBrainzStatus = 'none' | 'partial' | 'tagged' | 'matched';

export interface MusicBrainzState {
  status: MusicBrainzStatus;
  source?: 'file' | 'api';
  matchedAt?: string;
  enrichError?: string;
  [field: string]: unknown;
}

export interface NumberedPart {
  no?: number | string | null;
  of?: number | string | null;
}

export interface AlbumRecord {
  albumId: string;
  title?: string;
  indexType?: 'album';
  albumartist?: string;
  albumArtistId?: string;
  artistId?: string;
  format?: string;
  type?: string;
  types?: string[];
  media?: string;
  genre?: string;
  styles?: string[];
  disks?: number;
  year?: number | string;
  tracks?: number;
  duration?: number;
  libraryId?: string;
  libraryIds?: string[];
  sourceId?: string;
  sourceIds?: string[];
  musicbrainz?: MusicBrainzState;
  musicbrainz_albumid?: string;
  musicbrainz_releasegroupid?: string;
  resolutionStatus?: 'manual-resolution-needed';
  updatedAt?: string;
  createdAt?: string;
  [field: string]: unknown;
}

export interface TrackRecord {
  trackId: string;
  albumId?: string;
  artistId?: string;
  indexType?: 'track';
  sourceId?: string;
  sourceRef?: string;
  sourceTrackId?: string;
  sourceType?: SourceType;
  title?: string;
  artist?: string;
  album?: string;
  track?: NumberedPart;
  disk?: NumberedPart;
  duration?: number;
  [field: string]: unknown;
}

export interface ArtistRecord {
  artistId: string;
  name?: string;
  musicbrainz_artistid?: string | string[];
  [field: string]: unknown;
}

export interface FolderItem {
  id: string;
  title: string;
  path: string;
}

export interface FolderRecord {
  sourceId: string;
  id?: string;
  title?: string;
  path?: string;
  libraryId: string;
  sourceType?: SourceType;
  items?: FolderItem[];
  synced?: number;
  state?: string;
  error?: unknown;
  [field: string]: unknown;
}

export interface CoverRecord {
  albumId: string;
  paths?: string[];
  status?: 'available' | 'missing';
  coverCheckedAt?: string;
  updatedAt?: string;
  [field: string]: unknown;
}

export interface LikeRecord {
  id: number;
  itemId: string;
  type: LikeType;
  date: string;
}

export interface SelectionRecord {
  id: number;
  key: string;
  lastUpdate: string;
  selectedIds: string[];
  [field: string]: unknown;
}

export interface LogRecord {
  id: number;
  timestamp: number;
  operation: string;
  params: string;
  duration: number;
  slow?: boolean;
}

export interface PlaybackHistoryRecord {
  id: number;
  trackId: string;
  albumId?: string;
  rendererId?: string;
  timestamp: number;
  playbackDuration?: number;
  playbackPercentage?: number;
  [field: string]: unknown;
}

export interface PlaylistRecord {
  id: string;
  name: string;
  createdAt: string;
  updatedAt: string;
  [field: string]: unknown;
}

export interface PlaylistTrackRecord {
  id: number;
  playlistId: string;
  trackId: string;
  position: number;
  addedAt: string;
}

export interface DownloadRecord {
  itemId: string;
  type: LikeType;
  offlineAt: string;
  [field: string]: unknown;
}

export interface RecommendationRecord {
  id: number;
  date: string;
  seedItemId?: string;
  seedItemType?: string;
  [field: string]: unknown;
}

export interface LyricsRecord {
  trackId: string;
  content: string;
  language: string;
  createdAt: string;
  updatedAt: string;
}

/** Database record times: ISO-8601 in UTC with milliseconds. */
export function nowIso(): string {
  return new Date().toISOString();
}

/** A list without repeats; the first occurrence of each value keeps its place. */
export function withoutRepeats<T>(values: readonly T[]): T[] {
  return [...new Set(values)];
}
