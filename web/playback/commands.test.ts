// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { addTestLibraries, loadPlayback } from '$testing/playbackNative';

vi.mock('$shell/native', () => ({ invoke: vi.fn(), listen: vi.fn(async () => () => {}) }));

afterEach(() => {
  vi.useRealTimers();
});

const NETWORK = 'http://192.168.1.20:49152/description.xml';
const OPENHOME = 'urn:av-openhome-org:device:Source:1';
const MEDIA_SERVER = 'urn:schemas-upnp-org:device:MediaServer:1';

async function setUp(storage: Record<string, unknown> = {}) {
  const loaded = await loadPlayback(storage);
  const library = await addTestLibraries();
  const { toastQueue } = await import('$shell/toasts.svelte');
  return { ...loaded, ...library, toasts: () => toastQueue.snapshot() };
}

describe('playTracks and enqueue', () => {
  it('plays an album from its first track on the local player, with plain file paths', async () => {
    const { playback, native, folder } = await setUp();
    expect(await playback.playTracks(folder)).toEqual({ currentIndex: 0, playing: false });
    const [loaded] = native.sent('set_playlist');
    expect(loaded).toMatchObject({ index: 0, autoPlay: true });
    expect(loaded.tracks.map((t: { url: string }) => t.url)).toEqual([
      '/music/Album/01 song.flac',
      '/music/Album/02 song.flac',
      '/music/Album/03 song.flac'
    ]);
    expect(playback.queue.map((item) => item.trackId)).toEqual(['t1', 't2', 't3']);
    expect(playback.playerState.currentTrack).toBe(0);
    expect(playback.areControlsDisabled()).toBe(false);
  });

  it('hands the renderer its tracks before the queue changes at all, and the queue keeps them after', async () => {
    const { playback, native, folder } = await setUp();
    const { invoke } = await import('$shell/native');
    await playback.playTracks(folder.slice(0, 1));
    playback.playerState.currentTrack = 2;
    const shown: [string[], number][] = [];
    vi.mocked(invoke).mockImplementation((async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === 'set_playlist')
        shown.push([playback.queue.map((item) => item.trackId), playback.playerState.currentTrack]);
      return native.invoke(cmd, args);
    }) as typeof invoke);
    await playback.playTracks(folder);
    // the page's change waits for the renderer's load: the queue and its position as they were
    expect(shown).toEqual([[['t1'], 2]]);
    expect(playback.queue.map((item) => item.trackId)).toEqual(['t1', 't2', 't3']);
    expect(playback.playerState.currentTrack).toBe(0);
    // a player that fails still leaves the queue with what was added
    native.failures.set_playlist = 'no device';
    await expect(playback.playTracks(folder.slice(1))).rejects.toBe('no device');
    expect(shown[1]).toEqual([['t1', 't2', 't3'], 0]);
    expect(playback.queue.map((item) => item.trackId)).toEqual(['t2', 't3']);
  });

  it('ends two Play clicks in a row with the queue the renderer plays, not both albums', async () => {
    const { playback, native, folder } = await setUp();
    await Promise.all([playback.playTracks(folder.slice(0, 1)), playback.playTracks(folder.slice(1))]);
    expect(native.playlist.map((t) => t.id)).toEqual(['t2', 't3']);
    expect(playback.queue.map((item) => [item.trackId, item.index])).toEqual([
      ['t2', 0],
      ['t3', 1]
    ]);
  });

  it('adds without playing: the player gets only the new tracks and nothing is probed', async () => {
    const { playback, native, folder, smb } = await setUp();
    await playback.playTracks(folder.slice(0, 1));
    await playback.enqueue(smb);
    expect(native.sent('add_to_playlist').map((args) => args.tracks.map((t: { id: string }) => t.id))).toEqual([
      ['s1t1', 's1t2']
    ]);
    expect(native.names().filter((name) => name.startsWith('plugin:http'))).toEqual([]);
    expect(playback.queue.map((item) => item.index)).toEqual([0, 1, 2]);
  });

  it('with play and no songs loads the stored queue from the given position ("Enqueue from here")', async () => {
    const { playback, native, folder } = await setUp();
    await playback.enqueue(folder);
    vi.advanceTimersByTime(500); // the queue store's save
    native.calls = [];
    await playback.enqueue([], { play: true, currentIndex: 2 });
    expect(playback.playerState.currentTrack).toBe(2);
    expect(native.names()).toEqual(['set_playlist']);
    expect(native.index).toBe(2);
    expect(native.playlist.map((t) => t.id)).toEqual(['t1', 't2', 't3']);
  });

  it('tells the user when an album cannot be resolved, and sends the player no tracks', async () => {
    const { playback, native, folder, toasts } = await setUp();
    const { updateLibrary } = await import('$library/registry.svelte');
    updateLibrary('fs', { pathAvailable: false });
    await expect(playback.playTracks(folder)).rejects.toThrow('Filesystem path is currently unavailable.');
    expect(playback.queue).toEqual([]);
    expect(native.sent('set_playlist')).toEqual([{ tracks: [], index: 0, autoPlay: true }]);
    expect(toasts()).toMatchObject([
      {
        type: 'error',
        context: 'Playback',
        message: 'Playback failed: Cannot resolve track "Song 1": Filesystem path is currently unavailable.',
        copyable: true,
        onRetry: undefined
      }
    ]);
  });

  it('shows a failure of the player itself as it stands, and fails with it', async () => {
    const { playback, native, folder, toasts } = await setUp();
    native.failures.set_playlist = 'File error: No such file or directory';
    await expect(playback.playTracks(folder)).rejects.toBe('File error: No such file or directory');
    expect(toasts()).toMatchObject([
      {
        message: 'Playback failed: File error: No such file or directory',
        detail: 'File error: No such file or directory',
        onRetry: undefined
      }
    ]);
    // the queue keeps what was added
    expect(playback.queue).toHaveLength(3);
  });

  it('sends the tracks to the renderer their addresses were resolved for, when the selection changes meanwhile', async () => {
    const { playback, native, folder } = await setUp();
    playback.addDiscoveredRenderer({
      location: NETWORK,
      friendlyName: 'Kitchen',
      deviceType: 'urn:av-openhome-org:device:Source:1'
    });
    const playing = playback.playTracks(folder);
    playback.selectRenderer({ rendererHref: NETWORK });
    await playing;
    const [loaded] = native.sent('set_playlist');
    expect(loaded.tracks.map((t: { url: string }) => t.url)).toEqual([
      '/music/Album/01 song.flac',
      '/music/Album/02 song.flac',
      '/music/Album/03 song.flac'
    ]);
  });
});

