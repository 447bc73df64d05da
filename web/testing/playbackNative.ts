// Test support of the playback modules: a stand-in for the native side at the invoke boundary
// (the player commands, the HTTP plugin's probe and the SMB proxy commands) and a small library
// of a folder and an SMB share in the test database.
import 'fake-indexeddb/auto';
import { beforeAll, vi } from 'vitest';
import type { CommandArgs } from './commandArgs';

// The first load of the modules transforms them all, which takes longer than one test may.
beforeAll(async () => {
  await import('$playback/index');
});

export interface NativeCall {
  cmd: string;
  args: CommandArgs;
}

const TRACK_FIELDS = ['url', 'id', 'title', 'artist', 'album', 'artwork'];

/** The native player's commands over an in-memory playlist, and a scripted SMB proxy. */
export class FakeNative {
  calls: NativeCall[] = [];
  playlist: CommandArgs[] = [];
  index = -1;
  output = false;
  paused = false;
  volume = 100;
  position = 0;
  duration = 0;
  /** Statuses the SMB proxy answers to successive probes; the last one repeats. */
  probeStatuses: number[] = [206];
  /** Commands that fail with the given text. */
  failures: Record<string, string> = {};
  proxyBase = 'http://127.0.0.1:41236';
  /** Why no output device opens, as the player reports it; the player waits meanwhile. */
  outputError: string | undefined;
  /** Answers to HEAD requests by address: a status, or a text the request fails with. */
  heads: Record<string, number | string> = {};
  private requests = new Map<number, { method: string; url: string }>();

  invoke = async (cmd: string, args: CommandArgs = {}): Promise<unknown> => {
    this.calls.push({ cmd, args: structuredClone(args) });
    if (this.failures[cmd]) throw this.failures[cmd];
    switch (cmd) {
      case 'set_playlist':
        this.checkTracks(cmd, args.tracks);
        this.playlist = args.tracks;
        this.index = args.index;
        this.output = args.index < this.playlist.length;
        this.paused = this.output && !args.autoPlay;
        this.position = 0;
        return null;
      case 'add_to_playlist':
        this.checkTracks(cmd, args.tracks);
        this.playlist.push(...args.tracks);
        return null;
      case 'seek_index':
        if (!(args.index >= 0 && args.index < this.playlist.length)) throw 'Index out of bounds';
        this.index = args.index;
        this.position = 0;
        return null;
      case 'play':
        this.paused = false;
        return null;
      case 'pause':
        this.paused = this.output;
        return null;
      case 'stop':
        this.position = 0;
        this.paused = false;
        return null;
      case 'seek':
        this.position = args.position;
        return null;
      case 'get_volume':
        return { volume: this.volume };
      case 'set_volume':
        this.volume = args.volume;
        return null;
      case 'get_transport_info': {
        if (!this.output || this.playlist.length === 0) return { state: 'STOPPED' };
        const state = this.paused ? 'PAUSED' : this.outputError ? 'ERROR' : 'PLAYING';
        return this.outputError ? { state, error: this.outputError } : { state };
      }
      case 'get_position':
        return { position: this.position, duration: this.duration };
      case 'get_playlist':
        return { tracks: this.playlist };
      case 'get_current_track': {
        const track = this.playlist[this.index];
        return track ? { track, index: this.index } : { track: null, index: -1 };
      }
      case 'plugin:http|fetch':
        this.requests.set(this.calls.length, args.clientConfig);
        // made and sent in one call: the answer is the send's
        if (args.clientConfig.sendNow === true)
          return this.invoke('plugin:http|fetch_send', { rid: this.calls.length });
        return this.calls.length;
      case 'plugin:http|fetch_send': {
        const request = this.requests.get(args.rid)!;
        if (request.method === 'HEAD') {
          const answer = this.heads[request.url] ?? "Couldn't connect to server";
          if (typeof answer === 'string') throw answer;
          // HEAD answers are read as bodiless ones
          return { status: answer === 200 ? 204 : answer, statusText: '', url: request.url, headers: [], rid: 901 };
        }
        const status = this.probeStatuses.length > 1 ? this.probeStatuses.shift()! : this.probeStatuses[0];
        return { status, statusText: '', url: request.url, headers: [], rid: 900 };
      }
      case 'plugin:http|fetch_cancel_body':
      case 'stop_smb_proxy':
      case 'register_smb_credentials':
        return null;
      case 'start_smb_proxy':
        return this.proxyBase;
      default:
        throw `Command ${cmd} not found`;
    }
  };

  /** The output went on to the next track by itself. */
  advance(): void {
    this.index += 1;
    this.position = 0;
  }

  names(): string[] {
    return this.calls.map((call) => call.cmd);
  }

