// Builds the records of one album folder: reads the items' tags one at a time, makes the
// tracks (WAV files as placeholders), the artists, the cover candidates and the lyrics, and the
// classified album record. Nothing is written here.

import type { IAudioMetadata } from 'music-metadata';
import { flowSync, assignField, type Operation, type State } from '$shell/composition';
import { bytesToBase64 } from '$shell/values';
import { errorMessage } from '$shell/errors';
import { albumIdFor, withDistinctTrackIds } from '../identifiers';
import type { AlbumRecord, ArtistRecord, MusicBrainzState, TrackRecord } from '../records';
import { nowIso } from '../records';
import { isWavItem } from '../tags/extension';
import { readTags } from '../tags/readTags';
import { albumYear } from './albumYear';
import { classifyAlbum } from './classification';
import {
  buildAlbumArtists,
  buildWavTrack,
  readTrackRecords,
  type BuildContext,
  type CoverCandidate,
  type SourceItem,
  type TrackLyrics
} from './trackRecords';

export const ALBUM_TAG_FIELDS = [
  'albumartists',
  'albumartistsort',
  'asin',
  'barcode',
  'catalognumber',
  'conductor',
  'isrc',
  'label',
  'musicbrainz_albumartistid',
  'musicbrainz_albumid',
  'musicbrainz_artistid',
  'musicbrainz_releasegroupid',
  'originalyear',
  'rating',
  'releasecountry',
  'releasestatus',
  'releasetype',
  'script',
  'sourceType'
] as const;

export const ALBUM_DROPPED_FIELDS = [
  'album',
  'artist',
  'artists',
  'artistsort',
  'bitRate',
  'codec',
  'container',
  'disk',
  'sourceRef',
  'sourceTrackId',
  'encodersettings',
  'href',
  'lossless',
  'musicbrainz_recordingid',
  'musicbrainz_trackid',
  'numberOfChannels',
  'sampleRate',
  'track',
  'trackId'
] as const;

export const TRACK_DROPPED_FIELDS = [
  'albumartist',
  'albumartists',
  'albumartistsort',
  'asin',
  'barcode',
  'catalognumber',
  'isrc',
  'label',
  'media',
  'releasecountry',
  'releasestatus',
  'releasetype'
] as const;

export interface AlbumBuild {
  artists: ArtistRecord[];
  album: AlbumRecord;
  covers: CoverCandidate[];
  tracks: TrackRecord[];
  lyrics: (TrackLyrics & { trackId: string })[];
  errors: { source: SourceItem; message: string }[];
  /** Whether every item was attempted: false after a fast build that stopped at its first good track. */
  read: boolean;
}

/** A tag reader for the album building; tests hand in their own. */
export type TagReader = (item: SourceItem) => Promise<Pick<IAudioMetadata, 'common' | 'format'>>;

const hasValue = (value: unknown) =>
  value !== undefined && value !== null && value !== '' && value !== 0 && value !== false;

export function musicbrainzTagStatus(sample: Record<string, unknown>): MusicBrainzState['status'] {
  const albumArtists = sample.musicbrainz_albumartistid;
  if (
    hasValue(sample.musicbrainz_releasegroupid) &&
    hasValue(sample.musicbrainz_albumid) &&
    Array.isArray(albumArtists) &&
    albumArtists.length > 0
  )
    return 'tagged';
  const partial = Object.entries(sample).some(
    ([field, value]) => field.startsWith('musicbrainz_') && (Array.isArray(value) || hasValue(value))
  );
  return partial ? 'partial' : 'none';
}

export function trackMusicbrainz(sample: Record<string, unknown>): MusicBrainzState {
  const own = sample.musicbrainz as MusicBrainzState | undefined;
  if (own?.status === 'matched') return { status: own.status, source: own.source, matchedAt: own.matchedAt };
  const status = musicbrainzTagStatus(sample);
  return status === 'none' ? { status, matchedAt: '' } : { status, source: 'file', matchedAt: '' };
}

