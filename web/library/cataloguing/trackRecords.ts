// Track, artist, cover and lyrics records of one audio file, from the tag reader's result and the
// track item it came from; the placeholder track of a WAV file, whose tags are never read; and
// the artist records of an album from its tracks.

import type { IAudioMetadata, IFormat, IPicture } from 'music-metadata';
import { hashId } from '$shell/ids';
import { UNKNOWN_ARTIST_NAME, WAV_PLACEHOLDER_ARTIST_ID, trackArtistId, trackIdFor, wavTrackId } from '../identifiers';
import type { ArtistRecord, TrackRecord } from '../records';
import { genreStyles, topGenre } from './genres';

export interface BuildContext {
  sourceId: string;
  libraryId: string;
  [field: string]: unknown;
}

export interface SourceItem {
  href?: string;
  sourceRef: string;
  sourceTrackId: string;
  sourceType: string;
  [field: string]: unknown;
}

export interface CoverCandidate {
  indexType: 'cover';
  picture: IPicture[];
  musicbrainz_albumid?: string;
  musicbrainz_releasegroupid?: string;
  sourceId: string;
}

export interface TrackLyrics {
  content: string;
  language: string;
}

type Tags = Record<string, unknown>;

const isEmpty = (value: unknown) =>
  value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0);

export function trackArtists(tags: { artists?: unknown; artist?: unknown }): string[] {
  if (!isEmpty(tags.artists)) return tags.artists as string[];
  return isEmpty(tags.artist) ? [] : [tags.artist as string];
}

export function trackAlbumArtists(tags: { albumartists?: unknown; albumartist?: unknown; artist?: unknown }): string[] {
  if (!isEmpty(tags.albumartists)) return tags.albumartists as string[];
  if (!isEmpty(tags.albumartist)) return [tags.albumartist as string];
  return isEmpty(tags.artist) ? [] : [tags.artist as string];
}

/** A number as it is; else the leading decimal digits of its text form, 0 without any. */
export function leadingNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  const digits = /^\d+/.exec(String(value ?? ''));
  return digits ? Number(digits[0]) : 0;
}

