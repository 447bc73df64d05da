// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { addTestLibraries, loadPlayback } from '$testing/playbackNative';

vi.mock('$shell/native', () => ({ invoke: vi.fn(), listen: vi.fn(async () => () => {}) }));

afterEach(() => {
  vi.useRealTimers();
  window.dispatchEvent(new Event('online'));
});

const A = 'http://192.168.1.20:49152/description.xml';
const B = 'http://192.168.1.21:49152/description.xml';
const OPENHOME = 'urn:av-openhome-org:device:Source:1';

async function playing() {
  const loaded = await loadPlayback();
  const { folder } = await addTestLibraries();
  await loaded.playback.playTracks(folder);
  loaded.native.calls = [];
  return loaded;
}

describe('one poll', () => {
  it('follows the native player from track to track and keeps its time', async () => {
    const { playback, native } = await playing();
    native.position = 12.4;
    native.volume = 64;
    await playback.updateRendererState();
    expect([
      playback.isPlaying(),
      playback.playerState.RelTime,
      playback.playerState.volume,
      playback.playerState.currentTrack
    ]).toEqual([true, '00:00:12', 64, 0]);
    native.advance();
    await playback.updateRendererState();
    expect(playback.playerState.currentTrack).toBe(1);
    expect(playback.isCurrentTrack('t2')).toBe(true);
  });

  it('leaves the time and the track of a paused or stopped player as they were', async () => {
    const { playback, native } = await playing();
    playback.setRelTime('00:00:07');
    await playback.togglePlayback();
    await playback.togglePlayback();
    native.advance();
    native.volume = 30;
    await playback.updateRendererState();
    expect([
      playback.isPlaying(),
      playback.playerState.RelTime,
      playback.playerState.currentTrack,
      playback.playerState.volume
    ]).toEqual([false, '00:00:07', 0, 30]);
  });

  it('an answer asked before a pause does not bring the playing state back', async () => {
    const { playback, native } = await playing();
    await playback.updateRendererState();
    const { invoke } = await import('$shell/native');
    const answer = native.invoke;
    let release = () => {};
    const held = new Promise<void>((done) => (release = done));
    vi.mocked(invoke).mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
      const reply = await answer(cmd, args);
      if (cmd === 'get_transport_info' && reply && (reply as { state: string }).state === 'PLAYING') await held;
      return reply;
    });
    native.calls = [];
    const poll = playback.updateRendererState();
    // the poll has read the playing state before the pause is pressed
    for (let i = 0; i < 1000 && !native.calls.some((c) => c.cmd === 'get_transport_info'); i++) await Promise.resolve();
    await playback.togglePlayback();
    release();
    await poll;
    expect(playback.isPlaying()).toBe(false);
    await playback.updateRendererState();
    expect(playback.isPlaying()).toBe(false);
  });

  it('stops a player that plays on without a current track', async () => {
    const { playback, native } = await playing();
    native.index = 3; // past the last entry
    await playback.updateRendererState();
    expect(playback.isPlaying()).toBe(false);
    await vi.waitFor(() => expect(native.names().at(-1)).toBe('stop'));
  });
});

describe('after the end of the queue', () => {
  it('Play starts the queue again from its first track', async () => {
    const { playback, native } = await playing();
    await playback.updateRendererState();
    native.index = 3; // the player went past the last entry
    await playback.updateRendererState();
    await vi.waitFor(() => expect(native.names().at(-1)).toBe('stop'));
    expect(playback.isPlaying()).toBe(false);
    native.calls = [];
    await playback.togglePlayback();
    expect(native.sent('set_playlist')).toMatchObject([{ index: 0, autoPlay: true }]);
    expect(native.sent('set_playlist')[0].tracks).toHaveLength(3);
    expect([playback.isPlaying(), playback.playerState.currentTrack]).toEqual([true, 0]);
    // from then on Play and Pause toggle as ever
    native.calls = [];
    await playback.togglePlayback();
    await playback.togglePlayback();
    expect(native.names()).toEqual(['pause', 'get_playlist', 'get_current_track', 'play']);
  });
});

describe('without an output device', () => {
  it('the local player waits playing, the bar says why, and the notice goes once it sounds again', async () => {
    const { playback, native } = await playing();
    native.outputError = 'Output device lost: Could not find any output device';
    await playback.updateRendererState();
    expect([playback.isPlaying(), playback.playbackNotice()]).toEqual([true, { kind: 'no-output' }]);
    delete native.outputError;
    await playback.updateRendererState();
    expect([playback.isPlaying(), playback.playbackNotice()]).toEqual([true, null]);
  });
});

