// Tags of files read through ranged HTTP requests, as an SMB library's files are read from the
// proxy: a loopback server that answers byte ranges of generated files, reached through the
// HTTP plugin's stand-in. Every tag and format field comes out as the tag reader gives it for
// the file itself, and a file costs a few requests, not one per field the parser reads.
import { createReadStream, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { parseFile } from 'music-metadata';
import { nodeHttpPlugin } from '$testing/nodeHttpPlugin';
import { stubByteRoute } from '$testing/byteRoute';
import type { CommandArgs } from '$testing/commandArgs';

const plugin = nodeHttpPlugin();
stubByteRoute((cmd, args) => plugin.handle(cmd, args));
vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: CommandArgs) => plugin.handle(cmd, args ?? {})
}));

import { makeTrack } from '../../../tests/fixtures/audioLibrary';
import { readTagsByRange, tagReadOptions } from './readTags';

let root: string;
let server: Server;
let base: string;
let honourRanges = true;
let honourLastBytes = true;
const FORMATS = ['flac', 'mp3', 'ogg', 'opus', 'm4a', 'wma'];

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'korvel-range-'));
  for (const extension of FORMATS)
    makeTrack(join(root, `t.${extension}`), {
      file: '',
      seconds: 3,
      tags: {
        title: 'Café – Ünïcode',
        artist: 'Sigur Rós',
        album: 'Ærø',
        track: '4/9',
        date: '2001',
        genre: 'Post-Rock'
      }
    });
  server = createServer((request, response) => {
    const path = join(root, decodeURIComponent(new URL(request.url!, 'http://x').pathname));
    const size = statSync(path).size;
    // the last N bytes ("bytes=-N") as the SMB proxy answers them, unless the test says otherwise
    const suffix = /^bytes=-(\d+)$/.exec(request.headers.range ?? '');
    const range =
      suffix && honourLastBytes
        ? ['', String(Math.max(0, size - Number(suffix[1]))), String(size - 1)]
        : /^bytes=(\d+)-(\d+)$/.exec(request.headers.range ?? '');
    if (!range || !honourRanges) {
      response.writeHead(200, { 'content-type': 'audio/x-test', 'content-length': size });
      createReadStream(path).pipe(response);
      return;
    }
    const start = Number(range[1]);
    if (start >= size) {
      response.writeHead(416, { 'content-range': `bytes */${size}` }).end();
      return;
    }
    const end = Math.min(Number(range[2]), size - 1);
    response.writeHead(206, {
      'content-range': `bytes ${start}-${end}/${size}`,
      'content-length': end - start + 1
    });
    createReadStream(path, { start, end }).pipe(response);
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(async () => {
  await new Promise((done) => server.close(done));
  rmSync(root, { recursive: true, force: true });
});

describe('tags by byte ranges', () => {
  it.each(FORMATS)('a .%s file gives every field the file itself gives, in a few requests', async (extension) => {
    const sentBefore = plugin.sent.length;
    const { common, format } = await readTagsByRange(`${base}/t.${extension}`);
    const requests = plugin.sent.length - sentBefore;
    const own = await parseFile(join(root, `t.${extension}`), tagReadOptions());
    expect(common).toEqual(own.common);
    const { duration, ...rest } = format;
    const { duration: ownDuration, ...ownRest } = own.format;
    expect(rest).toEqual(ownRest);
    // Ogg's length comes from its last page, which the file parser does not look for
    if (extension !== 'ogg' && extension !== 'opus') expect(duration).toBe(ownDuration);
    else expect(duration).toBeCloseTo(3, 1);
    expect(requests).toBeLessThanOrEqual(4);
  });

  it('a server that answers ranges only by their place gives every field as well', async () => {
    honourLastBytes = false;
    try {
      for (const extension of FORMATS) {
        const { common } = await readTagsByRange(`${base}/t.${extension}`);
        expect(common).toEqual((await parseFile(join(root, `t.${extension}`), tagReadOptions())).common);
      }
    } finally {
      honourLastBytes = true;
    }
  });

  it('a server that ignores ranges is refused in its own words', async () => {
    honourRanges = false;
    try {
      await expect(readTagsByRange(`${base}/t.flac`)).rejects.toThrow(
        `Server does not support Range requests for ${base}/t.flac`
      );
    } finally {
      honourRanges = true;
    }
  });
});
