import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { hashId } from '$shell/ids';
import { db } from './database';
import { addAlbumLibrary, addAlbumSource, albumSourceIds, replaceLibrarySource } from './albumMembership';
import {
  WAV_PLACEHOLDER_ARTIST_ID,
  albumArtistId,
  albumIdFor,
  namesAnotherAlbum,
  buildSourceId,
  filesystemLibraryId,
  namedArtistIds,
  parseSourceId,
  smbLibraryId,
  trackArtistId,
  trackIdFor
} from './identifiers';
import { freshDatabase } from '$testing/testDatabase';

describe('source identifiers', () => {
  it.each([
    [{ sourceType: 'filesystem', libraryId: 'L1', nativeId: 'abc' }, 'filesystem::L1::abc'],
    [{ sourceType: 'dlna', libraryId: 'uuid:4d696e69', nativeId: '64' }, 'dlna::uuid:4d696e69::64'],
    // a folder whose name holds "::" keeps it in the native identifier, and parses back whole
    [{ sourceType: 'filesystem', libraryId: 'L1', nativeId: '/music/a::b/c::' }, 'filesystem::L1::/music/a::b/c::']
  ])('builds %o as %s and parses it back', (parts, text) => {
    expect(buildSourceId(parts)).toBe(text);
    expect(parseSourceId(text)).toEqual(parts);
  });

  it.each([
    [{ sourceType: 'filesystem', libraryId: '', nativeId: 'x' }, 'libraryId must be a non-empty string, got string'],
    [
      { sourceType: 'filesystem', libraryId: 'L', nativeId: undefined },
      'nativeId must be a non-empty string, got undefined'
    ],
    [{ sourceType: 7, libraryId: '', nativeId: undefined }, 'sourceType must be a non-empty string, got number'],
    [
      { sourceType: 'ftp', libraryId: 'L', nativeId: 'x' },
      'invalid sourceType "ftp", must be one of: dlna, smb, filesystem'
    ],
    [{ sourceType: 'smb', libraryId: 'a::b', nativeId: 'x' }, 'libraryId must not contain "::": a::b']
  ])('refuses %o', (parts, message) => {
    expect(() => buildSourceId(parts)).toThrow(new Error(message));
  });

  it('parses what it builds, and refuses malformed texts', () => {
    expect(parseSourceId('filesystem::L1::abc')).toEqual({
      sourceType: 'filesystem',
      libraryId: 'L1',
      nativeId: 'abc'
    });
    expect(parseSourceId('dlna::::')).toEqual({ sourceType: 'dlna', libraryId: '', nativeId: '' });
    expect(() => parseSourceId('dlna::x')).toThrow('sourceId must be 3 parts separated by "::", got 2');
    expect(() => parseSourceId(42)).toThrow(new TypeError('sourceId must be a string, got number'));
    expect(() => parseSourceId('ftp::a::b')).toThrow('invalid sourceType "ftp", must be one of: dlna, smb, filesystem');
  });
});

describe('albums under one identifier', () => {
  const aa = { albumId: albumIdFor({ albumartist: 'Pair', album: 'Aa' }), albumartist: 'Pair', title: 'Aa' };
  it.each([
    ['the same album texts', aa, { albumartist: 'Pair', title: 'Aa' }, false],
    ['other texts hashing alike', aa, { albumartist: 'Pair', title: 'BB' }, true],
    ['a stored title changed since (its identifier no longer its hash)', { ...aa, title: 'Renamed' }, aa, false],
    ['a release group album', { albumId: 'album-rg1', albumartist: 'A', title: 'X' }, { title: 'Y' }, false]
  ])('%s: another album %s', (_case, stored, built, another) => {
    expect(namesAnotherAlbum(stored, built)).toBe(another);
  });
});

