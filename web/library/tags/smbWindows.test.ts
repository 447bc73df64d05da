// SMB libraries' files read from the share by their windows (`read_smb_windows`), as local files
// are: the tags are the ones music-metadata's parseFile reads from the whole file, a folder's
// files come in one call per library and window size, and reads beyond the windows go to the
// same command. The native command stands in here over a folder, with its window rules (a
// negative start counts from the end and never reaches back into the window before it).
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { parseFile } from 'music-metadata';

let share: string;
const calls: { libraryId: string; files: { path: string; windows: [number, number][] }[] }[] = [];

function windowsAnswer(args: Record<string, unknown>): Uint8Array {
  const { libraryId, files } = args as (typeof calls)[number];
  calls.push({ libraryId, files });
  const parts: number[] = [];
  const u32 = (v: number) => parts.push(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff);
  const bytes = (b: Uint8Array) => {
    u32(b.length);
    parts.push(...b);
  };
  u32(files.length);
  for (const { path, windows } of files) {
    let file: Uint8Array;
    try {
      if (libraryId !== 'L') throw new Error('Unknown library');
      file = new Uint8Array(readFileSync(join(share, path)));
    } catch {
      parts.push(0);
      bytes(new TextEncoder().encode('Object Name Not Found (0xc0000034)'));
      continue;
    }
    parts.push(1);
    const size = new Uint8Array(8);
    new DataView(size.buffer).setBigUint64(0, BigInt(file.length), true);
    parts.push(...size);
    u32(windows.length);
    let previousEnd = 0;
    for (const [start, length] of windows) {
      const from = start < 0 ? Math.max(file.length + start, previousEnd, 0) : start;
      const window = file.subarray(Math.min(from, file.length), Math.min(from + length, file.length));
      previousEnd = from + window.length;
      bytes(window);
    }
  }
  return new Uint8Array(parts);
}

vi.mock('$shell/plugins', async (original) => ({
  ...(await original<typeof import('$shell/plugins')>()),
  invokeBytes: async (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd !== 'read_smb_windows') throw new Error(`unexpected native call ${cmd}`);
    return windowsAnswer(args);
  }
}));

import { makeTrack, noisePicture } from '../../../tests/fixtures/audioLibrary';
import { readTags, readTagsFromSmbWindows, tagReadOptions } from './readTags';
import { windowSizesFor, type FileWindows } from './byteSources';
import { readWindowsOfSmbFiles, smbFileOfHref, smbMimeType } from './smbWindows';

const base = 'http://192.168.77.1:41236/0123456789abcdef0123456789abcdef';
const href = (path: string) => `${base}/smb/L/${path.split('/').map(encodeURIComponent).join('/')}`;
const tags = { title: 'Ünïcode Title', artist: 'Ärtist', album: 'Albüm', track: '3', date: '2001', genre: 'Jazz' };
let picture: string;

beforeAll(() => {
  share = mkdtempSync(join(tmpdir(), 'korvel-smb-windows-'));
  picture = join(share, 'noise.png');
  noisePicture(picture, 300);
});

afterAll(() => rmSync(share, { recursive: true, force: true }));

describe("an SMB file's address", () => {
  it.each([
    [href('Rock/01 Ünïcode #1.flac'), { libraryId: 'L', path: 'Rock/01 Ünïcode #1.flac' }],
    [`${base}/smb/lib-2/a%2Fb.mp3`, { libraryId: 'lib-2', path: 'a/b.mp3' }],
    [`${base}/smb/L`, undefined],
    [`${base}/smb/L/`, undefined],
    [`${base}/other/L/a.mp3`, undefined],
    [`${base}/smb/L/%E0%A4%A.mp3`, undefined],
    ['file:///music/a.mp3', undefined],
    ['not an address', undefined]
  ])('%s names %o', (address, file) => {
    expect(smbFileOfHref(address)).toEqual(file);
  });

  it('tells the parser the types that pick the right parser', () => {
    expect(['a.mp3', 'b.FLAC', 'c.aac', 'd.wv', 'e.ape', 'f.m4a'].map(smbMimeType)).toEqual([
      'audio/mpeg',
      'audio/flac',
      'audio/aac',
      'audio/x-wavpack',
      'audio/x-ape',
      'audio/mp4'
    ]);
    expect(() => smbMimeType('cover.jpg')).toThrow('Unknown audio extension');
  });
});

