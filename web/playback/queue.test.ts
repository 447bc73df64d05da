// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { addTestLibraries, loadPlayback } from '$testing/playbackNative';

vi.mock('$shell/native', () => ({ invoke: vi.fn(), listen: vi.fn(async () => () => {}) }));

afterEach(() => {
  vi.useRealTimers();
});

const storedQueue = () => JSON.parse(localStorage.getItem('queue') ?? 'null');

describe('restoring the stores', () => {
  it('takes the stored player state over the defaults, never its lock, and the stored queue', async () => {
    const { playback } = await loadPlayback({
      player: { currentTrack: 1, volume: 40, forceControlsDisabled: true, extra: 'kept' },
      queue: [
        { trackId: 'a', index: 0 },
        { trackId: 'b', index: 1 }
      ]
    });
    expect(playback.playerState).toEqual({
      forceControlsDisabled: false,
      currentTrack: 1,
      RelTime: '00:00',
      TrackDuration: '00:00',
      volume: 40,
      player: '',
      extra: 'kept'
    });
    expect(playback.isPlaying()).toBe(false);
    expect(playback.getCurrentQueueItem()?.trackId).toBe('b');
  });

  it.each([
    ['unreadable texts', '{broken', '[oops'],
    ['values of the wrong shape', '[1,2]', '{"not":"a list"}']
  ])('gives the defaults and an empty queue for %s', async (_, player, queue) => {
    const { playback } = await loadPlayback({ player, queue });
    expect(playback.playerState.currentTrack).toBe(-1);
    expect(playback.playerState.volume).toBe(100);
    expect(playback.queue).toEqual([]);
  });
});

describe('addSongs', () => {
  it('resolves every address and appends snapshots that keep only the queue fields', async () => {
    const { playback } = await loadPlayback();
    const { folder } = await addTestLibraries();
    const result = await playback.addSongs(folder, { clear: true, currentIndex: 5 });
    expect(playback.playerState.currentTrack).toBe(0);
    expect(result.added).toBe(3);
    expect(result.total).toBe(3);
    // the whole records come back, with their addresses
    expect(result.tracks[1]).toMatchObject({
      trackId: 't2',
      lyricsNote: 'not kept in the queue',
      href: 'file:///music/Album/02 song.flac'
    });
    expect(playback.queue[1]).toEqual({
      trackId: 't2',
      href: 'file:///music/Album/02 song.flac',
      sourceRef: '/music/Album/02 song.flac',
      albumId: 'a1',
      artistId: 'ar1',
      title: 'Song 2',
      album: 'Album a1',
      artist: 'Artist',
      track: { no: 2, of: 3 },
      codec: 'FLAC',
      duration: 30,
      index: 1
    });
  });

  it('sets the current position without clear, takes one record as a list of one, and keeps indices equal to positions', async () => {
    const { playback } = await loadPlayback();
    const { folder, smb } = await addTestLibraries();
    await playback.addSongs(folder.slice(0, 2));
    // a record of a reactive store arrives as a proxy
    await playback.addSongs({ ...smb[0], track: new Proxy({ ...smb[0].track }, {}) }, { currentIndex: 1 });
    expect(playback.playerState.currentTrack).toBe(1);
    expect(playback.queue.map((item) => item.trackId)).toEqual(['t1', 't2', 's1t1']);
    expect(playback.queue[2].href).toBe('http://localhost:41236/smb/smb/Album%20S/01%20song.flac');
    await playback.addSongs([], { clear: true, currentIndex: 4 });
    await playback.addSongs(smb);
    await playback.addSongs(folder[2]);
    expect(playback.queue.map((item) => item.index)).toEqual([0, 1, 2]);
    expect(playback.playerState.currentTrack).toBe(0);
  });

  it('appends nothing when one address cannot be resolved, and reports why', async () => {
    const { playback } = await loadPlayback();
    const { folder } = await addTestLibraries({ count: 5 });
    await playback.addSongs(folder.slice(0, 2));
    const lost = { ...folder[2], albumId: 'gone', trackId: 'lost' };
    const songs = [folder[0], folder[1], lost, folder[3], folder[4]];

    const kept = await playback.addSongs(songs);
    expect(kept).toMatchObject({ added: 0, total: 2, tracks: [] });
    expect(String(kept.failure)).toContain('Album not found for track: lost');

    const cleared = await playback.addSongs(songs, { clear: true });
    expect(cleared).toMatchObject({ added: 0, total: 0 });
    expect(playback.queue).toEqual([]);
  });
});

