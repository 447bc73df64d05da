// The content type a renderer is told for a track, from its file's extension (the address, else
// the source reference), else its codec; FLAC when nothing names the format.
import { AUDIO_MIME_TYPES, fileExtension } from '$library/tags/extension';
import { DEFAULT_LOAD_OPTIONS } from './didl';

// The library's types, with Opus named by its container as renderers know it, and the two
// formats that have no registered type.
export const CONTENT_TYPES: Readonly<Record<string, string>> = Object.freeze({
  ...AUDIO_MIME_TYPES,
  opus: 'audio/ogg',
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
  return fileExtension(decodeURIComponentSafe(path)) || undefined;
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
