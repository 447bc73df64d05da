// The main road on a folder library: added through its add page with a scripted folder picker,
// played from the album page, heard through SDL's disk driver.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { endWindow, Profile, Session, waitFor } from './harness';
import { Capture, type ToneAlbum } from './mainRoadAudio';
import { clickShown } from './libraryPages';
import { diskAudioEnv, driveMainRoad, finishAddingLibrary, makeMainRoadAlbum } from './mainRoad';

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
  const answers = join(scratch, 'dialog-answers.json');
  writeFileSync(answers, JSON.stringify([music]));
  profile = new Profile();
  s = await Session.start(profile, { env: { ...diskAudioEnv(capture), KORVEL_DIALOG_ANSWERS: answers } });
}, 120_000);

afterAll(async () => {
  await endWindow(s, profile, scratch);
});

test('a folder album plays through every track change, pauses, seeks and lands in the history', async () => {
  await s.goto('/app/library/new/files');
  await clickShown(s, '[data-testid=choose-folder]', 30_000);
  await waitFor('the chosen folder', async () =>
    (await s.text('[data-testid=chosen-folder]')) === music ? true : undefined
  );
  await s.click('[data-testid=add-library-submit]');
  const albumId = await finishAddingLibrary(s, album);
  const figures = await driveMainRoad(s, capture, album, albumId, 'main-road');
  expect(figures.firstSoundMs).toHaveLength(5);
}, 300_000);