describe('tags of SMB files from their windows', () => {
  it.each([
    ['mp3', false],
    ['flac', false],
    ['ogg', false],
    ['opus', false],
    ['m4a', false],
    ['aac', false],
    ['wv', false],
    // a picture larger than the head window puts what follows it beyond the windows
    ['mp3', true],
    ['m4a', true],
    ['flac', true]
  ])('a .%s file (picture: %s) gives what parseFile gives', async (extension, withPicture) => {
    const name = `${withPicture ? 'pictured' : 'plain'} Ä.${extension}`;
    makeTrack(join(share, name), { file: '', seconds: 2, tags, ...(withPicture ? { picture } : {}) });
    calls.length = 0;
    const { common, format } = await readTags({ href: href(name), sourceType: 'smb' });
    const whole = await parseFile(join(share, name), tagReadOptions());
    expect(common).toEqual(whole.common);
    expect(format).toEqual({ ...whole.format });
    expect(calls[0].files).toEqual([
      {
        path: name,
        windows: [
          [0, windowSizesFor(name).head],
          [-windowSizesFor(name).tail, windowSizesFor(name).tail]
        ]
      }
    ]);
    // what lies beyond the windows is read by the same command, a window at a time
    if (withPicture && extension !== 'flac') expect(calls.length).toBeGreaterThan(1);
    for (const call of calls.slice(1)) expect(call.files).toEqual([{ path: name, windows: [expect.any(Array)] }]);
  });

  it("a folder's files come in one call per library and window size, in order, each failing alone", async () => {
    const names = ['a.mp3', 'b.ogg', 'gone.mp3', 'c.mp3'];
    for (const name of names.filter((name) => name !== 'gone.mp3'))
      makeTrack(join(share, name), { file: '', seconds: 2, tags: { ...tags, title: name } });
    calls.length = 0;
    const files = [...names.map((path) => ({ libraryId: 'L', path })), { libraryId: 'other', path: 'a.mp3' }];
    const answers = await readWindowsOfSmbFiles(files);
    expect(calls.map(({ libraryId, files: asked }) => [libraryId, asked.map(({ path }) => path)])).toEqual(
      expect.arrayContaining([
        ['L', ['a.mp3', 'gone.mp3', 'c.mp3']],
        ['L', ['b.ogg']],
        ['other', ['a.mp3']]
      ])
    );
    expect(calls).toHaveLength(3);
    expect(answers[2]).toEqual(new Error('Object Name Not Found (0xc0000034)'));
    expect(answers[4]).toBeInstanceOf(Error);
    for (const index of [0, 1, 3]) {
      const windows = answers[index] as FileWindows;
      expect(windows.size).toBe(statSync(join(share, names[index])).size);
      const read = await readTagsFromSmbWindows(files[index], windows);
      expect(read.common).toEqual((await parseFile(join(share, names[index]), tagReadOptions())).common);
    }
  });

  it('a file that changed size since its windows were read fails its read instead of mixing two files', async () => {
    const name = 'changing.mp3';
    makeTrack(join(share, name), { file: '', seconds: 2, tags, picture });
    const [windows] = await readWindowsOfSmbFiles([{ libraryId: 'L', path: name }]);
    const bytes = new Uint8Array(readFileSync(join(share, name)));
    writeFileSync(join(share, name), bytes.subarray(0, bytes.length - 1000));
    await expect(readTagsFromSmbWindows({ libraryId: 'L', path: name }, windows as FileWindows)).rejects.toThrow(
      'changing.mp3: the file changed while it was read'
    );
  });
});
