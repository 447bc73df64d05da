// The three ways of reaching an audio file's bytes for the tag reader: a local file opened
// through the file-system plugin, a file of the SMB proxy by ranged HTTP requests, and a
// media-server file as a plain HTTP stream. HTTP goes straight to the shell's client, untimed.

import {
  asBytes,
  httpFetch,
  httpFetchAndSend,
  httpFetchCancelBody,
  httpFetchReadBody,
  httpFetchSend,
  inlineBodyBytes,
  invokeBytes,
  type HttpClientResponse
} from '$shell/plugins';
import { readWholeBody } from '$shell/http';
import type { IFileInfo } from 'strtok3';
import { RandomAccessReader, windowedReadAt, windowsHeldAt, type HeldAt, type ReadAt } from './RandomAccessReader';
import { HEAD_WINDOW, TAIL_WINDOW, windowSizesFor } from './windowSizes';

export { HEAD_WINDOW, TAIL_WINDOW, windowSizesFor };

export interface HttpAnswer {
  status: number;
  headers: Record<string, string>;
  rid: number;
}

async function send(url: string, headers: [string, string][] = []): Promise<HttpAnswer> {
  // no time-out: a null connect time-out leaves the client's own
  const rid = await httpFetch({ method: 'GET', url, headers, data: null, connectTimeout: null as unknown as number });
  return answerOf(await httpFetchSend(rid));
}

function answerOf(answer: HttpClientResponse): HttpAnswer {
  const byName: Record<string, string> = {};
  for (const [name, value] of answer.headers) byName[name.toLowerCase()] = value;
  return { status: answer.status, headers: byName, rid: answer.rid };
}

function dropBody(rid: number): Promise<unknown> {
  return httpFetchCancelBody(rid).catch(() => undefined);
}

/** `Content-Range` "bytes a-b/total" gives the total; "*" or anything else gives none. */
export function sizeFromContentRange(value?: string): number | undefined {
  const match = value ? /\/(\d+)$/.exec(value) : null;
  return match ? Number(match[1]) : undefined;
}

/** `Content-Range` "bytes a-b/total" gives a, the first byte the answer holds. */
function startFromContentRange(value?: string): number | undefined {
  const match = value ? /^bytes (\d+)-\d+\//.exec(value) : null;
  return match ? Number(match[1]) : undefined;
}

/**
 * Opens a reader of ranged GETs with the same windows as a local file's: the first request asks
 * for the head window, and its answer proves that the server honours ranges (206) and gives the
 * size; the tail window is asked for at the same time by the file's last bytes ("bytes=-N"), and
 * the reads beyond both go to the server a block at a time. A parse of a file's headers and tags
 * then costs one round of two requests, not one request per field. A server that does not answer
 * the last bytes as such gets the tail asked for by its place once the size is known.
 */