const TIME_TAG = /^\[\d{2}:\d{2}(?:[.:]\d{1,3})?\]/;
const METADATA_TAG = /^\[[A-Za-z]+:/;

/** Normalised text of the first lyrics entry with text; synced lyrics lose their time tags. */
export function extractLyrics(list?: { text?: string; language?: string }[] | null): TrackLyrics | undefined {
  if (!list || list.length === 0) return undefined;
  const entry = list.find((lyrics) => !!lyrics.text) ?? list[0];
  if (!entry.text) return undefined;
  const lines = entry.text.split('\n');
  const synced = lines.some((line) => TIME_TAG.test(line.trim()));
  const content = synced
    ? lines
        .map((line) => line.trim())
        .map((line) => (METADATA_TAG.test(line) ? '' : line.replace(TIME_TAG, '').replace(/^\s+/, '')))
        .join('\n')
        .replace(/\n{3,}/g, '\n\n')
        .trim()
    : entry.text.trim();
  return content ? { content, language: entry.language || 'en' } : undefined;
}

export function buildCoverRecord(
  pictures: IPicture[] | undefined,
  tags: Tags,
  context: BuildContext
): CoverCandidate | undefined {
  if (!pictures || pictures.length === 0) return undefined;
  const cover: CoverCandidate = { indexType: 'cover', picture: pictures, sourceId: context.sourceId };
  if (tags.musicbrainz_albumid !== undefined) cover.musicbrainz_albumid = tags.musicbrainz_albumid as string;
  if (tags.musicbrainz_releasegroupid !== undefined)
    cover.musicbrainz_releasegroupid = tags.musicbrainz_releasegroupid as string;
  return cover;
}

const roundHalfUp = (value: number) => Math.floor(value + 0.5);

export function buildTrackRecord({
  common,
  format,
  source,
  context,
  artistId
}: {
  common: Tags;
  format: Partial<IFormat>;
  source: SourceItem;
  context: BuildContext;
  artistId: string;
}): TrackRecord {
  const { movementIndex: _movement, ...tags } = {
    track: { no: 0, of: 'unknown' },
    disk: { no: 1, of: 1 },
    ...common
  } as Tags;
  const position = (part: unknown) => {
    const { no, of } = (part ?? {}) as { no?: unknown; of?: unknown };
    return { no: leadingNumber(no), of };
  };
  const { libraryId: _library, ...contextFields } = context;
  const record: Tags = {
    ...tags,
    track: position(tags.track),
    disk: position(tags.disk),
    genre: topGenre(tags.genre as string[] | undefined),
    styles: genreStyles(tags.genre as string[] | undefined),
    artists: trackArtists(tags),
    albumartists: trackAlbumArtists(tags),
    sourceRef: source.sourceRef,
    sourceTrackId: source.sourceTrackId,
    sourceType: source.sourceType,
    artistId
  };
  if (record.genre === undefined) delete record.genre;
  if (typeof format.duration === 'number') record.duration = roundHalfUp(format.duration);
  for (const field of ['container', 'codec', 'sampleRate', 'numberOfChannels', 'lossless'] as const) {
    if (format[field] !== undefined) record[field] = format[field];
  }
  if (typeof format.bitrate === 'number') record.bitRate = roundHalfUp(format.bitrate);
  Object.assign(record, contextFields);
  record.trackId = trackIdFor(record);
  record.indexType = 'track';
  return record as TrackRecord;
}

export function buildWavTrack({ source, context }: { source: SourceItem; context: BuildContext }): TrackRecord {
  const ref = source.sourceRef;
  const title = ref.slice(ref.lastIndexOf('/') + 1).replace(/\.wav$/i, '');
  const folder = context.sourceId.replace(/\/$/, '');
  return {
    title,
    album: folder.slice(folder.lastIndexOf('/') + 1),
    artist: UNKNOWN_ARTIST_NAME,
    albumartist: UNKNOWN_ARTIST_NAME,
    artists: [UNKNOWN_ARTIST_NAME],
    albumartists: [UNKNOWN_ARTIST_NAME],
    artistId: WAV_PLACEHOLDER_ARTIST_ID,
    styles: [],
    duration: 0,
    container: 'WAV',
    codec: 'PCM',
    lossless: true,
    track: { no: 0, of: 'unknown' },
    disk: { no: 1, of: 1 },
    sourceRef: source.sourceRef,
    sourceTrackId: source.sourceTrackId,
    sourceType: source.sourceType as TrackRecord['sourceType'],
    trackId: wavTrackId(ref),
    indexType: 'track'
  };
}

export function readTrackRecords({
  data,
  source,
  context
}: {
  data: Pick<IAudioMetadata, 'common' | 'format'>;
  source: SourceItem;
  context: BuildContext;
}): { track: TrackRecord; cover?: CoverCandidate; lyrics?: TrackLyrics } {
  const { picture, lyrics, ...rest } = data.common as unknown as Tags & {
    picture?: IPicture[];
    lyrics?: { text?: string; language?: string }[];
  };
  const artistId = trackArtistId(rest);
  return {
    track: buildTrackRecord({ common: rest, format: data.format, source, context, artistId }),
    cover: buildCoverRecord(picture, rest, context),
    lyrics: extractLyrics(lyrics)
  };
}

const asList = (value: unknown): string[] =>
  value === undefined || value === null ? [] : Array.isArray(value) ? value : [value as string];

export function buildAlbumArtists({ tracks }: { tracks: TrackRecord[] }): {
  artists: ArtistRecord[];
  albumArtist: ArtistRecord;
} {
  const sample = tracks[0] as Tags;
  const name = [trackAlbumArtists(sample)[0], sample.albumartist, sample.artist].find((n) => !isEmpty(n)) as string;
  const mbAlbumArtists = sample.musicbrainz_albumartistid as string[] | undefined;
  const albumArtist: ArtistRecord = {
    artistId: mbAlbumArtists && mbAlbumArtists.length > 0 ? `artist-${mbAlbumArtists[0]}` : hashId(name, 'artist'),
    name,
    musicbrainz_artistid: mbAlbumArtists
  };
  const byId = new Map<string, ArtistRecord>([[albumArtist.artistId, albumArtist]]);
  for (const track of tracks) {
    const mbArtists = asList(track.musicbrainz_artistid);
    trackArtists(track).forEach((artistName, index) => {
      if (!artistName) return;
      const mbId = mbArtists[index];
      const artistId = mbId ? `artist-${mbId}` : hashId(artistName, 'artist');
      byId.set(artistId, { artistId, name: artistName, musicbrainz_artistid: mbId });
    });
  }
  return { artists: [...byId.values()], albumArtist };
}
