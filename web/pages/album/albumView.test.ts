import { describe, expect, it } from 'vitest';
import type { AlbumRecord } from '$library/records';
import {
  albumBadges,
  albumMetaLine,
  canPlayAlbum,
  listText,
  mediaText,
  pageTracks,
  releaseText,
  showsOfflineLink
} from './albumView';

const texts = { tracks: 'tracks', disc: 'disc', discs: 'discs' };
const album = (fields: Partial<AlbumRecord>): AlbumRecord => ({ albumId: 'a', ...fields });

describe('album header texts', () => {
  it.each([
    ['year, count and a duration under an hour', { year: 1999, duration: 3569 }, 12, '1999 • 12 tracks • 59 min'],
    ['59.5 minutes round up to the hour', { year: 1999, duration: 3570 }, 3, '1999 • 3 tracks • 1 hr 0 min'],
    ['no year, no duration', {}, 0, '0 tracks'],
    ['a date text as year', { year: '2001-04-02', duration: 7260 }, 1, '2001-04-02 • 1 tracks • 2 hr 1 min']
  ])('meta line: %s', (_name, fields, count, line) => {
    expect(albumMetaLine(album(fields), count, texts)).toBe(line);
  });

  it.each([
    ['one disc', { format: 'lp', type: 'studio', disks: 1 }, 'fLaC', ['FLAC', 'LP', 'STUDIO', '1 DISC']],
    [
      'two discs, edition, mp3',
      { format: 'box-set', type: 'live', edition: 'deluxe', disks: 2 },
      'MPEG 1 Layer 3',
      ['MP3', 'BOX-SET', 'LIVE', 'DELUXE', '2 DISCS']
    ],
    ['no tracks: no codec badge', { disks: 1 }, undefined, ['1 DISC']],
    ['unknown codec in capitals, empty fields dropped', { format: '', type: undefined }, 'opus', ['OPUS']]
  ])('badges: %s', (_name, fields, codec, badges) => {
    expect(albumBadges(album(fields), codec, texts)).toEqual(badges);
  });

  it('advanced panel texts: lists joined, release and media parts dropped when empty', () => {
    expect(listText(['Warp', '', 'Bleep'])).toBe('Warp, Bleep');
    expect(listText(undefined)).toBe('');
    expect(releaseText(album({ status: 'official', releasecountry: 'GB' }))).toBe('official GB');
    expect(releaseText(album({ releasecountry: 'XW' }))).toBe('XW');
    expect(mediaText(album({ format: 'box-set', type: 'dj-mix', edition: '' }))).toBe('Box Set · Dj Mix');
    expect(mediaText(album({}))).toBe('');
  });
});

describe('album play rules', () => {
  it.each([
    [undefined, true, false, true],
    [undefined, false, true, true],
    [undefined, false, false, false],
    ['manual-resolution-needed', true, true, false]
  ])('resolution %s, reachable %s, downloaded %s: can play %s', (resolutionStatus, reachable, downloaded, expected) => {
    expect(canPlayAlbum({ resolutionStatus, reachable, downloaded })).toBe(expected);
  });

  it.each([
    ['lib', false, false, true],
    ['lib', false, true, false],
    ['lib', true, false, false],
    [undefined, false, false, false]
  ])(
    'library %s, reachable %s, globally offline %s: offline link %s',
    (libraryId, reachable, globalOffline, expected) => {
      expect(showsOfflineLink({ libraryId, reachable, globalOffline })).toBe(expected);
    }
  );

  it('page tracks play by disc, then track number, and carry their identifier as index', () => {
    const tracks = pageTracks([
      { trackId: 'c', disk: { no: 2 }, track: { no: 1 } },
      { trackId: 'b', disk: { no: 1 }, track: { no: 10 } },
      { trackId: 'a', disk: { no: 1 }, track: { no: 2 } }
    ]);
    expect(tracks.map((track) => [track.trackId, track.index])).toEqual([
      ['a', 'a'],
      ['b', 'b'],
      ['c', 'c']
    ]);
  });
});
