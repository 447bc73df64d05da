// The three ways of reaching an audio file's bytes for the tag reader: a local file opened
// through the file-system plugin, a file of the SMB proxy by ranged HTTP requests, and a
// media-server file as a plain HTTP stream. HTTP goes straight to the shell's client, untimed.

import { asBytes, httpFetch, httpFetchReadBody, httpFetchSend, invokeBytes, type HttpClientResponse } from '$shell/plugins';
import { invoke } from '$shell/native';
import { readWholeBody } from '$shell/http';
import type { IFileInfo } from 'strtok3';
import { RandomAccessReader, windowedReadAt } from './RandomAccessReader';

export interface HttpAnswer {
  status: number;
  headers: Record<string, string>;
  rid: number;
}

async function send(url: string, headers: [string, string][] = []): Promise<HttpAnswer> {
  // no time-out: a null connect time-out leaves the client's own
  const rid = await httpFetch({ method: 'GET', url, headers, data: null, connectTimeout: null as unknown as number });
  const answer: HttpClientResponse = await httpFetchSend(rid);
  const byName: Record<string, string> = {};
  for (const [name, value] of answer.headers) byName[name.toLowerCase()] = value;
  return { status: answer.status, headers: byName, rid: answer.rid };
}

function dropBody(rid: number): Promise<unknown> {
  return invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
}

/** `Content-Range` "bytes a-b/total" gives the total; "*" or anything else gives none. */
export function sizeFromContentRange(value?: string): number | undefined {
  const match = value ? /\/(\d+)$/.exec(value) : null;
  return match ? Number(match[1]) : undefined;
}

/** Opens a reader of ranged GETs after a one-byte probe that proves the server honours ranges. */
export async function openRangeReader(url: string, fileInfo: IFileInfo = {}): Promise<RandomAccessReader> {
  const probe = await send(url, [['Range', 'bytes=0-0']]);
  await dropBody(probe.rid);
  if (probe.status < 200 || probe.status > 299) throw new Error(`Request failed for ${url} (status: ${probe.status})`);
  if (probe.status !== 206) throw new Error(`Server does not support Range requests for ${url}`);
  const facts: IFileInfo = {
    size: sizeFromContentRange(probe.headers['content-range']),
    mimeType: probe.headers['content-type'],
    ...fileInfo
  };
  const readAt = async (position: number, length: number) => {
    const answer = await send(url, [['Range', `bytes=${position}-${position + length - 1}`]]);
    if (answer.status !== 206) {
      await dropBody(answer.rid);
      throw new Error(`Range requests not supported (status ${answer.status}) for ${url}`);
    }
    return readWholeBody(answer.rid);
  };
  return new RandomAccessReader(readAt, facts);
}

/**
 * Opens a local file for random access through the file-system plugin: only the bytes the tag
 * reader asks for cross into the page, never the whole file.
 */
export async function openLocalFileReader(path: string, mimeType: string): Promise<RandomAccessReader> {
  const { rid, size } = await invoke<{ rid: number; size: number }>('plugin:fs|open', { path });
  const readAt = async (offset: number, length: number) =>
    asBytes(await invokeBytes('plugin:fs|read_file', { rid, offset, length }));
  return new RandomAccessReader(windowedReadAt(readAt, size), { size, mimeType, path }, async () => {
    await invoke('plugin:resources|close', { rid }).catch(() => undefined);
  });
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