describe('the SMB pre-check', () => {
  it.each([
    ['a 206 answer plays at once', [206], 1, false],
    ['a 200 answer plays at once', [200], 1, false],
    ['a 404 then a 206 answer plays after one proxy restart', [404, 206], 2, true]
  ])('%s', async (_, statuses, probes, restarted) => {
    const { playback, native, smb } = await setUp();
    native.probeStatuses = statuses;
    await playback.playTracks(smb);
    const probesSent = native.sent('plugin:http|fetch');
    expect(probesSent).toHaveLength(probes);
    expect(probesSent[0].clientConfig).toMatchObject({
      method: 'GET',
      url: 'http://localhost:41236/smb/smb/Album%20S/01%20song.flac',
      headers: [['Range', 'bytes=0-0']]
    });
    expect(native.names().includes('start_smb_proxy')).toBe(restarted);
    expect(native.sent('set_playlist')).toHaveLength(1);
  });

  it('a second failure gives a toast whose retry only restarts the proxy', async () => {
    const { playback, native, smb, toasts } = await setUp();
    native.probeStatuses = [404];
    await expect(playback.playTracks(smb)).rejects.toThrow('SMB playback stream is not available: s1t1 http 404');
    expect(native.sent('set_playlist')).toEqual([]);
    const [toast] = toasts();
    expect(toast.message).toBe('Playback failed: SMB playback stream is not available: s1t1 http 404');
    native.calls = [];
    toast.onRetry!();
    await vi.waitFor(() => expect(native.names()).toContain('start_smb_proxy'));
    expect(native.names().filter((name) => !name.startsWith('plugin:'))).toEqual([
      'stop_smb_proxy',
      'start_smb_proxy',
      'register_smb_credentials'
    ]);
    expect(native.sent('set_playlist')).toEqual([]);
  });

  it('probes the entry at the start position and refuses a position beyond the tracks', async () => {
    const { playback, native, folder, smb } = await setUp();
    await playback.enqueue([folder[0], smb[1]], { clear: true, play: true, currentIndex: 1 });
    expect(native.sent('plugin:http|fetch')[0].clientConfig.url).toContain('02%20song.flac');
    await expect(playback.enqueue(smb, { play: true, currentIndex: 5 })).rejects.toThrow('Inconsistent index: 5');
  });
});

describe('transport', () => {
  it('toggles by the playing flag and flips it only after the player answered', async () => {
    const { playback, native, folder } = await setUp();
    await playback.playTracks(folder);
    await playback.togglePlayback();
    expect(native.calls.at(-1)).toEqual({ cmd: 'play', args: {} });
    expect(playback.isPlaying()).toBe(true);
    native.failures.pause = 'poisoned lock: another task failed inside';
    await expect(playback.togglePlayback()).rejects.toBe('poisoned lock: another task failed inside');
    expect(playback.isPlaying()).toBe(true);
  });

  it('moves to the next and previous entries and keeps the position when the player refuses', async () => {
    const { playback, native, folder } = await setUp();
    await playback.playTracks(folder);
    await playback.playNext();
    await playback.playNext();
    await playback.playPrevious();
    expect(native.sent('seek_index')).toEqual([{ index: 1 }, { index: 2 }, { index: 1 }]);
    expect(playback.playerState.currentTrack).toBe(1);
    playback.playerState.currentTrack = 2;
    await expect(playback.playNext()).rejects.toBe('Index out of bounds');
    expect(playback.playerState.currentTrack).toBe(2);
  });

  it('stops a renderer that reports no current track, without waiting', async () => {
    const { playback, native } = await setUp();
    playback.setPlaying(true);
    playback.advanceOrStop({ ids: ['t1'], currentId: 0 });
    expect(playback.isPlaying()).toBe(false);
    await vi.waitFor(() => expect(native.names()).toEqual(['stop']));
    playback.advanceOrStop({ ids: ['t1', 't2'], currentId: 't2' });
    expect(playback.playerState.currentTrack).toBe(1);
    expect(native.names()).toEqual(['stop']);
  });
});

