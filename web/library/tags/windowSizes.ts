// How much of a file's head and tail the first native call brings, by format: what its tags take.
import { fileExtension } from './extension';

// Enough for the headers and tags of most files in one call; the tail holds trailing tags and
// the last Ogg page. Reads outside them go to the file, a block past what they ask for (see
// `windowedReadAt`). (Reads by ranged HTTP requests take these whatever the format: there each
// further read is a request.)
export const HEAD_WINDOW = 32 * 1024;
export const TAIL_WINDOW = 8 * 1024;

/**
 * The windows of a local or an SMB file as its format lays out what the tag reader reads. Every byte of a
 * window crosses the bridge, and what crosses costs about as much per 25 KiB as one more call,
 * so the windows hold what a file's tags take as a rule, not all they might (bench/ingest's
 * outsideReads.ts counts what each format's files read beyond them). At the head: the tag block
 * and the first frames (pictures are skipped, not read): an MP3's ID3v2 tag and first frames, a
 * FLAC file's metadata blocks before its padding, an ASF header, an MP4 file's first atoms or,
 * written first, its index. At the tail: an ID3v1 tag and an APE footer, which the reader looks
 * for at the end of every file, and an MP4 index written last. Ogg files are read page by page
 * from the start for their first thirteen pages, and their last page gives the duration: theirs
 * stay wide.
 */
export function windowSizesFor(path: string): { head: number; tail: number } {
  switch (fileExtension(path)) {
    case 'ogg':
    case 'opus':
      return { head: HEAD_WINDOW, tail: TAIL_WINDOW };
    case 'flac':
    case 'wma':
      return { head: 4 * 1024, tail: 1024 };
    case 'mp3':
      return { head: 8 * 1024, tail: 1024 };
    default:
      return { head: 8 * 1024, tail: 4 * 1024 };
  }
}