export async function openRangeReader(url: string, fileInfo: IFileInfo = {}): Promise<RandomAccessReader> {
  const ranged = async (range: string, length: number): Promise<{ answer: HttpAnswer; bytes: Uint8Array }> => {
    // made, sent and answered with its body in one call: a range is small, and each further
    // call (send, reads of the body, its end) would cost as much again as the whole request
    const whole = await httpFetchAndSend({
      method: 'GET',
      url,
      headers: [['Range', `bytes=${range}`]],
      data: null,
      connectTimeout: null as unknown as number,
      inlineBodyBytes: length
    });
    const answer = answerOf(whole);
    if (answer.status !== 206) {
      if (answer.rid !== 0) await dropBody(answer.rid);
      if (answer.status < 200 || answer.status > 299)
        throw new Error(`Request failed for ${url} (status: ${answer.status})`);
      throw new Error(`Server does not support Range requests for ${url}`);
    }
    return { answer, bytes: inlineBodyBytes(whole) ?? (await readWholeBody(answer.rid, length)) };
  };
  const readAt = async (position: number, length: number) =>
    (await ranged(`${position}-${position + length - 1}`, length)).bytes;
  const lastBytes = ranged(`-${TAIL_WINDOW}`, TAIL_WINDOW).catch(() => undefined);
  const first = await ranged(`0-${HEAD_WINDOW - 1}`, HEAD_WINDOW).catch(async (failure) => {
    await lastBytes;
    throw failure;
  });
  const facts: IFileInfo = {
    size: sizeFromContentRange(first.answer.headers['content-range']),
    mimeType: first.answer.headers['content-type'],
    ...fileInfo
  };
  const size = facts.size;
  const early = await lastBytes;
  // without a size the windows cannot be placed: each read is a request of its own
  if (size === undefined) return new RandomAccessReader(readAt, facts);
  const head = first.bytes.subarray(0, Math.min(HEAD_WINDOW, size));
  const tailStart = Math.max(head.length, size - TAIL_WINDOW);
  // the last bytes serve when they are this file's (same size) and reach back to the tail's start
  const earlyStart = startFromContentRange(early?.answer.headers['content-range']);
  const fits =
    early !== undefined &&
    earlyStart !== undefined &&
    earlyStart <= tailStart &&
    earlyStart + early.bytes.length === size &&
    sizeFromContentRange(early.answer.headers['content-range']) === size;
  let tail: Uint8Array = new Uint8Array();
  if (tailStart < size)
    tail = fits ? early.bytes.subarray(tailStart - earlyStart) : await readAt(tailStart, size - tailStart);
  const windows: FileWindows = { size, rid: 0, head, tail };
  const held = windowsHeldAt(windows);
  return new RandomAccessReader(windowsReadAt(held, windowedReadAt(readAt, size)), facts, undefined, held);
}

/** The first and last bytes of a local file as one native call answers them. */
export interface FileWindows {
  size: number;
  /** The open file for reads outside the windows; 0 when the windows hold the whole file. */
  rid: number;
  head: Uint8Array;
  tail: Uint8Array;
}

/** Parses the answer of `plugin:fs|read_windows`: u64 size, u32 rid, u32 head length, head, tail. */
export function parseFileWindows(bytes: Uint8Array): FileWindows {
  if (bytes.length < 16) throw new Error('read_windows: the answer is too short');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const headLength = view.getUint32(12, true);
  return {
    size: Number(view.getBigUint64(0, true)),
    rid: view.getUint32(8, true),
    head: bytes.subarray(16, 16 + headLength),
    tail: bytes.subarray(16 + headLength)
  };
}

/** Serves reads of held bytes (a file's windows) from memory and hands the others to `further`. */
export function windowsReadAt(held: HeldAt, further: ReadAt): ReadAt {
  return async (position, length) => held(position, length) ?? further(position, length);
}

/**
 * A local file's reader over its windows; reads beyond them go to the file, still open, or, when
 * the windows came without an open file (`rid` 0), to the file opened again on the first such
 * read. A file reopened at another size changed since its windows were read and fails the read.
 */
export function windowsReader(windows: FileWindows, path: string, mimeType: string): RandomAccessReader {
  const { size } = windows;
  let rid = windows.rid;
  let reopening: Promise<number> | undefined;
  // through the byte route like the reads, so a worker can open and close what it reads
  const reopen = async () => {
    const opened = (await invokeBytes('plugin:fs|open', { path })) as { rid: number; size: number };
    rid = opened.rid;
    if (opened.size !== size) throw new Error(`${path}: the file changed while it was read`);
    return rid;
  };
  const readFile = async (offset: number, length: number) => {
    const file = rid !== 0 ? rid : await (reopening ??= reopen());
    return asBytes(await invokeBytes('plugin:fs|read_file', { rid: file, offset, length }));
  };
  const held = windowsHeldAt(windows);
  const readAt = windowsReadAt(held, windowedReadAt(readFile, size));
  const close = async () => {
    await reopening?.catch(() => undefined);
    if (rid !== 0) await invokeBytes('plugin:resources|close', { rid }).catch(() => undefined);
  };
  return new RandomAccessReader(readAt, { size, mimeType, path }, close, held);
}

/**
 * Opens a local file for random access through the file-system plugin: one call answers its size
 * and its first and last windows; only the bytes the tag reader asks for beyond them cross into
 * the page, never the whole file.
 */
