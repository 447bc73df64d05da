// Fetches an album's cover from the cover-art archive: the release's image listing, the first
// image's 250-pixel (else small) thumbnail, the bytes checked to be a PNG, JPEG or WebP image and
// stored in the covers folder as "<albumId>-cover.<ext>", then the cover record. Failures are
// passed on; whether one is a verdict on the cover is `isDefiniteCoverMiss`'s question.
import { HttpError } from '$shell/http';
import { assertSafeFileName, saveCoverFile } from '$shell/appStorage';
import type { AlbumRecord } from '$library/records';
import { coverArtGet, coverImageGet, MB_ANSWER_TIMEOUT_MS, withAnswerDeadline } from '../musicbrainz/client';
import { markCoverAvailable } from './coverRecords';

/** The archive has no cover for the album (it answered 404). */
export class CoverNotFoundError extends Error {
  constructor(
    title: string | undefined,
    readonly albumId: string
  ) {
    super(`Cover not found for ${title ?? ''}`);
    this.name = 'CoverNotFoundError';
  }
}

/** The archive's listing names no image Korvel can use. */
export class CoverListingError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'CoverListingError';
  }
}

/** The answer to the image request is not a PNG, JPEG or WebP image; nothing is stored. */
export class CoverImageRefusedError extends Error {
  constructor(contentType: string | undefined) {
    super(`The cover answer is not a PNG, JPEG or WebP image (content type ${contentType ?? 'none'})`);
    this.name = 'CoverImageRefusedError';
  }
}

export type CoverImageType = 'image/png' | 'image/jpeg' | 'image/webp';

const EXTENSIONS: Record<CoverImageType, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp' };

/** The format a content-type header names: the first of png, jpeg, jpg, webp in it; JPEG otherwise. */
export function coverTypeOfHeader(contentType: string | undefined): CoverImageType {
  const value = (contentType ?? 'image/jpeg').toLowerCase();
  for (const [word, type] of [
    ['png', 'image/png'],
    ['jpeg', 'image/jpeg'],
    ['jpg', 'image/jpeg'],
    ['webp', 'image/webp']
  ] as const)
    if (value.includes(word)) return type;
  return 'image/jpeg';
}

const startsWith = (bytes: Uint8Array, prefix: number[], at = 0) => prefix.every((b, i) => bytes[at + i] === b);
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));

/** The image type the bytes themselves are, or nothing when they are none of the three. */
export function coverTypeOfBytes(bytes: Uint8Array): CoverImageType | undefined {
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'image/png';
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return 'image/jpeg';
  if (startsWith(bytes, ascii('RIFF')) && startsWith(bytes, ascii('WEBP'), 8)) return 'image/webp';
  return undefined;
}

/**
 * A failure that settles the question for good: the archive has no usable cover, or the album
 * cannot have one. Network failures, time-outs, 5xx, 408 and 429 answers, refused bytes and
 * failed writes are not: the cover is tried again at a later display.
 */
export function isDefiniteCoverMiss(error: unknown): boolean {
  if (error instanceof CoverNotFoundError || error instanceof CoverListingError) return true;
  if (error instanceof HttpError) {
    const { status } = error.response;
    return status >= 400 && status < 500 && status !== 408 && status !== 429;
  }
  return false;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- the archive's JSON listing, read field by field
type Listing = { images?: { thumbnails?: Record<string, any> }[] };

function thumbnailAddress(listing: Listing): string {
  const first = Array.isArray(listing?.images) ? listing.images[0] : undefined;
  if (!first) throw new CoverListingError('No image in the cover-art listing.');
  const address = first.thumbnails?.['250'] ?? first.thumbnails?.small;
  if (typeof address !== 'string' || address === '') throw new CoverListingError('Missing thumbnail in MB response.');
  return address;
}

const notFoundAs =
  (album: AlbumRecord) =>
  (error: unknown): never => {
    if (error instanceof HttpError && error.response.status === 404)
      throw new CoverNotFoundError(album.title, album.albumId);
    throw error;
  };

export async function downloadAlbumCover<A extends AlbumRecord>(album: A): Promise<A & { covers: string[] }> {
  const releaseId = album.musicbrainz_albumid;
  if (!releaseId) {
    console.debug('DOWNLOAD COVER | MISS | Missing MBID | ', album.title);
    return { ...album, covers: [] };
  }
  // refused before any request: the name must be one plain path segment
  assertSafeFileName(`${album.albumId}-cover.jpg`);

  const listing = await withAnswerDeadline(
    coverArtGet<Listing>(`/release/${encodeURIComponent(releaseId)}`),
    MB_ANSWER_TIMEOUT_MS
  ).catch(notFoundAs(album));
  const address = thumbnailAddress(listing.data);
  console.debug('DOWNLOAD COVER | FOUND |', album.title, address);

  const image = await withAnswerDeadline(coverImageGet(address), MB_ANSWER_TIMEOUT_MS).catch(notFoundAs(album));
  const bytes = image.data instanceof Uint8Array ? image.data : new Uint8Array();
  const declared = coverTypeOfHeader(image.headers['content-type']);
  const actual = coverTypeOfBytes(bytes);
  if (!actual) throw new CoverImageRefusedError(image.headers['content-type']);
  if (actual !== declared)
    console.debug('DOWNLOAD COVER | TYPE |', album.title, `declared ${declared}, the bytes are ${actual}`);

  const filename = `${album.albumId}-cover.${EXTENSIONS[actual]}`;
  const stored = await saveCoverFile({ filename, data: bytes });
  console.debug('DOWNLOAD COVER | STORED |', album.title, stored);
  await markCoverAvailable(album.albumId, [filename]);
  console.debug('DOWNLOAD COVER | UPDATED |', album.albumId);
  return { ...album, covers: [filename] };
}
