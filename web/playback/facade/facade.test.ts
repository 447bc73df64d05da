// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadPlayback } from '$testing/playbackNative';

vi.mock('$shell/native', () => ({ invoke: vi.fn(), listen: vi.fn(async () => () => {}) }));

afterEach(() => {
  vi.useRealTimers();
});

const song = (n: number, extra: Record<string, unknown> = {}) => ({
  trackId: `t${n}`,
  href: `file:///music/${n}.flac`,
  title: `Song ${n}`,
  artist: 'Artist',
  album: 'Album',
  ...extra
});
const storedQueue = () => JSON.parse(localStorage.getItem('queue') ?? 'null');

describe('the native track record', () => {
  it.each([
    ['a file address', { href: 'file:///music/a b.flac' }, '/music/a b.flac'],
    ['a "file://" inside the address', { href: 'http://h/x?file://y' }, 'http://h/x?y'],
    ['an http address', { href: 'http://127.0.0.1:41236/smb/l/A%20B.flac' }, 'http://127.0.0.1:41236/smb/l/A%20B.flac'],
    ['no address', { href: undefined }, '']
  ])('of %s', async (_, fields, url) => {
    const { playback } = await loadPlayback();
    expect(playback.toNativeTrack({ ...song(1), ...fields })).toEqual({
      url,
      id: 't1',
      title: 'Song 1',
      artist: 'Artist',
      album: 'Album',
      artwork: ''
    });
  });

  it('carries every text, empty when the track has none, and the album art when there is one', async () => {
    const { playback } = await loadPlayback();
    expect(playback.toNativeTrack({ trackId: 'x', href: 'file:///a.wav', albumArt: 'http://h/c.jpg' })).toEqual({
      url: '/a.wav',
      id: 'x',
      title: '',
      artist: '',
      album: '',
      artwork: 'http://h/c.jpg'
    });
  });
});

describe('enqueue on the local player', () => {
  it('loads the stored list at the index, paused without play, and answers the entry there', async () => {
    const { playback, native } = await loadPlayback();
    const answer = await playback.sendRendererCommand('enqueue', {
      clear: true,
      play: false,
      currentIndex: 1,
      tracks: [song(1), song(2)]
    });
    expect(native.sent('set_playlist')).toEqual([
      { index: 1, autoPlay: false, tracks: [playback.toNativeTrack(song(1)), playback.toNativeTrack(song(2))] }
    ]);
    expect(answer).toEqual({ count: 2, current: song(2) });
    expect(storedQueue()).toEqual([song(1), song(2)]);
    expect(native.paused).toBe(true);
  });

  it('appends without clear or play: only the new tracks reach the player, after the stored ones', async () => {
    const { playback, native } = await loadPlayback();
    await playback.sendRendererCommand('enqueue', { clear: false, play: false, tracks: [song(1)] });
    expect(storedQueue()).toEqual([song(1)]);
    const answer = await playback.sendRendererCommand('enqueue', {
      clear: false,
      play: false,
      currentIndex: 7,
      tracks: [song(2)]
    });
    expect(native.sent('add_to_playlist').map((args) => args.tracks.map((t: { id: string }) => t.id))).toEqual([
      ['t1'],
      ['t2']
    ]);
    expect(storedQueue()).toEqual([song(1), song(2)]);
    expect(answer).toEqual({ count: 2, current: undefined });
  });

  it('with play and no tracks loads the whole stored queue at the index', async () => {
    const { playback, native } = await loadPlayback({ queue: [song(1), song(2), song(3)] });
    await playback.sendRendererCommand('enqueue', { clear: false, play: true, currentIndex: 2, tracks: [] });
    expect(native.sent('set_playlist')).toMatchObject([{ index: 2, autoPlay: true }]);
    expect(native.playlist.map((t) => t.id)).toEqual(['t1', 't2', 't3']);
  });

  it('fails on a stored queue that is no list, before the player is called', async () => {
    const { playback, native } = await loadPlayback({ queue: { a: 1 } });
    await expect(
      playback.sendRendererCommand('enqueue', { clear: false, play: false, tracks: [song(1)] })
    ).rejects.toThrow('Persisted queue must be an array');
    expect(native.calls).toEqual([]);
  });
});

describe('play with an index', () => {
  it.each([
    ['a loaded player only resumes', [song(9)], { currentIndex: 3 }, [{ cmd: 'play', args: {} }], undefined],
    [
      'an empty player loads the stored queue there',
      [],
      { currentIndex: 3 },
      [{ cmd: 'set_playlist', args: { index: 3, autoPlay: true } }],
      undefined
    ],
    ['an index beyond the stored queue fails', [], { currentIndex: 5 }, [], 'Inconsistent index: 5'],
    [
      'an index key without a value still takes the index path',
      [],
      { currentIndex: undefined },
      [],
      'Inconsistent index: undefined'
    ]
  ])('%s', async (_, loaded, parameters, expected, failure) => {
    const { playback, native } = await loadPlayback({ queue: [song(0), song(1), song(2), song(3)] });
    native.playlist = loaded.map((t) => playback.toNativeTrack(t));
    native.index = loaded.length > 0 ? 0 : -1;
    native.calls = [];
    const run = playback.sendRendererCommand('play', parameters);
    if (failure) await expect(run).rejects.toThrow(failure);
    else await run;
    const sent = native.calls.filter((c) => !c.cmd.startsWith('get_'));
    expect(sent).toMatchObject(expected);
  });
});

