// Tags of files with a huge embedded picture are read without keeping the picture: in FLAC its
// bytes are not even read, only the headers and tags cross from the file into the page; MP4 and
// ID3v2 tags hold the picture inside a block the tag reader reads whole, so there its bytes are
// read once and dropped (the native side stood in for by the test machine's file system, as in
// the ingestion tests).
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', (original) => import('$testing/folderLibrary').then((m) => m.nativeOverFiles(original)));
vi.mock('$shell/plugins', (original) => import('$testing/folderLibrary').then((m) => m.pluginsOverFiles(original)));

import { makeTrack, noisePicture } from '../../../tests/fixtures/audioLibrary';
import { nativeStats } from '$testing/folderNative';
import { readTagsInPool } from './tagWorkerPool';
import { temporaryRoot } from '$testing/folderLibrary';

const root = temporaryRoot('korvel-pictures-');
let picture: string;

beforeAll(() => {
  // noise does not compress: a picture of several megabytes
  picture = join(root, 'noise.png');
  noisePicture(picture, 1400);
});

describe('a huge embedded picture', () => {
  it.each([
    ['flac', 0.1],
    ['m4a', 1.1],
    ['mp3', 1.1]
  ])('in a .%s file is not kept, and is read at most %s times', async (extension, times) => {
    const path = join(root, `big.${extension}`);
    makeTrack(path, {
      file: '',
      picture,
      tags: { title: 'Ünïcode Title', artist: 'Artist', album: 'Album', track: '3' }
    });
    const pictureBytes = statSync(picture).size;
    expect(statSync(path).size).toBeGreaterThan(pictureBytes);
    const before = nativeStats.bytesRead;
    const { common, format } = await readTagsInPool({ href: `file://${path}`, sourceType: 'filesystem' });
    expect(common).toMatchObject({ title: 'Ünïcode Title', artist: 'Artist', album: 'Album', track: { no: 3 } });
    expect(common.picture).toBeUndefined();
    expect(format.duration).toBeGreaterThan(0);
    expect(nativeStats.bytesRead - before).toBeLessThan(pictureBytes * times);
  });
});