function without<T extends Record<string, unknown>>(record: T, fields: readonly string[]): T {
  const copy = { ...record };
  for (const field of fields) delete copy[field];
  return copy;
}

/** Cover candidates unique by the bytes of their first picture; the last of equals wins, at the first's place. */
export function dedupeCovers(covers: CoverCandidate[]): CoverCandidate[] {
  const byKey = new Map<string, CoverCandidate>();
  for (const cover of covers) {
    const data = cover.picture?.[0]?.data;
    if (!data || data.length === 0) continue;
    byKey.set(bytesToBase64(data), cover);
  }
  return [...byKey.values()];
}

export function buildAlbumRecord({
  sampleTrack,
  tracks,
  albumArtist,
  classification,
  context
}: {
  sampleTrack: TrackRecord;
  tracks: TrackRecord[];
  albumArtist: ArtistRecord;
  classification: ReturnType<typeof classifyAlbum>;
  context: BuildContext;
}): AlbumRecord {
  const sample = sampleTrack as Record<string, unknown>;
  const now = nowIso();
  const copy = (field: string): Operation =>
    assignField(field, () => (hasCopyValue(sample[field]) ? sample[field] : undefined));
  const operations: Operation[] = [
    function albumIdentity() {
      return {
        albumId: albumIdFor({ ...sample, albumartists: [albumArtist.name as string], album: sample.album as string }),
        title: sample.album,
        indexType: 'album',
        albumartist: albumArtist.name,
        artist: albumArtist.name,
        albumArtistId: albumArtist.artistId,
        artistId: albumArtist.artistId
      };
    },
    function albumClassification() {
      return { ...classification };
    },
    ...ALBUM_TAG_FIELDS.map(copy),
    copy('genre'),
    copy('styles'),
    function albumDisks() {
      const total = Number((sample.disk as { of?: unknown } | undefined)?.of);
      return { disks: Math.max(1, Number.isFinite(total) ? total : 1) };
    },
    function albumYearStep() {
      return { year: albumYear(sample) };
    },
    function albumCounts() {
      return { tracks: tracks.length, duration: tracks.reduce((sum, track) => sum + (track.duration ?? 0), 0) };
    },
    function albumSources() {
      return {
        libraryId: context.libraryId,
        libraryIds: [context.libraryId],
        sourceId: context.sourceId,
        sourceIds: [context.sourceId]
      };
    },
    function albumMusicbrainz() {
      return { musicbrainz: trackMusicbrainz(sample) };
    },
    function albumStamps() {
      return { updatedAt: now, createdAt: now };
    }
  ];
  const { value } = flowSync(operations, {
    onError: ({ operation, error }) =>
      console.warn('BUILD ALBUM | Error |', { operation, message: errorMessage(error) })
  })({} as State);
  return value as AlbumRecord;
}

const hasCopyValue = (value: unknown) => value !== undefined && value !== null;

/** Files whose tags are read at once: their reads overlap, their results keep the items' order. */
export const READS_IN_FLIGHT = 4;
/**
 * The same for local files and SMB libraries' files: the tag readers fetch the files asked for
 * together in one native call (an SMB share's through a few reader processes of their own), so
 * a folder's files are all asked for at once (up to this many); a media server's files are asked
 * for a few at a time, to spare the server.
 */
export const LOCAL_READS_IN_FLIGHT = 16;

const isLocalItem = (item: SourceItem) =>
  typeof item.href === 'string' && (item.href.startsWith('file://') || item.sourceType === 'smb');

type ReadOutcome =
  { item: SourceItem; entry: ReturnType<typeof readTrackRecords> } | { item: SourceItem; error: Error };

