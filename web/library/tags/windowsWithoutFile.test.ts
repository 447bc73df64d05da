// The windows of a folder's files come without open files (the native side closes each once its
// windows are read): tags are read from the windows alone, and a file whose tags or headers lie
// beyond them is opened again for those reads only and closed after. Either way the tags are the
// ones music-metadata's own parseFile reads from the whole file, and nothing stays open.
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { parseFile } from 'music-metadata';

vi.mock('$shell/plugins', async (original) => ({
  ...(await original<typeof import('$shell/plugins')>()),
  invokeBytes: (cmd: string, args?: Record<string, unknown>) =>
    import('$testing/folderNative').then((m) => m.fakeInvokeBytes(cmd, args))
}));

import { ffmpegCached, makeTrack } from '../../../tests/fixtures/audioLibrary';
import { nativeStats, openResources } from '$testing/folderNative';
import { readTagsFromWindows, tagReadOptions } from './readTags';
import { HEAD_WINDOW, TAIL_WINDOW, type FileWindows } from './byteSources';

let root: string;
let picture: string;

beforeAll(() => {
  root = mkdtempSync(join(tmpdir(), 'korvel-windows-'));
  picture = join(root, 'noise.png');
  ffmpegCached(
    [],
    ['-f', 'lavfi', '-i', 'nullsrc=s=300x300,geq=random(1)*255:random(2)*255:random(3)*255', '-frames:v', '1'],
    picture
  );
});

afterAll(() => rmSync(root, { recursive: true, force: true }));

/** A file's windows as the native side answers them with the files closed: resource id 0. */
function closedWindows(path: string): FileWindows {
  const bytes = new Uint8Array(readFileSync(path));
  const head = bytes.subarray(0, Math.min(HEAD_WINDOW, bytes.length));
  const tailStart = Math.max(head.length, bytes.length - TAIL_WINDOW);
  return { size: bytes.length, rid: 0, head, tail: bytes.subarray(tailStart) };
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
    if (withPicture) expect(statSync(path).size).toBeGreaterThan(HEAD_WINDOW + TAIL_WINDOW);
    const reads = nativeStats.reads;
    const { tags: read, closed } = readTagsFromWindows(`file://${path}`, closedWindows(path));
    const { common, format } = await read;
    await closed;
    const whole = await parseFile(path, tagReadOptions());
    expect(common).toEqual(whole.common);
    expect(format).toEqual({ ...whole.format });
    expect(openResources()).toBe(0);
    // only a file read beyond its windows is opened again
    if (!withPicture && extension !== 'ogg' && extension !== 'opus') expect(nativeStats.reads).toBe(reads);
    // ID3v2 and MP4 hold the picture inside the tag block, read whole: from the file opened again
    if (withPicture && extension !== 'flac') expect(nativeStats.reads).toBeGreaterThan(reads);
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
});
