// The main road on a folder library: added through its add page with a scripted folder picker,
// played from the album page, heard through SDL's disk driver.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { endWindow, type Profile, type Session } from './harness';
import { Capture, type ToneAlbum } from './mainRoadAudio';
import {
  addPickedFolder,
  driveMainRoad,
  finishAddingLibrary,
  makeMainRoadAlbum,
  startWithFolderPicker
} from './mainRoad';

let scratch: string;
let music: string;
let profile: Profile;
let s: Session;
let album: ToneAlbum;
let capture: Capture;

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'korvel-main-road-'));
  music = join(scratch, 'music');
  album = makeMainRoadAlbum(join(music, 'Tone Quartet', 'Sine Works'));
  capture = new Capture(join(scratch, 'capture.raw'));
  ({ profile, s } = await startWithFolderPicker(scratch, music, capture));
});

afterAll(async () => {
  await endWindow(s, profile, scratch);
});

test('a folder album plays through every track change, pauses, seeks and lands in the history', async () => {
  await addPickedFolder(s, music);
  const albumId = await finishAddingLibrary(s, album);
  const figures = await driveMainRoad(s, capture, album, albumId, 'main-road');
  expect(figures.firstSoundMs).toHaveLength(5);
});
