// The playback commands and the renderer poll of the interface, run in the real window against
// the real native player, whose output SDL's disk driver writes to a file in real time. Three
// generated tones (440, 660 and 880 Hz) make one album: what the capture holds shows which track
// really played, and silence shows a pause.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, root as repositoryRoot, stopDisplay, waitFor } from './harness';

const web = resolve(repositoryRoot, 'web');
const RATE = 48_000;
const CHANNELS = 2;
const FRAME_BYTES = 4 * CHANNELS;
const TONES = [440, 660, 880];
const TRACK_SECONDS = 3;

// The page entry: the interface's own playback modules, reached through `window.korvelPlayback`.
const ENTRY = `
import { db, openDatabase } from '$library/database';
import { addLibrary } from '$library/registry.svelte';
import * as playback from '$playback';

let stopPolling;
window.korvelPlayback = {
  async addAlbum(rootPath, files) {
    await openDatabase();
    addLibrary({ libraryId: 'e2e-folder', type: 'filesystem', rootPath, enabled: true, pathAvailable: true, friendlyName: 'Tones' });
    await db.albums.put({ albumId: 'e2e-album', libraryId: 'e2e-folder', title: 'Tones' });
    const tracks = files.map((path, i) => ({
      trackId: 'e2e-t' + (i + 1), albumId: 'e2e-album', artistId: 'e2e-artist', title: 'Tone ' + (i + 1),
      album: 'Tones', artist: 'Generator', sourceRef: path, duration: ${TRACK_SECONDS}, track: { no: i + 1, of: files.length }
    }));
    await db.tracks.bulkPut(tracks);
    return tracks;
  },
  playTracks: (tracks) => playback.playTracks(tracks),
  togglePlayback: () => playback.togglePlayback(),
  playNext: () => playback.playNext(),
  // each seek in turn, as a drag sends them; a dropped one answers 'dropped'
  async seekBurst(targets) {
    const answers = [];
    for (const seconds of targets) answers.push((await playback.seekTo(seconds)) ?? 'dropped');
    return answers;
  },
  switchRenderer: (href) => playback.switchRenderer(href),
  startPolling() { stopPolling = playback.startRendererPolling(); },
  stopPolling() { stopPolling?.(); },
  state: async () => ({
    currentTrack: playback.playerState.currentTrack,
    playing: playback.isPlaying(),
    relTime: playback.playerState.RelTime,
    queue: playback.queue.map((item) => item.trackId)
  })
};
`;

async function buildBundle(): Promise<string> {
  const { build } = await import(resolve(web, 'node_modules/vite/dist/node/index.js'));
  const { svelte } = await import(resolve(web, 'node_modules/@sveltejs/vite-plugin-svelte/src/index.js'));
  // a module that exists only in this build, named as if it stood in the interface's tree
  const entry = join(web, 'playback', 'e2e-entry.generated.ts');
  const out = await build({
    configFile: false,
    root: web,
    logLevel: 'error',
    plugins: [
      {
        name: 'playback-entry',
        enforce: 'pre',
        resolveId: (id: string) => (id === entry ? id : undefined),
        load: (id: string) => (id === entry ? ENTRY : undefined)
      },
      svelte({ configFile: false })
    ],
    define: { __KORVEL_PLATFORM_VERSION__: JSON.stringify('e2e') },
    resolve: {
      alias: { $shell: join(web, 'shell'), $library: join(web, 'library'), $playback: join(web, 'playback'), $services: join(web, 'services') },
      conditions: ['browser']
    },
    build: { write: false, minify: false, target: 'es2022', lib: { entry, formats: ['iife'], name: 'KorvelPlaybackBundle', fileName: 'playback' } }
  });
  const output = (Array.isArray(out) ? out[0] : out).output;
  return output.find((chunk: { type: string }) => chunk.type === 'chunk').code as string;
}

let folder: string;
let capture: string;
let profile: Profile;
let s: Session;
let tracks: Record<string, unknown>[];

function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return s
    .executeAsync<{ ok: boolean; value?: T; error?: string }>(
      `const done = arguments[arguments.length - 1];
       const [name, ...rest] = Array.from(arguments).slice(0, -1);
       Promise.resolve().then(() => window.korvelPlayback[name](...rest))
         .then((value) => done({ ok: true, value: value ?? null }), (e) => done({ ok: false, error: String(e?.message ?? e) }));`,
      name,
      ...args
    )
    .then((answer) => {
      if (!answer.ok) throw new Error(answer.error);
      return answer.value as T;
    });
}

