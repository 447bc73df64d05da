// The metadata document that travels with every track handed to a UPnP renderer (one DIDL-Lite
// music-track item, its resource with the address and the DLNA protocol information, and a
// vendor description of who put it there), read back the same way; the DLNA feature texts; and
// the clock-time texts of the UPnP services.
import { XMLBuilder } from 'fast-xml-parser';
import { formatSeconds } from '$shell/values';
import { didlParser, toDidlItem } from '$library/upnp/didl';
import { DIDL_NAMESPACE, DUBLIN_CORE_NAMESPACE, MUSIC_TRACK_CLASS, UPNP_NAMESPACE } from '$library/upnp/names';
import { childOf, textOf } from '$library/upnp/xml';

/** The host of the vendor namespace; only its name matters, nothing is fetched from it. */
export const VENDOR_NAMESPACE_HOST = 'korvel.local';
export const VENDOR_NAMESPACE = `http://${VENDOR_NAMESPACE_HOST}/vendor/1.0`;
export const VENDOR_DESCRIPTION_ID = 'korvel_play_info';

/** The DLNA primary flags, by bit of the 32-bit flags value (bit 31 the most significant). */
export const flagByteCodes = {
  DLNA_ORG_FLAG_SENDER_PACED: 1 << 31,
  DLNA_ORG_FLAG_TIME_BASED_SEEK: 1 << 30,
  DLNA_ORG_FLAG_BYTE_BASED_SEEK: 1 << 29,
  DLNA_ORG_FLAG_PLAY_CONTAINER: 1 << 28,
  DLNA_ORG_FLAG_S0_INCREASE: 1 << 27,
  DLNA_ORG_FLAG_SN_INCREASE: 1 << 26,
  DLNA_ORG_FLAG_RTSP_PAUSE: 1 << 25,
  DLNA_ORG_FLAG_STREAMING_TRANSFER_MODE: 1 << 24,
  DLNA_ORG_FLAG_INTERACTIVE_TRANSFERT_MODE: 1 << 23,
  DLNA_ORG_FLAG_BACKGROUND_TRANSFERT_MODE: 1 << 22,
  DLNA_ORG_FLAG_CONNECTION_STALL: 1 << 21,
  DLNA_ORG_FLAG_DLNA_V15: 1 << 20
} as const;

/** "DLNA.ORG_FLAGS=" and the flags as 8 lower-case hexadecimal digits, then 24 zeros. */
export function toDlnaFlagString(flags: number): string {
  return `DLNA.ORG_FLAGS=${(flags >>> 0).toString(16).padStart(8, '0')}${'0'.repeat(24)}`;
}

const F = flagByteCodes;
export const defaultFlags = {
  DLNA_STREAMING_BYTE_BASED_FLAGS: toDlnaFlagString(
    F.DLNA_ORG_FLAG_DLNA_V15 |
      F.DLNA_ORG_FLAG_BYTE_BASED_SEEK |
      F.DLNA_ORG_FLAG_BACKGROUND_TRANSFERT_MODE |
      F.DLNA_ORG_FLAG_STREAMING_TRANSFER_MODE
  ),
  DLNA_STREAMING_TIME_BASED_FLAGS: toDlnaFlagString(
    F.DLNA_ORG_FLAG_DLNA_V15 |
      F.DLNA_ORG_FLAG_TIME_BASED_SEEK |
      F.DLNA_ORG_FLAG_BACKGROUND_TRANSFERT_MODE |
      F.DLNA_ORG_FLAG_STREAMING_TRANSFER_MODE
  ),
  DLNA_ORIGIN_FLAGS: toDlnaFlagString(
    F.DLNA_ORG_FLAG_DLNA_V15 | F.DLNA_ORG_FLAG_CONNECTION_STALL | F.DLNA_ORG_FLAG_INTERACTIVE_TRANSFERT_MODE
  )
} as const;

const SEEK_MODES: Record<string, string> = { range: '01', time: '10', both: '11' };

export function getDlnaSeekModeFeature(mode?: string): string {
  return `DLNA.ORG_OP=${(mode !== undefined && Object.hasOwn(SEEK_MODES, mode) && SEEK_MODES[mode]) || '00'}`;
}

export function getDlnaTranscodeFeature(transcoded?: boolean): string {
  return `DLNA.ORG_CI=${transcoded === true ? 1 : 0}`;
}

export const dlnaFeatureHelpers = {
  defaultFlags,
  flagByteCodes,
  getDlnaSeekModeFeature,
  getDlnaTranscodeFeature,
  toDlnaFlagString
};

export const DEFAULT_LOAD_OPTIONS = Object.freeze({
  autoplay: false,
  contentType: 'audio/flac',
  dlnaFeatures: [
    getDlnaSeekModeFeature('range'),
    getDlnaTranscodeFeature(false),
    defaultFlags.DLNA_STREAMING_TIME_BASED_FLAGS
  ].join(';')
});

/** The OpenHome Playlist service's transport states as UPnP AV states; others count as stopped. */
export const OPENHOME_TRANSPORT_STATES: Readonly<Record<string, string>> = Object.freeze({
  Playing: 'PLAYING',
  Paused: 'PAUSED_PLAYBACK',
  Stopped: 'STOPPED',
  Buffering: 'TRANSITIONING'
});

export interface DidlTrack {
  title?: unknown;
  artist?: unknown;
  album?: unknown;
  albumArtURI?: unknown;
  genre?: unknown;
  creator?: unknown;
  subtitlesUrl?: unknown;
  bitRate?: unknown;
  sampleRate?: unknown;
  container?: unknown;
  codec?: unknown;
  [field: string]: unknown;
}