describe('play after the end', () => {
  it('a native player that played its playlist to the end starts the stored queue from its first track', async () => {
    const { playback, native } = await loadPlayback({ queue: [song(0), song(1), song(2)] });
    native.playlist = [song(0), song(1), song(2)].map((t) => playback.toNativeTrack(t));
    native.index = 3; // past the last track: no current track
    native.calls = [];
    expect(await playback.sendRendererCommand('play', { currentIndex: 2 })).toEqual({ restartedAt: 0 });
    expect(native.calls.filter((c) => !c.cmd.startsWith('get_'))).toMatchObject([
      { cmd: 'set_playlist', args: { index: 0, autoPlay: true } }
    ]);
  });
});

describe('volume', () => {
  it.each([
    [98, 5, { before: 98, after: 100 }],
    [1, -2, { before: 1, after: 0 }],
    [50.4, 2, { before: 50, after: 52 }]
  ])('at %s changed by %s', async (start, volumeChange, answer) => {
    const { playback, native } = await loadPlayback();
    native.volume = start;
    expect(await playback.sendRendererCommand('changeVolume', { volumeChange })).toEqual(answer);
  });
});

describe('info', () => {
  it('reads the native state in six commands, in order', async () => {
    const { playback, native } = await loadPlayback();
    await playback.sendRendererCommand('enqueue', {
      clear: true,
      play: true,
      currentIndex: 1,
      tracks: [song(1), song(2)]
    });
    native.calls = [];
    native.position = 65.7;
    native.duration = 3725;
    native.volume = 72.6;
    const info = await playback.getRendererInfo();
    expect(native.names()).toEqual([
      'get_volume',
      'get_position',
      'get_transport_info',
      'get_current_track',
      'get_playlist',
      'get_current_track'
    ]);
    expect(info).toEqual({
      player: 'Korvel-Native',
      device: 'linux-test1',
      current: playback.toNativeTrack(song(2)),
      positionInfo: { RelTime: '00:01:05', TrackDuration: '01:02:05' },
      transportInfo: { CurrentTransportState: 'PLAYING' },
      volume: 73,
      playlist: { ids: ['t1', 't2'], currentId: 't2', index: 1, name: 'CurrentQueue' }
    });
  });

  it('answers zero times when the position cannot be read, and no current entry as 0', async () => {
    const { playback, native } = await loadPlayback();
    native.failures.get_position = 'poisoned lock: another task failed inside';
    const info = await playback.getRendererInfo();
    expect(info.positionInfo).toEqual({ RelTime: '00:00', TrackDuration: '00:00' });
    expect(info.current).toEqual({});
    expect(info.playlist).toEqual({ ids: [], currentId: 0, index: -1, name: 'CurrentQueue' });
    expect(info.transportInfo.CurrentTransportState).toBe('STOPPED');
  });
});

describe('refusals', () => {
  it('names what the local player cannot do', async () => {
    const { playback } = await loadPlayback();
    await expect(playback.sendRendererCommand('bogus')).rejects.toThrow('Not supported by Korvel-Native player: bogus');
    await expect(playback.sendRendererCommand('protocols')).rejects.toThrow(
      'This renderer does not support getSupportedProtocols'
    );
    await expect(playback.sendRendererCommand('toString')).rejects.toThrow(
      'Not supported by Korvel-Native player: toString'
    );
  });

  it('chooses a player only with a platform and an address', async () => {
    const { playback } = await loadPlayback();
    expect(() => playback.choosePlayerFactory({ platform: '', rendererHref: 'local' })).toThrow(
      'platform must be defined'
    );
    expect(() => playback.choosePlayerFactory({ platform: 'linux' })).toThrow('rendererHref must be defined');
    expect(playback.choosePlayerFactory({ platform: 'linux', rendererHref: 'local' })).toBe(
      playback.createNativePlayer
    );
    expect(playback.choosePlayerFactory({ platform: 'linux', rendererHref: 'http://10.0.0.2/d.xml' })).toBe(
      playback.createUpnpPlayer
    );
  });

  it('fails every command without a device identifier', async () => {
    const { playback, native } = await loadPlayback();
    localStorage.removeItem('device-id');
    await expect(playback.sendRendererCommand('stop')).rejects.toThrow('deviceId missing.');
    expect(native.calls).toEqual([]);
  });

  it('clears only a client that keeps an indexed playlist', async () => {
    const { playback } = await loadPlayback({ queue: [song(1)] });
    const client = { isNative: false } as Parameters<typeof playback.createRendererCommands>[0]['client'];
    const commands = playback.createRendererCommands({ client, storage: playback.webStorageJson });
    await expect(commands.clearQueue()).rejects.toThrow('All clients must be native');
    expect(storedQueue()).toEqual([song(1)]);
  });
});
