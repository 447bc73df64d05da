// Test support: the native side of a folder library over the real file system of the test
// machine. `scan_filesystem` walks like the native walk (one report per folder that directly
// holds audio files, pre-order), and the file-system plugin's `open` and ranged `read_file`
// read files piece by piece. Counts what was read, so tests can see that no file is read whole.

import { closeSync, openSync, readSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import type { Channel } from '$shell/native';

const AUDIO = new Set(['wv', 'mp3', 'ogg', 'wav', 'm4a', 'aac', 'wma', 'ape', 'flac', 'opus']);

export const nativeStats = { reads: 0, bytesRead: 0, largestRead: 0, scans: 0 };
const open = new Map<number, number>();
let nextRid = 1;

function walk(path: string, send: (node: unknown) => void) {
  const entries = readdirSync(path, { withFileTypes: true });
  const items = entries
    .filter((entry) => !entry.isDirectory() && AUDIO.has(entry.name.slice(entry.name.lastIndexOf('.') + 1).toLowerCase()))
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

export async function fakeInvokeBytes(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (cmd !== 'plugin:fs|read_file' || args.rid === undefined) throw `Command ${cmd} not found`;
  const fd = open.get(args.rid as number);
  if (fd === undefined) throw 'unknown resource';
  const buffer = new Uint8Array(args.length as number);
  const count = readSync(fd, buffer, 0, buffer.length, args.offset as number);
  nativeStats.reads++;
  nativeStats.bytesRead += count;
  nativeStats.largestRead = Math.max(nativeStats.largestRead, count);
  return buffer.subarray(0, count);
}

export function openResources(): number {
  return open.size;
}