export interface TrackDidlOptions {
  contentType?: string;
  dlnaFeatures?: string;
  itemId?: string;
  parentID?: string;
  player?: string;
  playlist?: string;
  device?: string;
  [option: string]: unknown;
}

const builder = new XMLBuilder({
  ignoreAttributes: false,
  attributeNamePrefix: '@_',
  textNodeName: '#text',
  format: true,
  indentBy: '  ',
  suppressEmptyNode: true,
  processEntities: true
});

const present = (value: unknown) => value !== undefined && value !== null && value !== '';

/** The document text of one track at `href`; nothing is built without an address and a content type. */
export function buildTrackDidl(href: string, track: DidlTrack, options: TrackDidlOptions): string {
  if (!href) throw new Error('Missing track href.');
  if (!options.contentType) throw new Error('Missing track contentType.');
  const res: Record<string, unknown> = {
    '@_protocolInfo': `http-get:*:${options.contentType}:${options.dlnaFeatures ?? ''}`
  };
  for (const name of ['bitRate', 'sampleRate', 'container', 'codec'])
    if (track[name] !== undefined && track[name] !== null) res[`@_${name}`] = String(track[name]);
  res['#text'] = href;
  const item: Record<string, unknown> = {
    '@_id': options.itemId ?? '0',
    '@_parentID': options.parentID ?? '-1',
    '@_restricted': 'false',
    'upnp:class': MUSIC_TRACK_CLASS,
    res
  };
  const optional: [string, unknown][] = [
    ['upnp:artist', track.artist],
    ['upnp:album', track.album],
    ['dc:title', track.title],
    ['upnp:albumArtURI', track.albumArtURI],
    ['upnp:genre', track.genre],
    ['dc:creator', track.creator]
  ];
  for (const [name, value] of optional) if (present(value)) item[name] = String(value);
  if (present(track.subtitlesUrl)) {
    const caption = { '@_sec:type': 'srt', '#text': String(track.subtitlesUrl) };
    item['sec:CaptionInfo'] = caption;
    item['sec:CaptionInfoEx'] = { ...caption };
  }
  item.desc = {
    '@_id': VENDOR_DESCRIPTION_ID,
    '@_nameSpace': VENDOR_NAMESPACE,
    'vendor:player': options.player ?? 'Unknown Player',
    'vendor:playlist_name': options.playlist ?? '',
    'vendor:device': options.device ?? ''
  };
  return builder.build({
    'DIDL-Lite': {
      '@_xmlns': DIDL_NAMESPACE,
      '@_xmlns:dc': DUBLIN_CORE_NAMESPACE,
      '@_xmlns:upnp': UPNP_NAMESPACE,
      item
    }
  }) as string;
}

export interface DidlTrackInfo {
  id: string;
  parentID: string;
  title: unknown;
  class: unknown;
  type: unknown;
  artist: unknown;
  album: unknown;
  originalTrackNumber: unknown;
  href: string;
  codec: unknown;
  container: unknown;
  bitRate: unknown;
  sampleRate: unknown;
  player?: unknown;
  playlist?: unknown;
  device?: unknown;
}

/** The read-back record of a parsed item; fails when the item has no resource. */
export function didlItemToTrack(item: unknown): DidlTrackInfo {
  const res = childOf(item, 'res');
  if (res === undefined) throw new Error('DIDL-Lite item has no res element');
  const { id, parentID, title, class: itemClass, artist, album } = toDidlItem(item);
  const first = Array.isArray(res) ? res[0] : res;
  const track: DidlTrackInfo = {
    id,
    parentID,
    title,
    class: itemClass,
    type: itemClass,
    artist,
    album,
    originalTrackNumber: childOf(item, 'upnp:originalTrackNumber'),
    href: textOf(first),
    codec: childOf(first, '@_codec'),
    container: childOf(first, '@_container'),
    bitRate: childOf(first, '@_bitRate'),
    sampleRate: childOf(first, '@_sampleRate')
  };
  const desc = childOf(item, 'desc');
  if (desc !== undefined) {
    track.player = childOf(desc, 'vendor:player');
    track.playlist = childOf(desc, 'vendor:playlist_name');
    track.device = childOf(desc, 'vendor:device');
  }
  return track;
}

// Metadata read back from a renderer takes numbers and true/false as values (a title 1984 reads
// back as the number), unlike the library's listings, which keep every text; a number written
// with a leading zero stays text.
function convertValue(value: string): unknown {
  if (value === 'true') return true;
  if (value === 'false') return false;
  if (/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(value) && !/^[+-]?0\d/.test(value)) return Number(value);
  return value;
}

function convertValues(node: unknown): unknown {
  if (typeof node === 'string') return convertValue(node);
  if (Array.isArray(node)) return node.map(convertValues);
  if (node !== null && typeof node === 'object')
    return Object.fromEntries(Object.entries(node).map(([key, value]) => [key, convertValues(value)]));
  return node;
}

/** The one item of a DIDL-Lite text: raw with `clear` false, else its read-back record. */
export async function parseTrackMetadata(
  text: string,
  { clear = true }: { clear?: boolean } = {}
): Promise<DidlTrackInfo | Record<string, unknown>> {
  const root = childOf(convertValues(didlParser.parse(text)), 'DIDL-Lite');
  const item = childOf(root, 'item');
  if (item === undefined || item === null || typeof item !== 'object')
    throw new Error('Track metadata holds no DIDL-Lite item');
  if (Array.isArray(item)) throw new Error('Track metadata holds more than one DIDL-Lite item');
  return clear ? didlItemToTrack(item) : (item as Record<string, unknown>);
}

/** Seconds as "HH:MM:SS", hours not wrapped; negative counts as 0: the interface's own clock text. */
export const toUpnpTime = formatSeconds;
