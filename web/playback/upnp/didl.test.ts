import { describe, expect, it } from 'vitest';
import {
  buildTrackDidl,
  DEFAULT_LOAD_OPTIONS,
  flagByteCodes,
  getDlnaSeekModeFeature,
  getDlnaTranscodeFeature,
  parseTrackMetadata,
  toDlnaFlagString,
  toUpnpTime,
  defaultFlags
} from './didl';

const options = { contentType: 'audio/mpeg', dlnaFeatures: DEFAULT_LOAD_OPTIONS.dlnaFeatures };

describe('buildTrackDidl', () => {
  it('writes the whole document in its fixed text form', () => {
    const text = buildTrackDidl(
      'http://192.168.1.5:8200/MediaItems/12.mp3',
      {
        title: 'Dawn',
        artist: 'Aurora',
        album: 'First Light',
        albumArtURI: 'http://h/a.jpg',
        genre: 'Ambient',
        creator: 'A. Writer',
        subtitlesUrl: 'http://h/s.srt',
        bitRate: 320,
        sampleRate: 44100,
        container: 'MPEG',
        codec: 'MP3',
        trackId: 'not-sent',
        duration: 12
      },
      { ...options, player: 'Korvel-UPnP', playlist: 'CurrentQueue', device: 'linux-abcde', autoplay: true }
    );
    expect(text).toBe(
      [
        '<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">',
        '  <item id="0" parentID="-1" restricted="false">',
        '    <upnp:class>object.item.audioItem.musicTrack</upnp:class>',
        '    <res protocolInfo="http-get:*:audio/mpeg:DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=41500000000000000000000000000000" bitRate="320" sampleRate="44100" container="MPEG" codec="MP3">http://192.168.1.5:8200/MediaItems/12.mp3</res>',
        '    <upnp:artist>Aurora</upnp:artist>',
        '    <upnp:album>First Light</upnp:album>',
        '    <dc:title>Dawn</dc:title>',
        '    <upnp:albumArtURI>http://h/a.jpg</upnp:albumArtURI>',
        '    <upnp:genre>Ambient</upnp:genre>',
        '    <dc:creator>A. Writer</dc:creator>',
        '    <sec:CaptionInfo sec:type="srt">http://h/s.srt</sec:CaptionInfo>',
        '    <sec:CaptionInfoEx sec:type="srt">http://h/s.srt</sec:CaptionInfoEx>',
        '    <desc id="korvel_play_info" nameSpace="http://korvel.local/vendor/1.0">',
        '      <vendor:player>Korvel-UPnP</vendor:player>',
        '      <vendor:playlist_name>CurrentQueue</vendor:playlist_name>',
        '      <vendor:device>linux-abcde</vendor:device>',
        '    </desc>',
        '  </item>',
        '</DIDL-Lite>',
        ''
      ].join('\n')
    );
  });

  it('writes only class, resource and description for a bare track, empty texts self-closed', () => {
    const lines = buildTrackDidl('http://h/1.flac', { bitRate: 0, title: '' }, { contentType: 'audio/flac' }).split(
      '\n'
    );
    expect(lines.slice(2, -3)).toEqual([
      '    <upnp:class>object.item.audioItem.musicTrack</upnp:class>',
      '    <res protocolInfo="http-get:*:audio/flac:" bitRate="0">http://h/1.flac</res>',
      '    <desc id="korvel_play_info" nameSpace="http://korvel.local/vendor/1.0">',
      '      <vendor:player>Unknown Player</vendor:player>',
      '      <vendor:playlist_name/>',
      '      <vendor:device/>',
      '    </desc>'
    ]);
  });

  it.each([
    ['Dawn & Dusk', 'Dawn &amp; Dusk'],
    ['<Intro>', '&lt;Intro&gt;'],
    ['Café "Noir"', 'Café &quot;Noir&quot;'],
    ["Rock 'n' Roll", 'Rock &apos;n&apos; Roll']
  ])('escapes the title %s', (title, written) => {
    expect(buildTrackDidl('http://h/1', { title }, options)).toContain(`<dc:title>${written}</dc:title>`);
  });

  it('escapes an address with a query in the resource text', () => {
    expect(buildTrackDidl('http://h/t?a=1&b=2', {}, options)).toContain('>http://h/t?a=1&amp;b=2</res>');
  });

  it.each([
    ['', options, 'Missing track href.'],
    ['http://h/1', { contentType: '' }, 'Missing track contentType.']
  ])('refuses address %j with %j', (href, given, message) => {
    expect(() => buildTrackDidl(href, { title: 'x' }, given)).toThrow(message);
  });
});