export async function openLocalFileReader(path: string, mimeType: string): Promise<RandomAccessReader> {
  const windows = parseFileWindows(
    asBytes(await invokeBytes('plugin:fs|read_windows', { path, ...windowSizesFor(path) }))
  );
  return windowsReader(windows, path, mimeType);
}

/**
 * Parses the answer of `plugin:fs|read_windows` for a list of paths: u32 count, then per file
 * u8 1, u64 size, u32 rid, u32 head length, u32 tail length, head, tail; or u8 0, u32 length and
 * the text of the file's failure.
 */
export function parseWindowsOfFiles(bytes: Uint8Array): (FileWindows | Error)[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const short = () => new Error('read_windows: the answer is too short');
  if (bytes.length < 4) throw short();
  const files: (FileWindows | Error)[] = [];
  let at = 4;
  for (let count = view.getUint32(0, true); count > 0; count--) {
    if (at + 5 > bytes.length) throw short();
    if (bytes[at] === 0) {
      const length = view.getUint32(at + 1, true);
      files.push(new Error(new TextDecoder().decode(bytes.subarray(at + 5, at + 5 + length))));
      at += 5 + length;
      continue;
    }
    if (at + 21 > bytes.length) throw short();
    const headLength = view.getUint32(at + 13, true);
    const tailLength = view.getUint32(at + 17, true);
    const start = at + 21;
    if (start + headLength + tailLength > bytes.length) throw short();
    files.push({
      size: Number(view.getBigUint64(at + 1, true)),
      rid: view.getUint32(at + 9, true),
      head: bytes.subarray(start, start + headLength),
      tail: bytes.subarray(start + headLength, start + headLength + tailLength)
    });
    at = start + headLength + tailLength;
  }
  return files;
}

/**
 * The windows of several local files (a folder's) in one native call for each size of windows
 * among them (one, as a rule); a file that fails, fails alone. The files are closed at once: the
 * windows hold the headers and tags of almost every file, and a close of each would cost one more
 * native call per file, while the rare file read beyond its windows is opened again (see
 * `windowsReader`). The answers come in the order of `paths`.
 */
export async function readWindowsOfFiles(paths: string[]): Promise<(FileWindows | Error)[]> {
  const groups = new Map<string, { head: number; tail: number; indexes: number[] }>();
  paths.forEach((path, index) => {
    const sizes = windowSizesFor(path);
    const key = `${sizes.head}/${sizes.tail}`;
    const group = groups.get(key) ?? { ...sizes, indexes: [] };
    group.indexes.push(index);
    groups.set(key, group);
  });
  const files: (FileWindows | Error)[] = new Array(paths.length);
  await Promise.all(
    [...groups.values()].map(async ({ head, tail, indexes }) => {
      const answer = await invokeBytes('plugin:fs|read_windows', {
        paths: indexes.map((index) => paths[index]),
        head,
        tail,
        keepOpen: false
      });
      const windows = parseWindowsOfFiles(asBytes(answer));
      indexes.forEach((index, at) => (files[index] = windows[at] ?? new Error('read_windows: no answer for the file')));
    })
  );
  return files;
}

/** A plain GET of a media-server file as a byte stream; `cancel` stops the transfer. */
export async function openHttpStream(
  url: string
): Promise<{ stream: ReadableStream<Uint8Array>; fileInfo: IFileInfo; cancel: () => Promise<unknown> }> {
  const answer = await send(url);
  if (answer.status < 200 || answer.status > 299) {
    await dropBody(answer.rid);
    throw new Error(`HTTP ${answer.status} for ${url}`);
  }
  const length = answer.headers['content-length'];
  const size = length !== undefined && /^\d+$/.test(length.trim()) ? Number(length.trim()) : undefined;
  let done = false;
  const stream = new ReadableStream<Uint8Array>({
    async pull(controller) {
      const part = await httpFetchReadBody(answer.rid);
      if (part.length === 0) {
        done = true;
        controller.close();
      } else controller.enqueue(part);
    }
  });
  return {
    stream,
    fileInfo: { size, mimeType: answer.headers['content-type'] },
    cancel: () => (done ? Promise.resolve() : dropBody(answer.rid))
  };
}
