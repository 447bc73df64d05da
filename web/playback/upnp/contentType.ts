// The content type a renderer is told for a track, from its file's extension (the address, else
// the source reference), else its codec; FLAC when nothing names the format.
import { DEFAULT_LOAD_OPTIONS } from './didl';

export const CONTENT_TYPES: Readonly<Record<string, string>> = Object.freeze({
  flac: 'audio/flac',
  mp3: 'audio/mpeg',
  ogg: 'audio/ogg',
  opus: 'audio/ogg',
  wav: 'audio/wav',
  m4a: 'audio/mp4',
  aac: 'audio/aac',
  wma: 'audio/x-ms-wma',
  ape: 'audio/x-ape',
  wv: 'audio/x-wavpack'
});

const CODEC_TYPES: Readonly<Record<string, string>> = Object.freeze({
  flac: 'audio/flac',
  mp3: 'audio/mpeg',
  'mpeg 1 layer 3': 'audio/mpeg',
  vorbis: 'audio/ogg',
  opus: 'audio/ogg',
  pcm: 'audio/wav',
  aac: 'audio/mp4',
  alac: 'audio/mp4'
});

function extensionOf(text: unknown): string | undefined {
  if (typeof text !== 'string' || text === '') return undefined;
  let path = text;
  try {
    path = new URL(text).pathname;
  } catch {
    // a plain path or source reference
  }
  const name = decodeURIComponentSafe(path.split('/').pop() ?? '');
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : undefined;
}

function decodeURIComponentSafe(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

const lookup = (table: Readonly<Record<string, string>>, key: string | undefined) =>
  key !== undefined && Object.hasOwn(table, key) ? table[key] : undefined;

export function contentTypeOf(track: { href?: unknown; sourceRef?: unknown; codec?: unknown }): string {
  return (
    lookup(CONTENT_TYPES, extensionOf(track.href)) ??
    lookup(CONTENT_TYPES, extensionOf(track.sourceRef)) ??
    lookup(CODEC_TYPES, typeof track.codec === 'string' ? track.codec.toLowerCase() : undefined) ??
    DEFAULT_LOAD_OPTIONS.contentType
  );
}
