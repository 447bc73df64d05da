// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', () => ({ invoke: vi.fn(), listen: vi.fn(async () => () => {}) }));

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
});

describe('playback state', () => {
  it('loads the player state over its defaults and the queue from web storage', async () => {
    localStorage.setItem('player', JSON.stringify({ currentTrack: 1, volume: 40 }));
    localStorage.setItem('queue', JSON.stringify([{ trackId: 'a' }, { trackId: 'b' }]));
    const playback = await import('./index');
    expect(playback.playerState).toMatchObject({ currentTrack: 1, volume: 40, RelTime: '00:00', TrackDuration: '00:00', forceControlsDisabled: false });
    expect(playback.isCurrentTrack('b')).toBe(true);
    expect(playback.isCurrentTrack('a')).toBe(false);
    playback.setPlayerVolume(70);
    playback.savePlayerState();
    expect(JSON.parse(localStorage.getItem('player')!)).toMatchObject({ currentTrack: 1, volume: 70 });
  });

  it('unreadable records give the defaults: no current track, empty queue', async () => {
    localStorage.setItem('player', '{broken');
    localStorage.setItem('queue', '{"not":"a list"}');
    const playback = await import('./index');
    expect(playback.playerState.currentTrack).toBe(-1);
    expect(playback.queue).toEqual([]);
  });

  it('keeps the local player selected unless renderers were stored', async () => {
    let playback = await import('./index');
    playback.loadRenderers();
    expect(playback.selectedRenderer()).toMatchObject({ id: 'local-renderer', friendlyName: 'Local player', href: 'local' });
    vi.resetModules();
    localStorage.setItem('upnp-services', JSON.stringify({ renderers: [{ id: 'r', friendlyName: 'Kitchen', href: 'http://10.0.0.2/d.xml' }], selected: 'http://10.0.0.2/d.xml' }));
    playback = await import('./index');
    playback.loadRenderers();
    expect(playback.selectedRenderer()?.friendlyName).toBe('Kitchen');
  });

  it('changes the volume within 0..100 through the player commands', async () => {
    const { invoke } = await import('$shell/native');
    const sent: unknown[] = [];
    vi.mocked(invoke).mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === 'get_volume') return { volume: 99 };
      sent.push(args);
      return null;
    });
    const playback = await import('./index');
    expect(await playback.changeVolume(2)).toEqual({ before: 99, after: 100 });
    expect(sent).toEqual([{ volume: 100 }]);
  });
});