describe('record identifiers', () => {
  it.each([
    ['folder library of abc', filesystemLibraryId('abc'), 'filesystem-00017862'],
    ['smb library a/bc', smbLibraryId('a', 'bc'), 'smb-002cd4af'],
    ['album with release group', albumIdFor({ musicbrainz_releasegroupid: 'rg1', album: 'X' }), 'album-rg1'],
    [
      'album by albumartists first',
      albumIdFor({ albumartists: ['A'], albumartist: 'B', artist: 'C', album: 'T' }),
      albumIdFor({ albumartist: 'A', album: 'T' })
    ],
    ['album by artist last', albumIdFor({ artist: 'C', album: 'T' }), albumIdFor({ albumartist: 'C', album: 'T' })],
    ['track with MusicBrainz id', trackIdFor({ musicbrainz_trackid: 'm1', title: 'x' }), 'track-m1'],
    ['track without album artist', trackIdFor({ album: 'Al', title: 'Ti' }), hashId('undefined-Al-Ti', 'track')],
    ['WAV placeholder artist', WAV_PLACEHOLDER_ARTIST_ID, 'artist-390dcc1d'],
    ['track artist by MusicBrainz', trackArtistId({ musicbrainz_artistid: ['m2', 'm3'], artist: 'x' }), 'artist-m2'],
    [
      'track artist by artists list',
      trackArtistId({ artists: ['First', 'Second'], artist: 'Other' }),
      trackArtistId({ artist: 'First' })
    ],
    [
      'album artist by MusicBrainz',
      albumArtistId({ musicbrainz_albumartistid: ['aa'], albumartist: 'x' }),
      'artist-aa'
    ],
    ['album artist by name', albumArtistId({ albumartist: 'Band' }), trackArtistId({ artist: 'Band' })]
  ])('%s', (_case, actual, expected) => {
    expect(actual).toBe(expected);
  });

  it('differs between the SMB text a/bc and the folder text abc', () => {
    expect(smbLibraryId('a', 'bc')).not.toBe(hashId('abc', 'smb'));
  });

  it('gives equal tags the same track identifier wherever they come from', () => {
    const tags = { albumartist: 'A', album: 'B', title: 'C' };
    expect(trackIdFor({ ...tags })).toBe(trackIdFor({ ...tags, artist: 'other' }));
  });

  it('names each artist of a track by its MusicBrainz id at the same place, else by name', () => {
    expect(namedArtistIds({ artists: ['A', 'B'], musicbrainz_artistid: ['ma'] })).toEqual([
      { name: 'A', artistId: 'artist-ma' },
      { name: 'B', artistId: trackArtistId({ artist: 'B' }) }
    ]);
    expect(() => trackArtistId({})).toThrow('Missing artist data for track: Unknown');
    expect(() => trackArtistId({ title: 'T' })).toThrow('Missing artist data for track: T');
  });
});

describe('album membership', () => {
  beforeEach(freshDatabase);

  it('answers the album sources from the list, else the primary source', () => {
    expect(albumSourceIds({ sourceIds: [], sourceId: 'dlna::u::1' })).toEqual(['dlna::u::1']);
    expect(albumSourceIds({ sourceIds: ['a', 'b'], sourceId: 'c' })).toEqual(['a', 'b']);
    expect(albumSourceIds({})).toEqual([]);
  });

  it('adds libraries and sources without repeats, and does nothing for an unknown album', async () => {
    await db.albums.add({ albumId: 'x', libraryId: 'L1', libraryIds: ['L1'], sourceIds: ['s1'] });
    expect(await addAlbumLibrary('x', 'L2')).toBe(1);
    await addAlbumLibrary('x', 'L1');
    await addAlbumSource('x', 's1');
    await addAlbumSource('x', 's2');
    expect(await db.albums.get('x')).toMatchObject({
      libraryId: 'L1',
      libraryIds: ['L1', 'L2'],
      sourceIds: ['s1', 's2']
    });
    expect(await addAlbumLibrary('nope', 'L1')).toBe(0);
    expect(await db.albums.count()).toBe(1);
  });

  it('replaces the sources of one library and makes the new one primary', async () => {
    await db.albums.add({ albumId: 'x', sourceId: 'smb::L1::x', sourceIds: ['smb::L1::x', 'filesystem::L2::y'] });
    await replaceLibrarySource('x', 'L1', 'smb::L1::z');
    expect(await db.albums.get('x')).toMatchObject({
      sourceId: 'smb::L1::z',
      sourceIds: ['filesystem::L2::y', 'smb::L1::z']
    });
  });

  it('leaves the album unchanged when one of its sources does not parse', async () => {
    const album = { albumId: 'x', sourceId: 'a', sourceIds: ['broken', 'smb::L1::x'] };
    await db.albums.add(album);
    await expect(replaceLibrarySource('x', 'L1', 'smb::L1::z')).rejects.toThrow('3 parts');
    expect(await db.albums.get('x')).toEqual(album);
  });
});
