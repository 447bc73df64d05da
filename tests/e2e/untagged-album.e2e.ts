// An album of WAV files without tags (so without track numbers) in the real window: added through
// its add page, played from its album page, heard through SDL's disk driver. The files are named
// so that their natural order (1, 2, 9, 10) differs from both their plain text order and the order
// in which they were written, and each sounds a tone of its own with a little noise, so that the
// output tells which file played and from which sample.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { stopDisplay, waitFor, type Profile, type Session } from './harness';
import { Capture, CHANNELS, RATE, albumSignal, explain, type ToneAlbum } from './mainRoadAudio';
import { addPickedFolder, finishAddingLibrary, startWithFolderPicker } from './mainRoad';

const FOLDER = 'Field Tapes';
// in play order; written to disk from the last one back
const FILES = [
  { name: '1 Morning', frequency: 440 },
  { name: '2 Noon', frequency: 550 },
  { name: '9 Dusk', frequency: 660 },
  { name: '10 Night', frequency: 880 }
];
const SECONDS = 1;

let scratch: string;
let music: string;
let profile: Profile;
let s: Session;
let album: ToneAlbum;
let capture: Capture;

/** A WAV file with no tags at all (no INFO chunk either): a tone with deterministic noise. */
function writeUntaggedWav(path: string, frequency: number, seed: number): void {
  const channel = (n: number, phase: number) =>
    `0.35*sin(2*PI*${frequency}*t+${phase})+0.04*(random(${seed * 2 + n})-0.5)`;
  execFileSync('ffmpeg', [
    '-loglevel',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    `aevalsrc=${channel(0, 0)}|${channel(1, 1)}:s=${RATE}:d=${SECONDS}`,
    '-c:a',
    'pcm_s16le',
    '-map_metadata',
    '-1',
    '-fflags',
    '+bitexact',
    path
  ]);
}

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'korvel-untagged-'));
  music = join(scratch, 'music');
  const folder = join(music, FOLDER);
  mkdirSync(folder, { recursive: true });
  const tracks = FILES.map((file) => ({
    file: join(folder, `${file.name}.wav`),
    title: file.name,
    frequency: file.frequency,
    seconds: SECONDS
  }));
  for (let i = tracks.length - 1; i >= 0; i--) writeUntaggedWav(tracks[i].file, tracks[i].frequency, i);
  album = { artist: '', album: FOLDER, tracks, ...albumSignal(tracks.map((track) => track.file)) };

  capture = new Capture(join(scratch, 'capture.raw'));
  ({ profile, s } = await startWithFolderPicker(scratch, music, capture));
});

afterAll(async () => {
  await s?.close();
  profile?.remove();
  stopDisplay();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

/** The album track each sounding piece of the output comes from, in output order, repeats merged. */
function tracksHeard(pieces: { source: number; frames: number }[]): number[] {
  const heard: number[] = [];
  for (const piece of pieces) {
    for (let t = 0; t < album.starts.length; t++) {
      const begin = album.starts[t];
      const end = t + 1 < album.starts.length ? album.starts[t + 1] : album.signal.length / CHANNELS;
      const overlaps = piece.source < end && piece.source + piece.frames > begin;
      if (overlaps && heard.at(-1) !== t) heard.push(t);
    }
  }
  return heard;
}

test('a WAV album without track numbers lists, queues and plays its files in natural file-name order', async () => {
  await addPickedFolder(s, music);
  const albumId = await finishAddingLibrary(s, album);
  const names = FILES.map((file) => `${file.name}.wav`);

  // The album page lists the files in their natural order.
  await s.goto(`/app/album/${albumId}`);
  await waitFor(
    'the Play button',
    () => s.execute<boolean>("const b = document.querySelector('[data-testid=album-play]'); return !!b && !b.disabled"),
    30_000
  );
  const listed = await s.execute<string[]>(
    "return [...document.querySelectorAll('[data-testid=album-tracks] [data-testid=track-title]')].map((e) => e.textContent.trim())"
  );
  expect(listed).toHaveLength(FILES.length);
  expect(listed.map((title) => FILES.findIndex((file) => title.includes(file.name)))).toEqual([0, 1, 2, 3]);

  // Play: the native playlist holds the files in that order, and so does the queue page.
  const from = capture.frames();
  await s.click('[data-testid=album-play]');
  const playlist = await waitFor('the native playlist', async () => {
    const answer = await s.invoke('get_playlist');
    const tracks = answer.ok ? (answer.value as { tracks: { url: string }[] }).tracks : [];
    return tracks.length > 0 ? tracks.map((track) => basename(track.url)) : undefined;
  });
  expect(playlist).toEqual(names);

  // What the output plays: every file whole, one after the other in that order.
  const sound = await capture.waitForSound(from);
  await capture.waitFrames(sound.frame, FILES.length * SECONDS + 0.5);
  const heard = explain(capture.read(sound.frame), album.signal);
  expect(heard.unexplained).toBe(0);
  expect(tracksHeard(heard.pieces)).toEqual([0, 1, 2, 3]);
  expect(heard.pieces.reduce((sum, piece) => sum + piece.frames, 0)).toBe(album.signal.length / CHANNELS);

  await s.goto('/app/queue');
  await waitFor('the queue page rows', async () => {
    const rows = await s.execute<string[]>(
      "return [...document.querySelectorAll('[data-testid=queue-page] [data-testid=track-title]')].map((e) => e.textContent.trim())"
    );
    return rows.length === FILES.length ? rows : undefined;
  }).then((rows) =>
    expect(rows.map((title) => FILES.findIndex((file) => title.includes(file.name)))).toEqual([0, 1, 2, 3])
  );
});