async function native<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await s.invoke(cmd, args);
  if (!answer.ok) throw new Error(`${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.value as T;
}

interface State {
  currentTrack: number;
  playing: boolean;
  relTime: string;
  queue: string[];
}

const state = () => call<State>('state');
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
const capturedFrames = () => Math.floor(statSync(capture).size / FRAME_BYTES);

/** The first channel of the captured frames [from, to). */
function channel(from: number, to: number): Float32Array {
  const bytes = readFileSync(capture);
  const all = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
  const out = new Float32Array(Math.max(0, to - from));
  for (let i = 0; i < out.length; i++) out[i] = all[(from + i) * CHANNELS];
  return out;
}

/** The tone of a stretch of samples, from its rising zero crossings; 0 for silence. */
function toneOf(samples: Float32Array): number {
  const peak = samples.reduce((max, v) => Math.max(max, Math.abs(v)), 0);
  if (peak < 0.01) return 0;
  let rising = 0;
  for (let i = 1; i < samples.length; i++) if (samples[i - 1] < 0 && samples[i] >= 0) rising++;
  return (rising * RATE) / samples.length;
}

/** The tone of the last `seconds` of the capture. */
const latestTone = (seconds = 0.3) => {
  const end = capturedFrames();
  return toneOf(channel(end - Math.round(seconds * RATE), end));
};

const near = (tone: number, expected: number) => Math.abs(tone - expected) < expected * 0.03;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'korvel-playback-e2e-'));
  capture = join(folder, 'capture.raw');
  const files = TONES.map((tone, i) => {
    const file = join(folder, `0${i + 1} tone ${tone}.flac`);
    execFileSync('sox', ['-n', '-r', String(RATE), '-c', String(CHANNELS), '-b', '16', file, 'synth', String(TRACK_SECONDS), 'sine', String(tone), 'vol', '0.5']);
    return file;
  });
  const bundle = await buildBundle();
  profile = new Profile();
  s = await Session.start(profile, { env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: capture } });
  await s.execute(`${bundle}; return true;`);
  tracks = await call('addAlbum', folder, files);
}, 120_000);

afterAll(async () => {
  await call('stopPolling').catch(() => undefined);
  await s?.close();
  profile?.remove();
  stopDisplay();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('playback on the computer', () => {
  test('plays the album, follows it from track to track, pauses, seeks and skips', async () => {
    await call('playTracks', tracks);
    const { tracks: loaded } = await native<{ tracks: { url: string; id: string }[] }>('get_playlist');
    expect(loaded.map((t) => t.url)).toEqual(tracks.map((t) => t.sourceRef));
    expect(loaded.map((t) => t.id)).toEqual(['e2e-t1', 'e2e-t2', 'e2e-t3']);
    expect(await native('get_transport_info')).toEqual({ state: 'PLAYING' });
    expect((await state()).queue).toEqual(['e2e-t1', 'e2e-t2', 'e2e-t3']);

    // The first tone sounds; the poll sees the player playing and its time going on.
    await call('startPolling');
    await waitFor('the first tone', () => (near(latestTone(), 440) ? true : undefined), 5000);
    const first = await waitFor('the poll to see playback', async () => {
      const now = await state();
      return now.playing && now.relTime !== '00:00' ? now : undefined;
    });
    expect(first.currentTrack).toBe(0);

    // When the first track ends the native player goes on by itself and the poll moves the queue.
    await waitFor('the queue to reach the second track', async () => ((await state()).currentTrack === 1 ? true : undefined), 6000);
    expect(await native('get_current_track')).toMatchObject({ index: 1, track: { id: 'e2e-t2' } });
    await sleep(400);
    expect(latestTone()).toSatisfy((tone: number) => near(tone, 660));

    // Pause: the output is silent and the poll clears the playing flag.
    await call('togglePlayback');
    expect(await native('get_transport_info')).toEqual({ state: 'PAUSED' });
    await waitFor('the poll to see the pause', async () => ((await state()).playing ? undefined : true));
    await sleep(300);
    const pausedFrom = capturedFrames();
    await sleep(1000);
    const pausedTo = capturedFrames();
    expect(pausedTo - pausedFrom).toBeGreaterThan(RATE / 2);
    expect(channel(pausedFrom, pausedTo).every((v) => v === 0)).toBe(true);

    // Resume and seek within the second track.
    await call('togglePlayback');
    // of a burst within the quiet period only the first seek is sent
    expect(await call('seekBurst', [0.5, 2, 2.5])).toEqual([0.5, 'dropped', 'dropped']);
    const { position } = await native<{ position: number; duration: number }>('get_position');
    expect(position).toBeGreaterThanOrEqual(0.5);
    expect(position).toBeLessThan(1.5);
    await sleep(400);
    expect(latestTone()).toSatisfy((tone: number) => near(tone, 660));

    // Next: the third tone, and the queue follows at once.
    await call('playNext');
    expect((await state()).currentTrack).toBe(2);
    expect(await native('get_current_track')).toMatchObject({ index: 2, track: { id: 'e2e-t3' } });
    await sleep(400);
    expect(latestTone()).toSatisfy((tone: number) => near(tone, 880));
    await waitFor('the poll to see the third track playing', async () => {
      const now = await state();
      return now.playing && now.currentTrack === 2 ? true : undefined;
    });

    // Switching to the same player loads the queue again at the same track and time, playing.
    const before = await waitFor('a time within the third track', async () => {
      const now = await state();
      return now.relTime !== '00:00:00' ? now : undefined;
    });
    await call('switchRenderer', 'local');
    expect(await native('get_current_track')).toMatchObject({ index: 2, track: { id: 'e2e-t3' } });
    expect(await native('get_transport_info')).toEqual({ state: 'PLAYING' });
    const [h, m, sec] = before.relTime.split(':').map(Number);
    const { position: resumed } = await native<{ position: number }>('get_position');
    expect(resumed).toBeGreaterThanOrEqual(h * 3600 + m * 60 + sec);
    expect(resumed).toBeLessThan(h * 3600 + m * 60 + sec + 1.5);
    await sleep(400);
    expect(latestTone()).toSatisfy((tone: number) => near(tone, 880));
  });
});
