// Identifiers of libraries, album folders (source identifiers), albums, tracks and artists. Each is
// derived from what it names, so reading the same music twice (here or on a second device)
// yields the same keys.

import { hashId } from '$shell/ids';
import type { SourceType } from './records';

export const SOURCE_SEPARATOR = '::';
export const SOURCE_TYPES: readonly SourceType[] = ['dlna', 'smb', 'filesystem'];

/** A folder library: the root path exactly as chosen. */
export function filesystemLibraryId(rootPath: string): string {
  return hashId(rootPath, 'filesystem');
}

/** An SMB library: host and share exactly as entered, joined by a slash. */
export function smbLibraryId(host: string, share: string): string {
  return hashId(`${host}/${share}`, 'smb');
}

/** A UPnP media server library keeps the device's UDN unchanged. */
export function dlnaLibraryId(device: { UDN: string }): string {
  return device.UDN;
}

export interface SourceIdParts {
  sourceType: SourceType;
  libraryId: string;
  nativeId: string;
}

function isSourceType(value: unknown): value is SourceType {
  return (SOURCE_TYPES as readonly unknown[]).includes(value);
}

function invalidSourceType(sourceType: unknown): Error {
  return new Error(`invalid sourceType "${String(sourceType)}", must be one of: ${SOURCE_TYPES.join(', ')}`);
}

export function buildSourceId(parts: { sourceType: unknown; libraryId: unknown; nativeId: unknown }): string {
  for (const name of ['sourceType', 'libraryId', 'nativeId'] as const) {
    const value = parts[name];
    if (typeof value !== 'string' || value.length === 0) {
      throw new Error(`${name} must be a non-empty string, got ${typeof value}`);
    }
  }
  const { sourceType, libraryId, nativeId } = parts as Record<keyof SourceIdParts, string>;
  if (!isSourceType(sourceType)) throw invalidSourceType(sourceType);
  // The native identifier is the rest of the text after the second separator, so it may hold
  // "::" itself (a folder named "a::b"); the library identifier may not.
  if (libraryId.includes(SOURCE_SEPARATOR)) throw new Error(`libraryId must not contain "::": ${libraryId}`);
  return [sourceType, libraryId, nativeId].join(SOURCE_SEPARATOR);
}

export function parseSourceId(sourceId: unknown): SourceIdParts {
  if (typeof sourceId !== 'string') throw new TypeError(`sourceId must be a string, got ${typeof sourceId}`);
  const first = sourceId.indexOf(SOURCE_SEPARATOR);
  const second = first < 0 ? -1 : sourceId.indexOf(SOURCE_SEPARATOR, first + SOURCE_SEPARATOR.length);
  if (second < 0) throw new Error(`sourceId must be 3 parts separated by "::", got ${first < 0 ? 1 : 2}`);
  const sourceType = sourceId.slice(0, first);
  const libraryId = sourceId.slice(first + SOURCE_SEPARATOR.length, second);
  const nativeId = sourceId.slice(second + SOURCE_SEPARATOR.length);
  if (!isSourceType(sourceType)) throw invalidSourceType(sourceType);
  return { sourceType, libraryId, nativeId };
}

/** The tag fields the identifier rules read. */
export interface IdentifierTags {
  title?: string;
  album?: string;
  artist?: string;
  artists?: string[];
  albumartist?: string;
  albumartists?: string[];
  musicbrainz_trackid?: string;
  musicbrainz_releasegroupid?: string;
  musicbrainz_artistid?: string | string[];
  musicbrainz_albumartistid?: string | string[];
}

function asList(value: string | string[] | undefined): string[] {
  if (value === undefined || value === null) return [];
  return Array.isArray(value) ? value : [value];
}

/** The album artist's name: the first non-empty of `albumartists[0]`, `albumartist`, `artist`. */
export function albumArtistName(sample: IdentifierTags): string | undefined {
  return [sample.albumartists?.[0], sample.albumartist, sample.artist].find((name) => !!name);
}

export function albumIdFor(sample: IdentifierTags): string {
  if (sample.musicbrainz_releasegroupid) return `album-${sample.musicbrainz_releasegroupid}`;
  return hashId(`${albumArtistName(sample)}-${sample.album}`, 'album');
}

