// Reads the tags of one track item of a source. The item's address picks the way to its bytes:
// "file://" a local file (random access through the file-system plugin), the proxy address of an
// SMB library's file the share itself (through the native side's reader processes), any other
// http(s) a media server as a stream.

import { parseFromTokenizer, parseWebStream, type IAudioMetadata } from 'music-metadata';
import { mimeTypeForPath } from './extension';
import { completeOggDuration } from './oggDuration';
import { openHttpStream, openLocalFileReader, openRangeReader, windowsReader, type FileWindows } from './byteSources';
import type { RandomAccessReader } from './RandomAccessReader';
import { openSmbFileReader, smbFileOfHref, smbMimeType, smbWindowsReader, type SmbFile } from './smbWindows';

export interface TrackItem {
  href: string;
  sourceRef: string;
  sourceTrackId: string;
  sourceType: string;
  [field: string]: unknown;
}

export type TagReadResult = IAudioMetadata;

/**
 * Embedded pictures are skipped, not read: nothing stores them (covers come from the cover
 * services), and a picture of tens of megabytes would otherwise cross into the page and be
 * copied and compared for every read of its file. A new object for each read: the reader adds
 * its own notes to the options it is given.
 */
export const tagReadOptions = () => ({ skipCovers: true });

async function parseOnly(reader: RandomAccessReader): Promise<IAudioMetadata> {
  const metadata = await parseFromTokenizer(reader, tagReadOptions());
  await completeOggDuration(metadata.format, reader);
  return metadata;
}

async function parseReader(reader: RandomAccessReader): Promise<IAudioMetadata> {
  try {
    return await parseOnly(reader);
  } finally {
    await reader.close();
  }
}

/** The fields of a parse's format that the track records take; the rest is never read. */
const RECORD_FORMAT_FIELDS = [
  'container',
  'codec',
  'sampleRate',
  'numberOfChannels',
  'lossless',
  'duration',
  'bitrate'
] as const;

export type TagAnswer = Pick<IAudioMetadata, 'common' | 'format' | 'quality'>;

/**
 * What a tag worker answers of a parse: its tags, the format fields the records take, and the
 * parser's warnings only for a file in which it found no audio (the one case that reports them).
 * Every answer is copied into the page, which pays for each object in it on its main thread;
 * the format's per-stream details and the warnings of a good file were copied for nothing.
 */
export function tagAnswer({ common, format, quality }: TagAnswer): TagAnswer {
  const kept: Record<string, unknown> = {};
  for (const field of RECORD_FORMAT_FIELDS) if (field in format) kept[field] = format[field];
  const audio = !!format.container || !!format.codec;
  return { common, format: kept as unknown as IAudioMetadata['format'], quality: audio ? { warnings: [] } : quality };
}

/** The path of a local file's address: it was built by joining "file://" and the path, nothing to decode. */
export const pathOfFileHref = (href: string) => href.replace('file://', '');

export async function readTagsFromFile(href: string): Promise<IAudioMetadata> {
  const path = pathOfFileHref(href);
  const mimeType = mimeTypeForPath(path);
  return parseReader(await openLocalFileReader(path, mimeType));
}

/**
 * The tags of a local file whose windows were read already (with a folder's other files), and
 * the closing of the file, which the caller need not wait for before it uses the tags.
 */
export function readTagsFromWindows(
  href: string,
  windows: FileWindows
): { tags: Promise<IAudioMetadata>; closed: Promise<void> } {
  const path = pathOfFileHref(href);
  const reader = windowsReader(windows, path, mimeTypeForPath(path));
  const tags = parseOnly(reader);
  const closed = tags.then(
    () => reader.close(),
    () => reader.close()
  );
  return { tags, closed };
}

export async function readTagsByRange(href: string): Promise<IAudioMetadata> {
  return parseReader(await openRangeReader(href));
}

/** The tags of an SMB library's file whose windows were read already (with its folder's other files). */
export function readTagsFromSmbWindows(file: SmbFile, windows: FileWindows): Promise<IAudioMetadata> {
  return parseOnly(smbWindowsReader(windows, file, smbMimeType(file.path)));
}

/** An SMB library's file by its proxy address, read from the share; any other address by ranges. */
export async function readTagsOfSmbFile(href: string): Promise<IAudioMetadata> {
  const file = smbFileOfHref(href);
  if (!file) return readTagsByRange(href);
  return parseReader(await openSmbFileReader(file, smbMimeType(file.path)));
}

export async function readTagsFromStream(href: string): Promise<IAudioMetadata> {
  const { stream, fileInfo, cancel } = await openHttpStream(href);
  try {
    return await parseWebStream(stream, fileInfo, tagReadOptions());
  } finally {
    await cancel();
  }
}

export function readTags(item: Pick<TrackItem, 'href' | 'sourceType'>): Promise<IAudioMetadata> {
  const href = item.href;
  if (typeof href === 'string' && href.startsWith('file://')) return readTagsFromFile(href);
  if (typeof href === 'string' && (href.startsWith('http://') || href.startsWith('https://'))) {
    return item.sourceType === 'smb' ? readTagsOfSmbFile(href) : readTagsFromStream(href);
  }
  return Promise.reject(new Error(`Unsupported href | ${href}`));
}