describe('saving the queue', () => {
  it('writes once, 500 ms after the last append of a burst, also for an empty append', async () => {
    const { playback } = await loadPlayback();
    playback.appendQueueItems([{ trackId: 'a' }]);
    vi.advanceTimersByTime(300);
    playback.appendQueueItems([]);
    vi.advanceTimersByTime(499);
    expect(storedQueue()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(storedQueue()).toEqual([{ trackId: 'a', index: 0 }]);
  });

  it('writes at once when the page goes, before the save falls due', async () => {
    const { playback } = await loadPlayback();
    playback.appendQueueItems([{ trackId: 'a' }, { trackId: 'b', title: 'B' }]);
    window.dispatchEvent(new Event('pagehide'));
    expect(storedQueue()).toEqual([
      { trackId: 'a', index: 0 },
      { trackId: 'b', title: 'B', index: 1 }
    ]);
  });
});

describe('neighbours of the current item', () => {
  it('follows the current position', async () => {
    const { playback } = await loadPlayback();
    expect(playback.hasNextTrack()).toBe(false);
    playback.appendQueueItems([{ trackId: 'a' }, { trackId: 'b' }]);
    expect([playback.hasPreviousTrack(), playback.hasNextTrack(), playback.isCurrentTrack('a')]).toEqual([
      false,
      true,
      false
    ]);
    playback.playerState.currentTrack = 1;
    expect([playback.hasPreviousTrack(), playback.hasNextTrack(), playback.isCurrentTrack('b')]).toEqual([
      true,
      false,
      true
    ]);
  });
});

describe('advanceQueue', () => {
  it.each([
    ['no current entry', { currentId: 0, ids: ['a', 'b'] }, true, 1, false],
    ['an identifier not in the list', { currentId: 'x', ids: ['a', 'b'] }, undefined, 1, true],
    ['the entry already current', { currentId: 'b', ids: ['a', 'b'] }, undefined, 1, true],
    ['another entry, first position of a repeated one', { currentId: 'a', ids: ['c', 'a', 'a'] }, undefined, 1, true],
    ['a later entry', { currentId: 'c', ids: ['a', 'b', 'c'] }, undefined, 2, true],
    ['a number against texts', { currentId: 3, ids: ['1', '2', '3'] }, undefined, 1, true]
  ])('with %s', async (_, playlist, answer, currentTrack, playing) => {
    const { playback } = await loadPlayback({ player: { currentTrack: 1 } });
    playback.setPlaying(true);
    expect(playback.advanceQueue(playlist)).toBe(answer);
    expect(playback.playerState.currentTrack).toBe(currentTrack);
    expect(playback.isPlaying()).toBe(playing);
  });
});

describe('lockControls', () => {
  it('never locks on the local player; on a network renderer the first lock to end clears it', async () => {
    const { playback } = await loadPlayback();
    playback.lockControls(400);
    expect(playback.areControlsDisabled()).toBe(false);

    playback.addDiscoveredRenderer({
      location: 'http://10.0.0.9:49152/description.xml',
      friendlyName: 'Kitchen',
      deviceType: 'urn:av-openhome-org:device:Source:1'
    });
    playback.selectRenderer({ rendererHref: 'http://10.0.0.9:49152/description.xml' });
    playback.lockControls(400);
    playback.lockControls();
    expect(playback.areControlsDisabled()).toBe(true);
    vi.advanceTimersByTime(400);
    expect(playback.areControlsDisabled()).toBe(false);
  });
});