describe('parseTrackMetadata', () => {
  it('reads back what was written, numbers as numbers', async () => {
    const text = buildTrackDidl(
      'http://h/t?a=1&b=2',
      { title: '1984', artist: 'A & B', album: 'Best', bitRate: 0, codec: 'flac' },
      { ...options, itemId: '7', player: 'Korvel-UPnP', playlist: 'CurrentQueue', device: 'linux-abcde' }
    );
    expect(await parseTrackMetadata(text)).toEqual({
      id: '7',
      parentID: '-1',
      title: 1984,
      class: 'object.item.audioItem.musicTrack',
      type: 'object.item.audioItem.musicTrack',
      artist: 'A & B',
      album: 'Best',
      originalTrackNumber: undefined,
      href: 'http://h/t?a=1&b=2',
      codec: 'flac',
      container: undefined,
      bitRate: 0,
      sampleRate: undefined,
      player: 'Korvel-UPnP',
      playlist: 'CurrentQueue',
      device: 'linux-abcde'
    });
  });

  it('answers the raw item with clear false, and no vendor fields without a description', async () => {
    const text =
      '<DIDL-Lite><item id="3" parentID="1"><dc:title>T</dc:title><upnp:originalTrackNumber>4</upnp:originalTrackNumber><res>http://h/x</res></item></DIDL-Lite>';
    const track = await parseTrackMetadata(text);
    expect(track).toMatchObject({ id: '3', title: 'T', originalTrackNumber: 4, href: 'http://h/x' });
    expect(track).not.toHaveProperty('device');
    expect(await parseTrackMetadata(text, { clear: false })).toMatchObject({ '@_id': 3, res: 'http://h/x' });
  });

  it.each([
    ['NOT_IMPLEMENTED', /no DIDL-Lite item/],
    ['<DIDL-Lite><item><res>a</res></item><item><res>b</res></item></DIDL-Lite>', /more than one/],
    ['<DIDL-Lite><item id="1"><dc:title>T</dc:title></item></DIDL-Lite>', /no res/],
    ['<!DOCTYPE x [<!ENTITY e "e">]><DIDL-Lite><item><res>&e;</res></item></DIDL-Lite>', /document type/]
  ])('fails on %s', async (text, message) => {
    await expect(parseTrackMetadata(text)).rejects.toThrow(message);
  });
});

describe('UPnP clock times', () => {
  it.each([
    [-5, '00:00:00'],
    [0, '00:00:00'],
    [59.99, '00:00:59'],
    [3725.9, '01:02:05'],
    [360_000, '100:00:00']
  ])('%s seconds are %s', (seconds, text) => {
    expect(toUpnpTime(seconds)).toBe(text);
  });
});

describe('DLNA features', () => {
  it.each([
    [flagByteCodes.DLNA_ORG_FLAG_SENDER_PACED, 'DLNA.ORG_FLAGS=80000000000000000000000000000000'],
    [flagByteCodes.DLNA_ORG_FLAG_DLNA_V15, 'DLNA.ORG_FLAGS=00100000000000000000000000000000'],
    [0, 'DLNA.ORG_FLAGS=00000000000000000000000000000000']
  ])('flags %s are written as %s', (flags, text) => {
    expect(toDlnaFlagString(flags)).toBe(text);
  });

  it('holds the three flag sets and the default load options as finished texts', () => {
    expect(defaultFlags).toEqual({
      DLNA_STREAMING_BYTE_BASED_FLAGS: 'DLNA.ORG_FLAGS=21500000000000000000000000000000',
      DLNA_STREAMING_TIME_BASED_FLAGS: 'DLNA.ORG_FLAGS=41500000000000000000000000000000',
      DLNA_ORIGIN_FLAGS: 'DLNA.ORG_FLAGS=00b00000000000000000000000000000'
    });
    expect(DEFAULT_LOAD_OPTIONS).toEqual({
      autoplay: false,
      contentType: 'audio/flac',
      dlnaFeatures: 'DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=41500000000000000000000000000000'
    });
  });

  it.each([
    ['range', 'DLNA.ORG_OP=01'],
    ['time', 'DLNA.ORG_OP=10'],
    ['both', 'DLNA.ORG_OP=11'],
    ['toString', 'DLNA.ORG_OP=00'],
    [undefined, 'DLNA.ORG_OP=00']
  ])('seek mode %s is %s', (mode, text) => {
    expect(getDlnaSeekModeFeature(mode)).toBe(text);
  });

  it('marks converted content', () => {
    expect([getDlnaTranscodeFeature(true), getDlnaTranscodeFeature(false)]).toEqual(['DLNA.ORG_CI=1', 'DLNA.ORG_CI=0']);
  });
});
