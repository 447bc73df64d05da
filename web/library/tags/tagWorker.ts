// A worker that reads the tags of local files and of SMB libraries' files, so the parsing runs
// beside the page's main thread. It reaches the files through the byte route of the native
// bridge, with the invoke key and Korvel's origin that the page hands it first. A request names
// several files (those of one folder, as a rule): one native call brings the windows of all its
// local files, one more those of its SMB files, and each file is then parsed and answered on its
// own, with what the ingestion uses or with its own failure.
import {
  pathOfFileHref,
  readTagsByRange,
  readTagsFromSmbWindows,
  readTagsFromWindows,
  tagAnswer,
  type TagAnswer
} from './readTags';
import { mimeTypeForPath } from './extension';
import { readWindowsOfFiles } from './byteSources';
import { readWindowsOfSmbFiles, smbFileOfHref, smbMimeType, type SmbFile } from './smbWindows';
import { errorMessage } from '$shell/errors';
import type { IAudioMetadata } from 'music-metadata';

export type TagWorkerRequest =
  | { type: 'start'; key: string; origin: string }
  | { type: 'read'; reads: { id: number; href: string; sourceType: string }[] };

export type TagWorkerAnswer =
  { id: number; ok: true; metadata: TagAnswer } | { id: number; ok: false; message: string };

const scope = globalThis as unknown as {
  __korvelKey?: string;
  __korvelOrigin?: string;
  onmessage: ((event: MessageEvent<TagWorkerRequest>) => void) | null;
  postMessage(answer: TagWorkerAnswer): void;
};

const fail = (id: number, error: unknown) => scope.postMessage({ id, ok: false, message: errorMessage(error) });

/** A file's tags read by ranges (an address that names no SMB library's file), answered apart. */
async function readShared(id: number, href: string): Promise<void> {
  try {
    scope.postMessage({ id, ok: true, metadata: tagAnswer(await readTagsByRange(href)) });
  } catch (error) {
    fail(id, error);
  }
}

async function read(reads: { id: number; href: string; sourceType: string }[]): Promise<void> {
  const shared: { id: number; file: SmbFile }[] = [];
  const ranged: { id: number; href: string }[] = [];
  for (const { id, href } of reads) {
    if (href.startsWith('file://')) continue;
    const file = smbFileOfHref(href);
    if (file) shared.push({ id, file });
    else ranged.push({ id, href });
  }
  await Promise.all([
    readLocal(reads.filter(({ href }) => href.startsWith('file://'))),
    readSmb(shared),
    ...ranged.map(({ id, href }) => readShared(id, href))
  ]);
}

/**
 * A request's files of one kind read together: a file whose extension has no type (`typeOf`
 * throws) fails before anything of it is read, the others' windows come in one call
 * (`readWindows`, named `command` in its failures), and the files are then parsed side by side: a
 * parse that waits for bytes beyond its windows leaves the thread to the others, and a file that
 * holds something open (`closed`) is closed once parsed, beside the answer.
 */
async function readTogether<F, W>(
  reads: { id: number; file: F }[],
  typeOf: (file: F) => unknown,
  command: string,
  readWindows: (files: F[]) => Promise<(W | Error)[]>,
  parse: (file: F, windows: W) => { tags: Promise<IAudioMetadata>; closed?: Promise<void> }
): Promise<void> {
  const readable = reads.filter(({ id, file }) => {
    try {
      typeOf(file);
      return true;
    } catch (error) {
      fail(id, error);
      return false;
    }
  });
  if (readable.length === 0) return;
  let windows: (W | Error)[];
  try {
    windows = await readWindows(readable.map(({ file }) => file));
  } catch (error) {
    for (const { id } of readable) fail(id, error);
    return;
  }
  const closing: Promise<void>[] = [];
  await Promise.all(
    readable.map(async ({ id, file }, index) => {
      const answer = windows[index];
      try {
        if (!answer || answer instanceof Error) throw answer ?? new Error(`${command}: no answer for the file`);
        const { tags, closed } = parse(file, answer);
        if (closed) closing.push(closed.catch(() => undefined));
        scope.postMessage({ id, ok: true, metadata: tagAnswer(await tags) });
      } catch (error) {
        fail(id, error);
      }
    })
  );
  await Promise.all(closing);
}

/** SMB libraries' files, read as local ones are: their windows in one call. */
const readSmb = (reads: { id: number; file: SmbFile }[]) =>
  readTogether(
    reads,
    (file) => smbMimeType(file.path),
    'read_smb_windows',
    readWindowsOfSmbFiles,
    (file, windows) => ({ tags: readTagsFromSmbWindows(file, windows) })
  );

/** Local files: their windows in one call, each file closed once parsed. */
const readLocal = (reads: { id: number; href: string }[]) =>
  readTogether(
    reads.map(({ id, href }) => ({ id, file: href })),
    (href) => mimeTypeForPath(pathOfFileHref(href)),
    'read_windows',
    (hrefs) => readWindowsOfFiles(hrefs.map(pathOfFileHref)),
    readTagsFromWindows
  );

scope.onmessage = async ({ data: request }) => {
  if (request.type === 'start') {
    scope.__korvelKey = request.key;
    scope.__korvelOrigin = request.origin;
    return;
  }
  await read(request.reads);
};
