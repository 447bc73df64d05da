// The windows of a folder's files come without open files (the native side closes each once its
// windows are read): tags are read from the windows alone, and a file whose tags or headers lie
// beyond them is opened again for those reads only and closed after. Either way the tags are the
// ones music-metadata's own parseFile reads from the whole file, and nothing stays open.
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { parseFile } from 'music-metadata';

// `read_windows` of several paths answers each file as the one-path call does, in the layout of
// the native plugin: u32 count, then u8 1, u64 size, u32 rid, u32 head and tail lengths, the
// bytes; or u8 0, u32 length, the failure's text
const windowCalls: { paths: string[]; head: number; tail: number }[] = [];
async function windowsOfPaths(args: Record<string, unknown>): Promise<Uint8Array> {
  const { fakeInvokeBytes } = await import('$testing/folderNative');
  const { paths, head, tail } = args as { paths: string[]; head: number; tail: number };
  windowCalls.push({ paths, head, tail });
  const parts: Uint8Array[] = [];
  for (const path of paths) {
    let one: Uint8Array;
    try {
      one = (await fakeInvokeBytes('plugin:fs|read_windows', { path, head, tail })) as Uint8Array;
    } catch {
      const text = new TextEncoder().encode(`failed to open ${path}`);
      const failed = new Uint8Array(5 + text.length);
      new DataView(failed.buffer).setUint32(1, text.length, true);
      failed.set(text, 5);
      parts.push(failed);
      continue;
    }
    const view = new DataView(one.buffer, one.byteOffset, one.byteLength);
    const headLength = view.getUint32(12, true);
    // closed at once, as the native side does with `keepOpen` false
    const rid = view.getUint32(8, true);
    if (rid !== 0) await fakeInvokeBytes('plugin:resources|close', { rid });
    const entry = new Uint8Array(21 + one.length - 16);
    const out = new DataView(entry.buffer);
    entry[0] = 1;
    out.setBigUint64(1, view.getBigUint64(0, true), true);
    out.setUint32(9, 0, true);
    out.setUint32(13, headLength, true);
    out.setUint32(17, one.length - 16 - headLength, true);
    entry.set(one.subarray(16), 21);
    parts.push(entry);
  }
  const answer = new Uint8Array(4 + parts.reduce((sum, part) => sum + part.length, 0));
  new DataView(answer.buffer).setUint32(0, paths.length, true);
  let at = 4;
  for (const part of parts) answer.set(part, (at += part.length) - part.length);
  return answer;
}

vi.mock('$shell/plugins', async (original) => ({
  ...(await original<typeof import('$shell/plugins')>()),
  invokeBytes: (cmd: string, args: Record<string, unknown> = {}) =>
    cmd === 'plugin:fs|read_windows' && args.paths
      ? windowsOfPaths(args)
      : import('$testing/folderNative').then((m) => m.fakeInvokeBytes(cmd, args))
}));

import { makeTrack, noisePicture } from '../../../tests/fixtures/audioLibrary';
import { nativeStats, openResources } from '$testing/folderNative';
import { readTagsFromWindows, tagReadOptions } from './readTags';
import { readWindowsOfFiles, windowSizesFor, type FileWindows } from './byteSources';

let root: string;
let picture: string;

beforeAll(() => {
  root = mkdtempSync(join(tmpdir(), 'korvel-windows-'));
  picture = join(root, 'noise.png');
  noisePicture(picture, 300);
});

afterAll(() => rmSync(root, { recursive: true, force: true }));

/** A file's windows as the native side answers them with the files closed: resource id 0. */
function closedWindows(path: string): FileWindows {
  const bytes = new Uint8Array(readFileSync(path));
  const sizes = windowSizesFor(path);
  const head = bytes.subarray(0, Math.min(sizes.head, bytes.length));
  const tailStart = Math.max(head.length, bytes.length - sizes.tail);
  return { size: bytes.length, rid: 0, head, tail: bytes.subarray(tailStart) };
}

/** The tags read from a file's closed windows (left closed after), and parseFile's of the whole file. */
async function readBothWays(path: string) {
  const { tags: read, closed } = readTagsFromWindows(`file://${path}`, closedWindows(path));
  const { common, format } = await read;
  await closed;
  return { common, format, whole: await parseFile(path, tagReadOptions()) };
}

const tags = { title: 'Ünïcode Title', artist: 'Ärtist', album: 'Albüm', track: '3', date: '2001', genre: 'Jazz' };

