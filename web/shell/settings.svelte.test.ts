// @vitest-environment happy-dom
import { beforeEach, describe, expect, test, vi } from 'vitest';

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
});

const loadFeatures = () => import('./features.svelte');

describe('features', () => {
  test('nothing stored gives the defaults, both groups enabled', async () => {
    const f = await loadFeatures();
    expect($state.snapshot(f.features)).toEqual({
      playbackHistory: { enabled: true, threshold: 40, maxEntries: 20000 },
      musicbrainz: { enabled: true, flow: 'manual' }
    });
    expect(f.isFeatureEnabled('playbackHistory')).toBe(true);
    expect(f.isFeatureEnabled('musicbrainz')).toBe(true);
    expect(f.isFeatureEnabled('nosuchgroup')).toBe(false);
  });

  test.each([
    [
      { playbackHistory: { enabled: false } },
      { enabled: false, threshold: 40, maxEntries: 20000 },
      { enabled: true, flow: 'manual' }
    ],
    [
      { musicbrainz: { flow: 'automatic', extra: 1 }, stray: { enabled: true } },
      { enabled: true, threshold: 40, maxEntries: 20000 },
      { enabled: true, flow: 'automatic', extra: 1 }
    ],
    ['not json', { enabled: true, threshold: 40, maxEntries: 20000 }, { enabled: true, flow: 'manual' }]
  ])('stored %j merges over the defaults', async (stored, history, mb) => {
    localStorage.setItem('features', typeof stored === 'string' ? stored : JSON.stringify(stored));
    const f = await loadFeatures();
    expect($state.snapshot(f.features)).toEqual({ playbackHistory: history, musicbrainz: mb });
  });

  test('toggle twice returns to enabled and stores the whole record each time', async () => {
    const f = await loadFeatures();
    f.toggleFeature('musicbrainz');
    expect(JSON.parse(localStorage.getItem('features')!).musicbrainz.enabled).toBe(false);
    expect(f.isFeatureEnabled('musicbrainz')).toBe(false);
    f.toggleFeature('musicbrainz');
    expect(f.isFeatureEnabled('musicbrainz')).toBe(true);
    expect(JSON.parse(localStorage.getItem('features')!).musicbrainz.enabled).toBe(true);
    f.updateFeature('playbackHistory', { threshold: 75 });
    expect(JSON.parse(localStorage.getItem('features')!)).toEqual({
      playbackHistory: { enabled: true, threshold: 75, maxEntries: 20000 },
      musicbrainz: { enabled: true, flow: 'manual' }
    });
  });
});

describe('connectivity', () => {
  async function withNetwork(online: boolean) {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(online);
    return (await import('./connectivity.svelte')).connectivity;
  }

  test('network up: override cycles offline, then back to the real state', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const c = await withNetwork(true);
    expect(c.isGlobalOffline).toBe(false);
    c.cycleOverride();
    expect(c.override).toBe('offline');
    expect(c.isGlobalOffline).toBe(true);
    c.cycleOverride();
    expect(c.override).toBeUndefined();
    expect(info).toHaveBeenNthCalledWith(1, 'CONNECTIVITY OVERRIDE |', 'offline');
    info.mockRestore();
  });

  test('network down: override online wins while the raw state stays offline; events are followed', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    const c = await withNetwork(false);
    c.cycleOverride();
    expect(c.override).toBe('online');
    expect(c.isGlobalOffline).toBe(false);
    expect(c.isRawOffline).toBe(true);
    c.override = undefined;
    window.dispatchEvent(new Event('online'));
    expect(c.isRawOnline).toBe(true);
    expect(c.isGlobalOffline).toBe(false);
    window.dispatchEvent(new Event('offline'));
    expect(c.isGlobalOffline).toBe(true);
  });
});
