import { describe, expect, it } from 'vitest';
import { hashId } from '$shell/ids';
import {
  buildAlbumArtists,
  buildTrackRecord,
  buildWavTrack,
  extractLyrics,
  leadingNumber,
  readTrackRecords
} from './trackRecords';
import { dedupeCovers, musicbrainzTagStatus } from './albumBuilder';
import { mergeAlbum } from './albumWriter';
import type { TrackRecord } from '../records';

const source = { sourceRef: '/m/a.flac', sourceTrackId: '/m/a.flac', sourceType: 'filesystem' };
const context = { sourceId: 'filesystem::L::/m', libraryId: 'L' };
const track = (common: Record<string, unknown>, format: Record<string, unknown> = {}) =>
  buildTrackRecord({ common, format, source, context, artistId: 'artist-x' });

describe('track records', () => {
  it.each([
    [{ musicbrainz_trackid: 'abc', title: 'T', album: 'A', albumartist: 'X' }, 'track-abc'],
    [{ title: 'T', album: 'A' }, hashId('undefined-A-T', 'track')],
    [{ title: 'T', album: 'A', albumartist: 'X' }, hashId('X-A-T', 'track')]
  ])('trackId of %j', (common, expected) => expect(track(common).trackId).toBe(expected));

  it('positions: leading numbers, defaults only without any position', () => {
    expect(track({ track: { no: '3/12', of: 12 }, disk: { no: null, of: null } })).toMatchObject({
      track: { no: 3, of: 12 },
      disk: { no: 0 }
    });
    expect(track({})).toMatchObject({ track: { no: 0, of: 'unknown' }, disk: { no: 1, of: 1 } });
    expect([leadingNumber('A1'), leadingNumber(' 5'), leadingNumber(7), leadingNumber(undefined)]).toEqual([
      0, 0, 7, 0
    ]);
  });

  it('audio facts rounded half up; genre and styles from the genre list; no libraryId', () => {
    const record = track(
      { genre: ['Rock', 'Shoegaze'] },
      { duration: 200.5, bitrate: 320000.5, container: 'FLAC', lossless: true }
    );
    expect(record).toMatchObject({
      duration: 201,
      bitRate: 320001,
      container: 'FLAC',
      lossless: true,
      genre: 'rock',
      styles: ['Shoegaze'],
      sourceId: context.sourceId,
      indexType: 'track'
    });
    expect(record).not.toHaveProperty('libraryId');
    expect(track({}, { duration: 200.49 }).duration).toBe(200);
    expect(track({ genre: ['Odd'] })).not.toHaveProperty('genre');
  });

  it('a track without any artist data is refused', () => {
    expect(() =>
      readTrackRecords({ data: { common: { title: 'Lonely' } as never, format: {} as never }, source, context })
    ).toThrow('Missing artist data for track: Lonely');
  });

  it('WAV placeholders are named by their path', () => {
    const wav = buildWavTrack({
      source: { sourceRef: 'Music/Album/01 Intro.WAV', sourceTrackId: 'x', sourceType: 'smb' },
      context: { sourceId: 'smb::L::Music/Album/', libraryId: 'L' }
    });
    expect(wav).toMatchObject({
      title: '01 Intro',
      album: 'Album',
      artist: 'Unknown Artist',
      trackId: hashId('Music/Album/01 Intro.WAV', 'track'),
      container: 'WAV'
    });
    expect(wav).not.toHaveProperty('sourceId');
  });
});

describe('extractLyrics', () => {
  it.each([
    [[{ text: '[ar:Someone]\n[00:12.34]Hello\n[00:15.00] World' }], { content: 'Hello\nWorld', language: 'en' }],
    [[{ text: '[00:12.00][00:20.00]Hi' }], { content: '[00:20.00]Hi', language: 'en' }],
    [[{ text: '  [1:02.00]x  ' }], { content: '[1:02.00]x', language: 'en' }],
    [[{ language: 'fra', text: '' }, { text: 'Bonjour' }], { content: 'Bonjour', language: 'en' }],
    [[{ text: 'plain\n\n\n\nlines ', language: 'eng' }], { content: 'plain\n\n\n\nlines', language: 'eng' }],
    [[{ text: '[00:01.00]a\n\n\n\n[00:02.00]b' }], { content: 'a\n\nb', language: 'en' }],
    [[{ text: '' }], undefined],
    [[], undefined]
  ])('%j', (list, expected) => expect(extractLyrics(list)).toEqual(expected));
});

describe('album artists and album merging', () => {
  it('names A by the MusicBrainz id at its position and B by its hash', () => {
    const tracks = [
      { trackId: 't', albumartist: 'A', artists: ['A', 'B'], musicbrainz_artistid: ['x'] }
    ] as TrackRecord[];
    const { artists, albumArtist } = buildAlbumArtists({ tracks });
    expect(albumArtist.artistId).toBe(hashId('A', 'artist'));
    expect(artists.map((artist) => artist.artistId)).toEqual([
      hashId('A', 'artist'),
      'artist-x',
      hashId('B', 'artist')
    ]);
  });

  it('the album artist carries the whole MusicBrainz album artist list', () => {
    const tracks = [
      { trackId: 't', albumartists: ['X', 'Y'], musicbrainz_albumartistid: ['p', 'q'], artist: 'X' }
    ] as TrackRecord[];
    expect(buildAlbumArtists({ tracks }).albumArtist).toEqual({
      artistId: 'artist-p',
      name: 'X',
      musicbrainz_artistid: ['p', 'q']
    });
  });

  it('a rebuild keeps the stored creation time, primary library and source, and joins the lists', () => {
    const merged = mergeAlbum(
      {
        albumId: 'a',
        libraryId: 'A',
        libraryIds: ['A'],
        sourceId: 's1',
        sourceIds: ['s1'],
        createdAt: 'then',
        resolutionStatus: 'manual-resolution-needed'
      },
      {
        albumId: 'a',
        libraryId: 'B',
        libraryIds: ['B'],
        sourceId: 's2',
        sourceIds: ['s2'],
        createdAt: 'now',
        year: 2000
      }
    );
    expect(merged).toEqual({
      albumId: 'a',
      libraryId: 'A',
      libraryIds: ['A', 'B'],
      sourceId: 's1',
      sourceIds: ['s1', 's2'],
      createdAt: 'then',
      year: 2000
    });
  });

  it.each([
    [{ musicbrainz_releasegroupid: 'g', musicbrainz_albumid: 'r', musicbrainz_albumartistid: ['a'] }, 'tagged'],
    [{ musicbrainz_releasegroupid: 'g', musicbrainz_albumid: 'r', musicbrainz_albumartistid: [] }, 'partial'],
    [{ musicbrainz_trackid: '' }, 'none'],
    [{ title: 'x' }, 'none']
  ])('MusicBrainz tag status of %j is %s', (sample, status) => expect(musicbrainzTagStatus(sample)).toBe(status));

  it('covers collapse by picture bytes into the first place with the last content', () => {
    const cover = (bytes: number[], sourceId: string) => ({
      indexType: 'cover' as const,
      picture: [{ data: Uint8Array.from(bytes), format: 'image/png' }],
      sourceId
    });
    const result = dedupeCovers([cover([1, 2], 'a'), cover([3], 'b'), cover([1, 2], 'c'), { ...cover([], 'd') }]);
    expect(result.map((c) => c.sourceId)).toEqual(['c', 'b']);
  });
});
