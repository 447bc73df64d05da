// The playback commands and the renderer poll of the interface, run in the real window against
// the real native player, whose output SDL's disk driver writes to a file in real time. Three
// generated tones (440, 660 and 880 Hz) make one album: what the capture holds shows which track
// really played, and silence shows a pause.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, root as repositoryRoot, stopDisplay, waitFor } from './harness';
import { buildPageBundle } from './pageBundle';
import { freePort, hasLanAddress } from './network';

const web = resolve(repositoryRoot, 'web');
const RATE = 48_000;
const CHANNELS = 2;
const FRAME_BYTES = 4 * CHANNELS;
const TONES = [440, 660, 880];
// Each step looks at the track that should be playing while it plays: long enough tracks that a
// busy machine, slow to poll or to answer, still finds it playing.
const TRACK_SECONDS = 8;

// The page entry: the interface's own playback modules, reached through `window.korvelPlayback`.
const ENTRY = `
import { db, openDatabase } from '$library/database';
import { addLibrary } from '$library/registry.svelte';
import { setSmbProxyBaseUrl, smbProxy } from '$library/sources/smbProxy.svelte';
import { toastQueue } from '$shell/toasts.svelte';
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
  // an SMB library whose proxy address is the test's own server
  async addSmbAlbum(baseUrl, names) {
    await openDatabase();
    setSmbProxyBaseUrl(baseUrl);
    addLibrary({ libraryId: 'e2e-smb', type: 'smb', host: '127.0.0.1', port: 1, share: 'music', username: 'u', password: 'p', enabled: true, lanAvailable: true });
    await db.albums.put({ albumId: 'e2e-smb-album', libraryId: 'e2e-smb', title: 'Share' });
    const tracks = names.map((name, i) => ({
      trackId: 'e2e-s' + (i + 1), albumId: 'e2e-smb-album', title: 'Shared ' + (i + 1), album: 'Share', artist: 'Generator', sourceRef: name
    }));
    await db.tracks.bulkPut(tracks);
    return tracks;
  },
  proxyBase: async () => smbProxy.baseUrl,
  useProxyBase: async (baseUrl) => setSmbProxyBaseUrl(baseUrl),
  toasts: async () => toastQueue.snapshot().map(({ message, onRetry }) => ({ message, retry: typeof onRetry === 'function' })),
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

function buildBundle(): Promise<string> {
  // a module that exists only in this build, named as if it stood in the interface's tree
  return buildPageBundle(join(web, 'playback', 'e2e-entry.generated.ts'), 'KorvelPlaybackBundle', { source: ENTRY });
}

/**
 * Stands in for the SMB proxy's file route on loopback: answers each request for a file with the
 * next scripted status (200 serves the file, a range as 206), and records what it was asked.
 */
class ShareRoute {
  requests: { path: string; range?: string }[] = [];
  script: number[] = [];
  private server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname);
    this.requests.push({ path, range: request.headers.range });
    const status = this.script.shift() ?? 200;
    const file = join(folder, path.split('/').pop() ?? '');
    if (status !== 200 || !path.startsWith('/smb/e2e-smb/'))
      return response.writeHead(status === 200 ? 404 : status).end();
    const body = readFileSync(file);
    const range = /^bytes=(\d+)-(\d+)$/.exec(request.headers.range ?? '');
    if (!range)
      return response.writeHead(200, { 'content-length': body.length, 'content-type': 'audio/flac' }).end(body);
    const [from, to] = [Number(range[1]), Math.min(Number(range[2]), body.length - 1)];
    response
      .writeHead(206, { 'content-range': `bytes ${from}-${to}/${body.length}`, 'content-length': to - from + 1 })
      .end(body.subarray(from, to + 1));
  });
  async start(): Promise<string> {
    await new Promise<void>((done) => this.server.listen(0, '127.0.0.1', done));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }
  stop(): Promise<void> {
    this.server.closeAllConnections();
    return new Promise((done) => this.server.close(() => done()));
  }
}

let folder: string;
let share: ShareRoute;
let proxyPort: number;
let capture: string;
let profile: Profile;
let s: Session;
let tracks: Record<string, unknown>[];

const call = <T>(name: string, ...args: unknown[]) => s.callPage<T>('korvelPlayback', name, ...args);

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

// SDL's output buffer: the player counts a track as ended once its last frame is in the buffer,
// which reaches the capture a moment later.
const DEVICE_BUFFER_FRAMES = 8192;

/**
 * The track of the album that sounds at capture frame `frame`: the album plays gapless from the
 * first sounding frame on, each track exactly TRACK_SECONDS long; -1 before it.
 */
function trackHeardAt(frame: number): number {
  const bytes = readFileSync(capture);
  const all = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
  const first = all.findIndex((v) => v !== 0);
  if (first === -1) return -1;
  const start = Math.floor(first / CHANNELS);
  return frame < start ? -1 : Math.floor((frame - start) / (TRACK_SECONDS * RATE));
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'korvel-playback-e2e-'));
  capture = join(folder, 'capture.raw');
  const files = TONES.map((tone, i) => {
    const file = join(folder, `0${i + 1} tone ${tone}.flac`);
    execFileSync('sox', [
      '-n',
      '-r',
      String(RATE),
      '-c',
      String(CHANNELS),
      '-b',
      '16',
      file,
      'synth',
      String(TRACK_SECONDS),
      'sine',
      String(tone),
      'vol',
      '0.5'
    ]);
    return file;
  });
  execFileSync('sox', [
    '-n',
    '-r',
    String(RATE),
    '-c',
    String(CHANNELS),
    '-b',
    '16',
    join(folder, 'shared 550.flac'),
    'synth',
    String(TRACK_SECONDS),
    'sine',
    '550',
    'vol',
    '0.5'
  ]);
  share = new ShareRoute();
  proxyPort = await freePort();
  const bundle = await buildBundle();
  profile = new Profile();
  // the native SMB proxy, restarted by the stream check, listens on a port of this test's own
  s = await Session.start(profile, {
    env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: capture, SMB_PROXY_PORT: String(proxyPort) }
  });
  await s.addBundle(bundle);
  tracks = await call('addAlbum', folder, files);
});

afterAll(async () => {
  await call('stopPolling').catch(() => undefined);
  await s?.close();
  await share?.stop();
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
    // On a busy machine the steps up to here may take most of the first track: the queue then
    // stands at the track that sounds, never at one not yet heard.
    const heard = trackHeardAt(capturedFrames() + DEVICE_BUFFER_FRAMES);
    expect(first.currentTrack).toBeGreaterThanOrEqual(0);
    expect(first.currentTrack).toBeLessThanOrEqual(heard);

    // When the first track ends the native player goes on by itself and the poll moves the queue.
    await waitFor(
      'the queue to reach the second track',
      async () => ((await state()).currentTrack === 1 ? true : undefined),
      TRACK_SECONDS * 1000 + 3000
    );
    expect(await native('get_current_track')).toMatchObject({ index: 1, track: { id: 'e2e-t2' } });
    await waitFor('the second tone', () => (near(latestTone(), 660) ? true : undefined), 5000);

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

  test('Play after the queue has played to its end starts it again from its first track', async () => {
    await call('stopPolling');
    await call('playTracks', tracks);
    await call('startPolling');
    await call('playNext');
    await call('playNext');
    await sleep(500); // past the seek throttle's quiet period
    expect(await call('seekBurst', [TRACK_SECONDS - 0.5])).toEqual([TRACK_SECONDS - 0.5]);
    await waitFor(
      'the end of the queue',
      async () => {
        const now = await state();
        const current = await native<{ index: number }>('get_current_track');
        return !now.playing && current.index === -1 ? true : undefined;
      },
      15_000
    );
    await call('togglePlayback');
    expect(await native('get_current_track')).toMatchObject({ index: 0, track: { id: 'e2e-t1' } });
    expect(await native('get_transport_info')).toEqual({ state: 'PLAYING' });
    expect((await state()).currentTrack).toBe(0);
    await waitFor('the first tone again', () => (near(latestTone(), 440) ? true : undefined), 5000);
  });

  test('an SMB track plays after its stream check; a failed check restarts the proxy once and is shown', async () => {
    const base = await share.start();
    const shared = await call<Record<string, unknown>[]>('addSmbAlbum', base, ['shared 550.flac']);
    const probe = { path: '/smb/e2e-smb/shared 550.flac', range: 'bytes=0-0' };

    // Answered 404: the proxy is restarted once. It starts only on a machine with a local-network
    // address; without one the restart's failure is the check's failure.
    share.script = [404, 404];
    const expected = hasLanAddress ? 'SMB playback stream is not available: e2e-s1 http 404' : 'Failed to get LAN IP';
    await expect(call('playTracks', shared)).rejects.toThrow(expected);
    expect(share.requests).toEqual(hasLanAddress ? [probe, probe] : [probe]);
    const toast = (await call<{ message: string; retry: boolean }[]>('toasts')).at(-1);
    expect(toast?.message).toContain(`Playback failed: ${expected}`);
    expect(toast?.retry).toBe(true);
    if (hasLanAddress) expect(await call('proxyBase')).toMatch(new RegExp(`:${proxyPort}/[0-9a-f]{32}$`));

    // Served: one check, then the player fetches the track whole, and it sounds. (A restart that
    // succeeded pointed the addresses at the real proxy: back to the stand-in.)
    await call('useProxyBase', base);
    share.requests = [];
    share.script = [];
    await call('playTracks', shared);
    expect(share.requests).toEqual([probe, { path: probe.path, range: undefined }]);
    const { tracks: loaded } = await native<{ tracks: { url: string }[] }>('get_playlist');
    expect(loaded.map((t) => t.url)).toEqual([`${base}/smb/e2e-smb/shared%20550.flac`]);
    await waitFor('the shared tone', () => (near(latestTone(), 550) ? true : undefined), 5000);
  });
});
