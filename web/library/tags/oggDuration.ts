// The length of an Ogg Vorbis or Opus file. Ogg states it only in the granule position (the
// sample count) of the stream's last page; the tag reader stops after the header pages of a
// file of any length, so it leaves the duration out. The last page header in the file's final
// bytes gives it here, from bytes the reader has already fetched.
import type { IFormat } from 'music-metadata';
import type { RandomAccessReader } from './RandomAccessReader';

const PAGE_HEADER = 27;
const OPUS_HEAD = [0x4f, 0x70, 0x75, 0x73, 0x48, 0x65, 0x61, 0x64]; // "OpusHead"
const OPUS_RATE = 48000;
/** The last page ends within this many bytes of the end: pages are at most 65,307 bytes. */
export const OGG_TAIL = 8 * 1024;

function isPageStart(bytes: Uint8Array, at: number): boolean {
  // "OggS" and stream structure version 0
  return (
    bytes[at] === 0x4f &&
    bytes[at + 1] === 0x67 &&
    bytes[at + 2] === 0x67 &&
    bytes[at + 3] === 0x53 &&
    bytes[at + 4] === 0
  );
}

/** The granule position of the last page in `tail` that has one (a page where no packet ends has -1). */
export function lastGranulePosition(tail: Uint8Array): number | undefined {
  const view = new DataView(tail.buffer, tail.byteOffset, tail.byteLength);
  for (let at = tail.length - PAGE_HEADER; at >= 0; at--) {
    if (!isPageStart(tail, at)) continue;
    const granule = view.getBigInt64(at + 6, true);
    if (granule >= 0n) return Number(granule);
  }
  return undefined;
}

/** The samples an Opus decoder drops at the start, from the identification header in `head`. */
export function opusPreSkip(head: Uint8Array): number {
  for (let at = 0; at + 12 <= head.length; at++) {
    if (OPUS_HEAD.every((byte, i) => head[at + i] === byte)) return head[at + 10] | (head[at + 11] << 8);
  }
  return 0;
}

/** Seconds of audio, or undefined when the tail holds no page with a position. */
export function oggDuration(
  format: Pick<IFormat, 'codec' | 'sampleRate'>,
  head: Uint8Array,
  tail: Uint8Array
): number | undefined {
  const granule = lastGranulePosition(tail);
  if (granule === undefined) return undefined;
  if (format.codec === 'Opus') return Math.max(0, granule - opusPreSkip(head)) / OPUS_RATE;
  return format.sampleRate ? granule / format.sampleRate : undefined;
}

/** Fills in the duration of an Ogg file that the tag reader left without one. */
export async function completeOggDuration(format: IFormat, reader: RandomAccessReader): Promise<void> {
  const size = reader.fileInfo.size;
  if (format.container !== 'Ogg' || format.duration !== undefined || !size) return;
  const head = new Uint8Array(Math.min(4096, size));
  const tail = new Uint8Array(Math.min(OGG_TAIL, size));
  const headCount = await reader.peekBuffer(head, { position: 0, mayBeLess: true });
  const tailCount = await reader.peekBuffer(tail, { position: size - tail.length, mayBeLess: true });
  const duration = oggDuration(format, head.subarray(0, headCount), tail.subarray(0, tailCount));
  if (duration !== undefined) (format as { duration?: number }).duration = duration;
}