describe('tags from windows without an open file', () => {
  it.each([
    ['mp3', false],
    ['flac', false],
    ['ogg', false],
    ['opus', false],
    ['m4a', false],
    ['wma', false],
    // a picture larger than the head window puts the headers after it beyond the windows
    ['mp3', true],
    ['m4a', true],
    ['flac', true]
  ])('a .%s file (picture: %s) gives what parseFile gives, and is left closed', async (extension, withPicture) => {
    const path = join(root, `${withPicture ? 'pictured' : 'plain'}.${extension}`);
    makeTrack(path, { file: '', seconds: 2, tags, ...(withPicture ? { picture } : {}) });
    const sizes = windowSizesFor(path);
    if (withPicture) expect(statSync(path).size).toBeGreaterThan(sizes.head + sizes.tail);
    const reads = nativeStats.reads;
    const { common, format, whole } = await readBothWays(path);
    expect(common).toEqual(whole.common);
    expect(format).toEqual({ ...whole.format });
    expect(openResources()).toBe(0);
    // only a file read beyond its windows is opened again
    if (!withPicture && extension !== 'ogg' && extension !== 'opus') expect(nativeStats.reads).toBe(reads);
    // ID3v2 and MP4 hold the picture inside the tag block, read whole: from the file opened again
    if (withPicture && extension !== 'flac') expect(nativeStats.reads).toBeGreaterThan(reads);
  });

  // long enough that the parse reads on past the windows: an Opus file's first pages, an MP4 index
  // written last that the tail does not hold, each read ahead and joined to what was read before
  it.each([
    ['opus', 90],
    ['m4a', 60]
  ])('a .%s file of %i s read beyond its windows gives what parseFile gives', async (extension, seconds) => {
    const path = join(root, `long.${extension}`);
    makeTrack(path, { file: '', seconds, tags });
    const reads = nativeStats.reads;
    const { common, format, whole } = await readBothWays(path);
    expect(common).toEqual(whole.common);
    // the parser stops after an Opus file's first pages, without the duration its last one gives
    const { duration, ...rest } = format;
    const { duration: wholeDuration, ...wholeRest } = whole.format;
    expect(rest).toEqual(wholeRest);
    expect(duration).toBeCloseTo(wholeDuration ?? seconds, 1);
    expect(nativeStats.reads).toBeGreaterThan(reads);
    expect(openResources()).toBe(0);
  });

  it('a file that changed size since its windows were read fails its read instead of mixing two files', async () => {
    const path = join(root, 'changing.mp3');
    makeTrack(path, { file: '', seconds: 2, tags, picture });
    const windows = closedWindows(path);
    writeFileSync(path, new Uint8Array(readFileSync(path)).subarray(0, windows.size - 1000));
    const { tags: read, closed } = readTagsFromWindows(`file://${path}`, windows);
    await expect(read).rejects.toThrow('the file changed while it was read');
    await closed;
    expect(openResources()).toBe(0);
  });

  it("a folder's files of two formats come each with its own format's windows, in order, a missing one failing alone", async () => {
    const paths = ['a.mp3', 'b.ogg', 'gone.mp3', 'c.mp3'].map((name) => join(root, `folder-${name}`));
    for (const path of paths.filter((path) => !path.endsWith('gone.mp3')))
      makeTrack(path, { file: '', seconds: 2, tags: { ...tags, title: path } });
    windowCalls.length = 0;
    const files = await readWindowsOfFiles(paths);
    // one call for each size of windows, whatever the order of the files
    expect(windowCalls.map(({ paths: asked, head, tail }) => ({ asked, head, tail }))).toEqual(
      expect.arrayContaining([
        { asked: [paths[0], paths[2], paths[3]], ...windowSizesFor(paths[0]) },
        { asked: [paths[1]], ...windowSizesFor(paths[1]) }
      ])
    );
    expect(windowCalls).toHaveLength(2);
    expect(files[2]).toBeInstanceOf(Error);
    for (const index of [0, 1, 3]) {
      const file = files[index] as FileWindows;
      expect(file.head.length).toBe(Math.min(windowSizesFor(paths[index]).head, statSync(paths[index]).size));
      const { tags: read, closed } = readTagsFromWindows(`file://${paths[index]}`, file);
      expect((await read).common).toEqual((await parseFile(paths[index], tagReadOptions())).common);
      await closed;
    }
    expect(openResources()).toBe(0);
  });
});