  sent(cmd: string): CommandArgs[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  private checkTracks(cmd: string, tracks: Record<string, unknown>[]) {
    for (const track of tracks)
      for (const field of TRACK_FIELDS)
        if (typeof track[field] !== 'string')
          throw `invalid args \`tracks\` for command \`${cmd}\`: missing field \`${field}\``;
  }
}

interface ModuleCache extends Map<string, unknown> {
  invalidateModule(module: unknown): void;
}

/**
 * As `vi.resetModules()` for Korvel's own modules and the test support's: each is evaluated
 * again at its next import, with none of an earlier test's state (the playback stores, the
 * library registry, the database handle, the toasts are all ours). The packages' modules stay
 * loaded: evaluating again those the runner evaluates itself in the DOM environment (Svelte's
 * runtime, the pre-bundled date-fns) cost half of each fresh load, for state no test keeps there.
 */
function resetOwnModules(): void {
  const worker = (globalThis as { __vitest_worker__?: { moduleCache?: ModuleCache } }).__vitest_worker__;
  const cache = worker?.moduleCache;
  if (typeof cache?.invalidateModule !== 'function') {
    vi.resetModules();
    return;
  }
  // the runner's own modules and the mocks stay, as with vi.resetModules()
  for (const [path, module] of cache)
    if (!path.includes('/node_modules/') && !path.startsWith('mock:') && !/vitest-virtual-\w+\/dist/.test(path))
      cache.invalidateModule(module);
}

// Window listeners of the modules of earlier tests, removed before the next fresh load.
const windowListeners: [string, EventListenerOrEventListenerObject][] = [];

/**
 * Fresh playback modules over a fresh native stand-in, database and web storage. The timers are
 * fake from here on (the database's own scheduling stays real), so no timer of an earlier test
 * fires into this one; call `vi.useRealTimers()` after each test.
 */
export async function loadPlayback(storage: Record<string, unknown> = {}) {
  vi.useRealTimers();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  resetOwnModules();
  for (const [type, listener] of windowListeners.splice(0)) window.removeEventListener(type, listener);
  const add = window.addEventListener.bind(window);
  vi.spyOn(window, 'addEventListener').mockImplementation(
    (type: string, listener: EventListenerOrEventListenerObject, options?: unknown) => {
      windowListeners.push([type, listener]);
      add(type, listener, options as AddEventListenerOptions);
    }
  );
  localStorage.clear();
  localStorage.setItem('device-id', JSON.stringify({ id: 'linux-test1' }));
  for (const [key, value] of Object.entries(storage))
    localStorage.setItem(key, typeof value === 'string' ? value : JSON.stringify(value));
  const native = new FakeNative();
  const { invoke } = await import('$shell/native');
  vi.mocked(invoke).mockImplementation(native.invoke as typeof invoke);
  const { freshDatabase } = await import('./testDatabase');
  await freshDatabase();
  const playback = await import('$playback/index');
  return { playback, native };
}

export interface LibraryTrack {
  trackId: string;
  title: string;
  artist: string;
  album: string;
  albumId: string;
  sourceRef: string;
  duration: number;
  track: { no: number; of: number };
  [field: string]: unknown;
}

/**
 * A folder library "fs" with album "a1" of `count` tracks (t1, t2, ...) and an SMB library "smb"
 * with album "s1" of two tracks (s1t1, s1t2); both reachable unless told otherwise.
 */
export async function addTestLibraries({ count = 3, folderAvailable = true } = {}): Promise<{
  folder: LibraryTrack[];
  smb: LibraryTrack[];
}> {
  const { addLibrary } = await import('$library/registry.svelte');
  const { db } = await import('$library/database');
  addLibrary({
    libraryId: 'fs',
    type: 'filesystem',
    enabled: true,
    rootPath: '/music',
    pathAvailable: folderAvailable
  });
  addLibrary({ libraryId: 'smb', type: 'smb', enabled: true, host: '10.0.0.5', share: 'music', lanAvailable: true });
  const make = (albumId: string, prefix: string, n: number, dir: string): LibraryTrack[] =>
    Array.from({ length: n }, (_, i) => ({
      trackId: `${prefix}${i + 1}`,
      title: `Song ${i + 1}`,
      artist: 'Artist',
      album: `Album ${albumId}`,
      albumId,
      artistId: 'ar1',
      sourceRef: `${dir}/0${i + 1} song.flac`,
      duration: 30,
      track: { no: i + 1, of: n },
      codec: 'FLAC',
      lyricsNote: 'not kept in the queue'
    }));
  const folder = make('a1', 't', count, '/music/Album');
  const smb = make('s1', 's1t', 2, 'Album S');
  await db.albums.bulkPut([
    { albumId: 'a1', libraryId: 'fs', title: 'Album a1' },
    { albumId: 's1', libraryId: 'smb', title: 'Album s1' }
  ] as never[]);
  await db.tracks.bulkPut([...folder, ...smb] as never[]);
  return { folder, smb };
}