describe('the poll and history timers', () => {
  it('poll first after the interval, go on after a failure, record the play and end on stop', async () => {
    const { playback, native } = await playing();
    const warn = vi.spyOn(console, 'warn');
    const stop = playback.startRendererPolling({ intervalMs: 750 });
    await vi.advanceTimersByTimeAsync(749);
    expect(native.calls).toEqual([]);
    native.failures.get_volume = 'poisoned lock: another task failed inside';
    await vi.advanceTimersByTimeAsync(1);
    expect(warn).toHaveBeenCalledWith('UPNP POLLING |', 'poisoned lock: another task failed inside');
    delete native.failures.get_volume;
    await vi.advanceTimersByTimeAsync(750 * 13);
    expect(playback.isPlaying()).toBe(true);

    const { db } = await import('$library/database');
    await vi.waitFor(async () =>
      expect(await db.playbackHistory.toArray()).toMatchObject([{ trackId: 't1', rendererId: 'local-renderer' }])
    );
    stop();
    native.calls = [];
    await vi.advanceTimersByTimeAsync(20_000);
    expect(native.calls).toEqual([]);
  });
});

describe('reachability', () => {
  async function withNetworkRenderers() {
    const loaded = await loadPlayback();
    const { playback } = loaded;
    playback.addDiscoveredRenderer({ location: A, friendlyName: 'Kitchen', deviceType: OPENHOME });
    playback.addDiscoveredRenderer({ location: B, friendlyName: 'Study', deviceType: OPENHOME });
    playback.selectRenderer({ rendererHref: A });
    return loaded;
  }

  it('tests each network renderer in turn, never the local one, and falls back and returns', async () => {
    const { playback, native } = await withNetworkRenderers();
    const stop = playback.startRendererConnectivityLoop();
    native.heads = { [B]: 200 };
    // the renderer that went is given its time to take a stop before the pass goes on
    await vi.advanceTimersByTimeAsync(5000 + playback.LOST_RENDERER_STOP_MS);
    expect(
      native
        .sent('plugin:http|fetch')
        .map((args) => [args.clientConfig.method, args.clientConfig.url, args.clientConfig.connectTimeout])
        .filter(([method]) => method === 'HEAD')
    ).toEqual([
      ['HEAD', A, 1000],
      ['HEAD', B, 1000]
    ]);
    expect(playback.rendererRegistry.renderers.map((r) => r.available)).toEqual([true, false, true]);
    expect(playback.rendererRegistry.selectedRendererHref).toBe('local');
    expect(playback.playbackNotice()).toEqual({ kind: 'renderer-gone', name: 'Kitchen' });

    native.heads = { [A]: 200, [B]: 200 };
    native.calls = [];
    await vi.advanceTimersByTimeAsync(5000);
    expect(playback.rendererRegistry.selectedRendererHref).toBe(A);
    // nothing played here: the local player is stopped before the renderer is in use again
    expect(native.names().filter((name) => !name.startsWith('plugin:http'))).toEqual(['stop']);
    expect(playback.playbackNotice()).toBeNull();
    stop();
  });

  it('plays on here at the same track and time when the renderer in use goes, and keeps the music here when it returns', async () => {
    const { playback, native } = await playing();
    playback.addDiscoveredRenderer({ location: A, friendlyName: 'Kitchen', deviceType: OPENHOME });
    // the album plays on the renderer, its second track at 0:42
    playback.rendererRegistry.selectedRendererHref = A;
    playback.rendererRegistry.userSelectedRendererHref = A;
    playback.playerState.currentTrack = 1;
    playback.setRelTime('00:00:42');
    playback.setPlaying(true);
    native.calls = [];
    const pass = playback.checkAllRenderers();
    await vi.advanceTimersByTimeAsync(3000);
    await pass;
    expect(playback.rendererRegistry.selectedRendererHref).toBe('local');
    expect(native.sent('set_playlist')).toMatchObject([{ index: 1, autoPlay: true }]);
    expect(native.sent('seek')).toEqual([{ position: 42 }]);
    expect(playback.playbackNotice()).toEqual({ kind: 'renderer-gone', name: 'Kitchen' });

    native.heads = { [A]: 200 };
    native.calls = [];
    await playback.checkAllRenderers();
    expect(playback.findRenderer(A)?.available).toBe(true);
    expect(playback.rendererRegistry.selectedRendererHref).toBe('local');
    expect(native.names().filter((name) => !name.startsWith('plugin:http'))).toEqual([]);
  });

  it('sends nothing while the webview reports no network', async () => {
    const { playback, native } = await withNetworkRenderers();
    window.dispatchEvent(new Event('offline'));
    await playback.checkAllRenderers();
    expect(native.calls).toEqual([]);
    expect(playback.findRenderer(A)?.available).toBe(true);
  });

  it('drops the update of a renderer that a reset removed during the pass', async () => {
    const { playback, native } = await withNetworkRenderers();
    native.heads = { [A]: 200, [B]: 200 };
    const pass = playback.checkAllRenderers();
    playback.resetRenderers();
    await pass;
    expect(native.sent('plugin:http|fetch')).toHaveLength(2);
    expect(playback.rendererRegistry.renderers.map((r) => r.href)).toEqual(['local']);
  });
});