/** The item's records, or its failure with a message that names the file. */
async function readItem(item: SourceItem, readItemTags: TagReader, context: BuildContext): Promise<ReadOutcome> {
  const named = (reason: string) => ({ item, error: new Error(`${item.sourceRef}: ${reason}`) });
  let data: Awaited<ReturnType<TagReader>>;
  try {
    data = await readItemTags(item);
  } catch (error) {
    return named(errorMessage(error));
  }
  if (!data.format.container && !data.format.codec) {
    const warnings = ((data as Partial<IAudioMetadata>).quality?.warnings ?? []).map((warning) => warning.message);
    return named(['the tag reader found no audio in the file', ...warnings].join('; '));
  }
  try {
    return { item, entry: readTrackRecords({ data, source: item, context }) };
  } catch (error) {
    return named(errorMessage(error));
  }
}

/**
 * Every item read, a few at a time, outcomes in item order. The fast pass reads items in
 * order until one succeeds, so one broken file never fails the album's good tracks.
 */
async function readItems(
  items: SourceItem[],
  read: (item: SourceItem) => Promise<ReadOutcome>,
  fast: boolean
): Promise<ReadOutcome[]> {
  const outcomes: ReadOutcome[] = [];
  if (fast) {
    for (const item of items) {
      const outcome = await read(item);
      outcomes.push(outcome);
      if ('entry' in outcome) break;
    }
    return outcomes;
  }
  let next = 0;
  const lane = async () => {
    while (next < items.length) {
      const index = next++;
      outcomes[index] = await read(items[index]);
    }
  };
  const width = items.every(isLocalItem) ? LOCAL_READS_IN_FLIGHT : READS_IN_FLIGHT;
  await Promise.all(Array.from({ length: Math.min(width, items.length) }, lane));
  return outcomes;
}

export async function buildAlbum({
  items,
  context,
  fast = false,
  readItemTags = readTags as TagReader
}: {
  items: SourceItem[];
  context: BuildContext;
  fast?: boolean;
  readItemTags?: TagReader;
}): Promise<AlbumBuild> {
  const wavItems = items.filter((item) => isWavItem(item));
  const readable = items.filter((item) => !isWavItem(item));
  const outcomes = await readItems(readable, (item) => readItem(item, readItemTags, context), fast);
  const read = {
    results: outcomes.flatMap((outcome) => ('entry' in outcome ? [{ item: outcome.item, ...outcome.entry }] : [])),
    errors: outcomes.flatMap((outcome) => ('error' in outcome ? [outcome] : []))
  };
  if (read.errors.length > 0) {
    for (const failure of read.errors)
      console.warn('EXTRACT ALBUM METADATA | Error |', {
        sourceId: context.sourceId,
        message: errorMessage(failure.error)
      });
    console.warn('EXTRACT ALBUM METADATA | Errors |', { sourceId: context.sourceId, count: read.errors.length });
  }
  const placeholders = wavItems.map((item) => buildWavTrack({ source: item, context }));
  const tracks = [...read.results.map((entry) => entry.track), ...placeholders];
  withDistinctTrackIds(tracks);
  if (tracks.length === 0) throw new Error(`No tracks could be read for album: ${context.sourceId}`);

  const sampleTrack = tracks[0];
  const classification = classifyAlbum({ sampleTrack, allTracks: tracks });
  const { artists, albumArtist } = buildAlbumArtists({ tracks });
  const built = buildAlbumRecord({ sampleTrack, tracks, albumArtist, classification, context });
  const album = without(built, ALBUM_DROPPED_FIELDS);
  return {
    artists,
    album,
    covers: dedupeCovers(read.results.flatMap((entry) => (entry.cover ? [entry.cover] : []))),
    tracks: tracks.map((track) => ({ ...without(track, TRACK_DROPPED_FIELDS), albumId: album.albumId })),
    lyrics: read.results.flatMap((entry) => (entry.lyrics ? [{ ...entry.lyrics, trackId: entry.track.trackId }] : [])),
    read: read.results.length + read.errors.length + placeholders.length === items.length,
    errors: read.errors.map((failure) => ({ source: failure.item, message: errorMessage(failure.error) }))
  };
}

/** The same build under the name the content side of the library uses. */
export { buildAlbum as buildAlbumFromItems };
