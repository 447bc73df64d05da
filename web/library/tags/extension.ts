// Path rules of the tag reading: a path's audio extension, its MIME type and the WAV test.

/** MIME types of local audio files by lower-case extension (wv and ape have none). */
export const AUDIO_MIME_TYPES: Readonly<Record<string, string>> = Object.freeze({
  mp3: 'audio/mpeg',
  flac: 'audio/flac',
  ogg: 'audio/ogg',
  opus: 'audio/opus',
  m4a: 'audio/mp4',
  wav: 'audio/wav',
  aac: 'audio/aac',
  wma: 'audio/x-ms-wma'
});

/** The lower-cased extension of the path's file name, or "" (no dot, or only a leading one). */
export function fileExtension(path?: string | null): string {
  if (!path) return '';
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function mimeTypeForPath(path: string): string {
  const extension = fileExtension(path);
  const mimeType = Object.hasOwn(AUDIO_MIME_TYPES, extension) ? AUDIO_MIME_TYPES[extension] : undefined;
  if (!mimeType) throw new Error(`Unknown audio extension: .${extension}`);
  return mimeType;
}
export { mimeTypeForPath as audioMimeType };

export function isWavItem(item: { sourceRef?: string }): boolean {
  return fileExtension(item.sourceRef) === 'wav';
}
