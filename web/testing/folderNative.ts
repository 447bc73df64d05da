// Test support: the native side of a folder library over the real file system of the test
// machine. `scan_filesystem` walks like the native walk (one report per folder that directly
// holds audio files, pre-order), and the file-system plugin's `read_windows` and ranged
// `read_file` read files piece by piece. Counts what was read, so tests can see that no file is read whole.

import { closeSync, openSync, readSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import type { Channel } from '$shell/native';

const AUDIO = new Set(['wv', 'mp3', 'ogg', 'wav', 'm4a', 'aac', 'wma', 'ape', 'flac', 'opus']);

export const nativeStats = { reads: 0, bytesRead: 0, largestRead: 0, scans: 0 };
/** How often each path was opened by `read_windows`. */
export const opensByPath = new Map<string, number>();
const open = new Map<number, number>();
let nextRid = 1;

function walk(path: string, send: (node: unknown) => void) {
  const entries = readdirSync(path, { withFileTypes: true });
  const items = entries
    .filter(
      (entry) => !entry.isDirectory() && AUDIO.has(entry.name.slice(entry.name.lastIndexOf('.') + 1).toLowerCase())
    )
    .map((entry) => {
      const item = join(path, entry.name);
      return { id: item, title: entry.name, path: item };
    });
  if (items.length > 0) send({ id: path, title: path.slice(path.lastIndexOf('/') + 1), path, items });
  for (const entry of entries) if (entry.isDirectory()) walk(join(path, entry.name), send);
}

export async function fakeInvoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  switch (cmd) {
    case 'scan_filesystem': {
      nativeStats.scans++;
      const channel = args.onEvent as Channel<unknown>;
      try {
        statSync(args.rootPath as string);
      } catch {
        throw 'No such file or directory (os error 2)';
      }
      walk(args.rootPath as string, (node) => channel.onmessage(node));
      return { total_folders: 0, total_files: 0 };
    }
    case 'allow_folder':
      return null;
    case 'plugin:fs|open': {
      const fd = openSync(args.path as string, 'r');
      const rid = nextRid++;
      open.set(rid, fd);
      return { rid, size: statSync(args.path as string).size };
    }
    case 'plugin:resources|close': {
      const fd = open.get(args.rid as number);
      if (fd !== undefined) closeSync(fd);
      open.delete(args.rid as number);
      return null;
    }
    default:
      throw `Command ${cmd} not found`;
  }
}

function readCounted(fd: number, offset: number, length: number): Uint8Array {
  const buffer = new Uint8Array(length);
  const count = readSync(fd, buffer, 0, buffer.length, offset);
  nativeStats.reads++;
  nativeStats.bytesRead += count;
  nativeStats.largestRead = Math.max(nativeStats.largestRead, count);
  return buffer.subarray(0, count);
}

/** `read_windows` as the native plugin answers it: u64 size, u32 rid, u32 head length, head, tail. */
function readWindows(path: string, head: number, tail: number): Uint8Array {
  opensByPath.set(path, (opensByPath.get(path) ?? 0) + 1);
  const fd = openSync(path, 'r');
  const size = statSync(path).size;
  const first = readCounted(fd, 0, Math.min(head, size));
  const tailStart = Math.max(first.length, size - tail);
  const last = readCounted(fd, tailStart, size - tailStart);
  let rid = 0;
  if (first.length + last.length >= size) closeSync(fd);
  else open.set((rid = nextRid++), fd);
  const answer = new Uint8Array(16 + first.length + last.length);
  const view = new DataView(answer.buffer);
  view.setBigUint64(0, BigInt(size), true);
  view.setUint32(8, rid, true);
  view.setUint32(12, first.length, true);
  answer.set(first, 16);
  answer.set(last, 16 + first.length);
  return answer;
}

export async function fakeInvokeBytes(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (cmd === 'plugin:fs|read_windows')
    return readWindows(args.path as string, args.head as number, args.tail as number);
  // the byte route answers JSON commands too: the tag reader opens and closes files through it
  if (cmd === 'plugin:resources|close' || cmd === 'plugin:fs|open') return fakeInvoke(cmd, args);
  if (cmd !== 'plugin:fs|read_file' || args.rid === undefined) throw `Command ${cmd} not found`;
  const fd = open.get(args.rid as number);
  if (fd === undefined) throw 'unknown resource';
  return readCounted(fd, args.offset as number, args.length as number);
}

export function openResources(): number {
  return open.size;
}
