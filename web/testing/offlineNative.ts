// Test support: the native side of the offline copies over the real file system of the test
// machine. The local data folder is a scratch folder; the file-download command GETs the address
// with Node's HTTP client and, as the shell does, writes a temporary name beside the target and
// renames it only once the whole body is in, so a failed or cut-off download leaves no file.
// A test routes `$shell/native`'s `invoke` to `handle`.

import { createWriteStream, existsSync, renameSync, rmSync, unlinkSync } from 'node:fs';
import { get } from 'node:http';
import { basename, dirname, join } from 'node:path';
import { pipeline } from 'node:stream/promises';
import type { CommandArgs } from './commandArgs';

export interface OfflineNative {
  handle(cmd: string, args?: CommandArgs): Promise<unknown>;
  /** The scratch folder that stands for the local data folder. */
  readonly dataFolder: string;
}

function folderOf(args: CommandArgs, dataFolder: string): string {
  return args.options?.baseDir ? join(dataFolder, args.path) : args.path;
}

async function download(url: string, target: string): Promise<void> {
  if (!/^https?:\/\//.test(url)) throw `url scheme is not allowed (only http and https): ${url}`;
  const temp = join(dirname(target), `.${basename(target)}.${process.pid}.${Math.random().toString(16).slice(2)}.part`);
  try {
    await new Promise<void>((resolve, reject) => {
      const request = get(url, (response) => {
        if ((response.statusCode ?? 0) < 200 || (response.statusCode ?? 0) > 299) {
          response.resume();
          reject(`download of ${url} failed: HTTP ${response.statusCode}`);
          return;
        }
        pipeline(response, createWriteStream(temp, { flags: 'wx' })).then(() => {
          // a body cut short by the server ends the stream without an error
          if (!response.complete) reject(`download of ${url} failed: the answer was cut off`);
          else resolve();
        }, reject);
      });
      request.on('error', (error) => reject(`download of ${url} failed: ${error.message}`));
    });
    renameSync(temp, target);
  } finally {
    rmSync(temp, { force: true });
  }
}

export function offlineNative(dataFolder: string): OfflineNative {
  async function handle(cmd: string, args: CommandArgs = {}): Promise<unknown> {
    switch (cmd) {
      case 'plugin:path|resolve_directory':
        return dataFolder;
      case 'plugin:path|join':
        return join(...(args.paths as string[]));
      case 'plugin:fs|exists':
        return existsSync(folderOf(args, dataFolder));
      case 'plugin:fs|remove':
        try {
          unlinkSync(folderOf(args, dataFolder));
        } catch (error) {
          throw (error as Error).message;
        }
        return null;
      case 'plugin:upload|download':
        await download(args.url, args.filePath);
        return null;
      default:
        throw `unexpected command ${cmd}`;
    }
  }
  return { handle, dataFolder };
}