/**
 * Whether a stored album is another album than the one built under the same identifier: two
 * album texts that hash alike. Only an album whose identifier is still the hash of its own
 * album artist and title can tell (a release group's album, or one whose title changed since,
 * is taken to be the same album).
 */
export function namesAnotherAlbum(
  stored: { albumId: string; albumartist?: string; title?: string },
  built: { albumartist?: string; title?: string }
): boolean {
  if (stored.albumartist === built.albumartist && stored.title === built.title) return false;
  return stored.albumId === hashId(`${stored.albumartist}-${stored.title}`, 'album');
}

/** The identifier of an album whose own identifier another album holds (see namesAnotherAlbum). */
export function albumIdBeside(albumId: string, built: { albumartist?: string; title?: string }): string {
  return hashId(`${albumId}-${built.albumartist}-${built.title}`, 'album');
}

export function trackIdFor(track: IdentifierTags): string {
  if (track.musicbrainz_trackid) return `track-${track.musicbrainz_trackid}`;
  return hashId(`${track.albumartist}-${track.album}-${track.title}`, 'track');
}

interface NumberedTrack {
  trackId: string;
  sourceRef?: string;
  disk?: { no?: unknown };
  track?: { no?: unknown };
}

/**
 * The identifiers a track may take, in order: its own, then one derived from its disc and track
 * number, then one derived from its path. Each is the same at every read of the same file.
 */
export function trackIdCandidates(track: NumberedTrack): string[] {
  const base = track.trackId;
  return [
    base,
    hashId(`${base}-${track.disk?.no ?? 0}-${track.track?.no ?? 0}`, 'track'),
    hashId(`${base}-${track.sourceRef}`, 'track')
  ];
}

/**
 * Gives every track of an album its own identifier, changing the tracks in place. Tracks that
 * came out equal (equal titles in one album, say) keep the first one's identifier, so likes,
 * playlists and history stored under it stay valid; each later one takes an identifier derived
 * from its disc and track number, or from its path when those are equal too. Identifiers in
 * `taken` (held by stored tracks of other files, of this album or of another) count as used.
 * Answers the identifiers that changed, old to new.
 */
export function withDistinctTrackIds<T extends NumberedTrack>(
  tracks: T[],
  taken: Iterable<string> = []
): Map<T, string> {
  const used = new Set(taken);
  const changed = new Map<T, string>();
  for (const track of tracks) {
    const base = track.trackId;
    const candidates = trackIdCandidates(track);
    const trackId = candidates.find((id) => !used.has(id)) ?? candidates[2];
    used.add(trackId);
    if (trackId !== base) {
      changed.set(track, base);
      track.trackId = trackId;
    }
  }
  return changed;
}

/** A WAV file's tags are not read: its path names it. */
export function wavTrackId(sourceRef: string): string {
  return hashId(sourceRef, 'track');
}

export const UNKNOWN_ARTIST_NAME = 'Unknown Artist';
/** The artist of WAV placeholder tracks. */
export const WAV_PLACEHOLDER_ARTIST_ID = hashId(UNKNOWN_ARTIST_NAME, 'artist');

/** The `artistId` of a track's artist. */
export function trackArtistId(track: IdentifierTags): string {
  const mbArtists = asList(track.musicbrainz_artistid);
  if (mbArtists.length > 0) return `artist-${mbArtists[0]}`;
  if (track.artists && track.artists.length > 0) return hashId(track.artists[0], 'artist');
  if (track.artist) return hashId(track.artist, 'artist');
  throw new Error(`Missing artist data for track: ${track.title ?? 'Unknown'}`);
}

/** The `artistId` of an album's album artist, from the album's sample track. */
export function albumArtistId(sample: IdentifierTags): string {
  const mbAlbumArtists = asList(sample.musicbrainz_albumartistid);
  if (mbAlbumArtists.length > 0) return `artist-${mbAlbumArtists[0]}`;
  return hashId(String(albumArtistName(sample)), 'artist');
}

/** Every artist a track names (its `artists` list, else its `artist` tag), with identifiers. */
export function namedArtistIds(track: IdentifierTags): { name: string; artistId: string }[] {
  const names = track.artists && track.artists.length > 0 ? track.artists : track.artist ? [track.artist] : [];
  const mbArtists = asList(track.musicbrainz_artistid);
  return names.map((name, index) => ({
    name,
    artistId: mbArtists[index] ? `artist-${mbArtists[index]}` : hashId(name, 'artist')
  }));
}