describe('the seek throttle', () => {
  it('sends a seek at once and drops those in the next 400 ms on the local player', async () => {
    const { playback, native } = await setUp();
    const sent = () => native.sent('seek').map((args) => args.position);
    await playback.seekTo(10.5);
    vi.advanceTimersByTime(300);
    expect(playback.seekTo(20)).toBeUndefined();
    vi.advanceTimersByTime(150);
    await playback.seekTo(30);
    expect(sent()).toEqual([10.5, 30]);
  });

  it('keeps 800 ms quiet after a seek sent to a network renderer, and 400 ms again after a switch back', async () => {
    const { playback, native } = await setUp();
    // a renderer no client drives: the seek is refused before anything is sent, and still counts
    playback.addDiscoveredRenderer({ location: NETWORK, friendlyName: 'Kitchen', deviceType: MEDIA_SERVER });
    playback.selectRenderer({ rendererHref: NETWORK });
    await expect(playback.seekTo(10)).rejects.toThrow(`Unsupported deviceType: ${MEDIA_SERVER}`);
    vi.advanceTimersByTime(450);
    expect(playback.seekTo(20)).toBeUndefined();
    vi.advanceTimersByTime(400);
    playback.selectRenderer({ rendererHref: 'local' });
    await playback.seekTo(30);
    vi.advanceTimersByTime(450);
    await playback.seekTo(40);
    expect(native.sent('seek').map((args) => args.position)).toEqual([30, 40]);
  });
});

describe('switchRenderer', () => {
  it('with an empty queue only selects the renderer, sending nothing', async () => {
    const { playback, native } = await setUp();
    playback.addDiscoveredRenderer({ location: NETWORK, friendlyName: 'Kitchen', deviceType: OPENHOME });
    await playback.switchRenderer(NETWORK);
    expect(playback.rendererRegistry.selectedRendererHref).toBe(NETWORK);
    expect(native.calls).toEqual([]);
    await expect(playback.switchRenderer('http://10.9.9.9/x.xml')).rejects.toThrow(
      'UPNP | selectRenderer: unknown href'
    );
  });

  it('loads the queue with addresses resolved again, at the same track and time, even when the stop failed', async () => {
    const { playback, native, smb } = await setUp();
    await playback.playTracks(smb);
    await playback.playNext();
    playback.setRelTime('00:01:05');
    const { setSmbProxyBaseUrl } = await import('$library/sources/smbProxy.svelte');
    setSmbProxyBaseUrl('http://127.0.0.1:50123');
    native.failures.stop = 'poisoned lock: another task failed inside';
    native.calls = [];
    await playback.switchRenderer('local');
    expect(native.names()).toEqual(['stop', 'set_playlist', 'seek']);
    const [loaded] = native.sent('set_playlist');
    expect(loaded).toMatchObject({ index: 1, autoPlay: false });
    expect(loaded.tracks.map((t: { url: string }) => t.url)).toEqual([
      'http://127.0.0.1:50123/smb/smb/Album%20S/01%20song.flac',
      'http://127.0.0.1:50123/smb/smb/Album%20S/02%20song.flac'
    ]);
    expect(native.sent('seek')).toEqual([{ position: 65 }]);
    expect(playback.queue[1].href).toBe('http://127.0.0.1:50123/smb/smb/Album%20S/02%20song.flac');
  });

  it('keeps the new selection when the new renderer refuses the queue', async () => {
    const { playback, native, smb } = await setUp();
    await playback.playTracks(smb);
    playback.addDiscoveredRenderer({ location: NETWORK, friendlyName: 'Server', deviceType: MEDIA_SERVER });
    await expect(playback.switchRenderer(NETWORK)).rejects.toThrow(`Unsupported deviceType: ${MEDIA_SERVER}`);
    expect(native.names().at(-1)).toBe('stop');
    expect(playback.rendererRegistry.selectedRendererHref).toBe(NETWORK);
    await expect(playback.switchRenderer('http://10.9.9.9/x.xml')).rejects.toThrow(
      'UPNP | selectRenderer: unknown href'
    );
  });
});
