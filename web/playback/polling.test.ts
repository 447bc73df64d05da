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

  it('stops a player that plays on without a current track', async () => {
    const { playback, native } = await playing();
    native.index = 3; // past the last entry
    await playback.updateRendererState();
    expect(playback.isPlaying()).toBe(false);
    await vi.waitFor(() => expect(native.names().at(-1)).toBe('stop'));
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
    await vi.advanceTimersByTimeAsync(5000);
    expect(
      native
        .sent('plugin:http|fetch')
        .map((args) => [args.clientConfig.method, args.clientConfig.url, args.clientConfig.connectTimeout])
    ).toEqual([
      ['HEAD', A, 1000],
      ['HEAD', B, 1000]
    ]);
    expect(playback.rendererRegistry.renderers.map((r) => r.available)).toEqual([true, false, true]);
    expect(playback.rendererRegistry.selectedRendererHref).toBe('local');

    native.heads = { [A]: 200, [B]: 200 };
    await vi.advanceTimersByTimeAsync(5000);
    expect(playback.rendererRegistry.selectedRendererHref).toBe(A);
    // the return sends no player command
    expect(native.names().filter((name) => !name.startsWith('plugin:http'))).toEqual([]);
    stop();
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
