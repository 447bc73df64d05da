// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadPlayback } from '$testing/playbackNative';

vi.mock('$shell/native', () => ({ invoke: vi.fn(), listen: vi.fn(async () => () => {}) }));

afterEach(() => {
  vi.useRealTimers();
});

const A = 'http://192.168.1.20:49152/description.xml';
const B = 'http://192.168.1.21:49152/description.xml';
const OPENHOME = 'urn:av-openhome-org:device:Source:1';
const stored = () => JSON.parse(localStorage.getItem('upnp-services') ?? 'null');

async function withRenderers() {
  const loaded = await loadPlayback();
  const { playback } = loaded;
  playback.addDiscoveredRenderer({
    location: A,
    friendlyName: 'Kitchen',
    deviceType: OPENHOME,
    server: 'Linux UPnP/1.0',
    ip: '192.168.1.20'
  });
  playback.addDiscoveredRenderer({
    location: B,
    friendlyName: 'Study',
    deviceType: OPENHOME,
    server: 'Linux UPnP/1.0',
    ip: '192.168.1.21'
  });
  return loaded;
}

const selection = (registry: { selectedRendererHref: string; userSelectedRendererHref: string }) => [
  registry.selectedRendererHref,
  registry.userSelectedRendererHref
];

describe('restoring the registry', () => {
  it('holds the local player alone, selected, when nothing is stored', async () => {
    const { playback } = await loadPlayback();
    playback.loadRenderers();
    expect(playback.rendererRegistry.renderers).toEqual([
      { id: 'local-renderer', friendlyName: 'Local player', href: 'local', available: true }
    ]);
    expect(playback.selectedRenderer()?.friendlyName).toBe('Local player');
  });

  it.each([
    [
      'a list that is no list',
      { renderers: { a: 1 }, selectedRendererHref: A, userSelectedRendererHref: A },
      1,
      [A, A]
    ],
    [
      'no user selection',
      { renderers: [{ id: 'r', href: A, friendlyName: 'Kitchen' }], selectedRendererHref: A },
      1,
      [A, 'local']
    ],
    [
      'empty selections',
      { renderers: [], selectedRendererHref: '', userSelectedRendererHref: '' },
      0,
      ['local', 'local']
    ],
    ['an unreadable text', '{oops', 1, ['local', 'local']]
  ])('takes what is usable of %s and saves nothing', async (_, record, count, hrefs) => {
    const { playback } = await loadPlayback({ 'upnp-services': record });
    const before = localStorage.getItem('upnp-services');
    playback.loadRenderers();
    expect(playback.rendererRegistry.renderers).toHaveLength(count);
    expect(selection(playback.rendererRegistry)).toEqual(hrefs);
    vi.advanceTimersByTime(5000);
    expect(localStorage.getItem('upnp-services')).toBe(before);
  });
});

describe('discovered renderers', () => {
  it('adds a renderer once, unselected, with its hash identifier', async () => {
    const { playback } = await withRenderers();
    playback.addDiscoveredRenderer({ location: A, friendlyName: 'Renamed', deviceType: OPENHOME });
    expect(playback.rendererRegistry.renderers).toHaveLength(3);
    expect(playback.findRenderer(A)).toEqual({
      id: expect.stringMatching(/^renderer-[0-9a-f]{8,10}$/),
      ip: '192.168.1.20',
      friendlyName: 'Kitchen',
      deviceType: OPENHOME,
      href: A,
      server: 'Linux UPnP/1.0',
      enabled: true,
      available: true
    });
    expect(playback.selectedRenderer()?.href).toBe('local');
    expect(() => playback.addDiscoveredRenderer({ friendlyName: 'Nameless' })).toThrow(
      'Device Nameless miss location attribute.'
    );
  });

  it('refuses unknown addresses without changing anything', async () => {
    const { playback } = await withRenderers();
    expect(() => playback.selectRenderer({ rendererHref: 'http://10.9.9.9/x.xml' })).toThrow(
      'UPNP | selectRenderer: unknown href http://10.9.9.9/x.xml'
    );
    expect(() => playback.updateRendererAvailability('http://10.9.9.9/x.xml', true)).toThrow(
      'UPNP | updateRendererAvailability: unknown href http://10.9.9.9/x.xml'
    );
    expect(selection(playback.rendererRegistry)).toEqual(['local', 'local']);
  });
});

describe('fall-back and restore', () => {
  it('falls back to the local player while the chosen renderer is away and returns to it', async () => {
    const { playback } = await withRenderers();
    const registry = playback.rendererRegistry;
    playback.selectRenderer({ rendererHref: A });
    playback.updateRendererAvailability(A, false);
    expect(selection(registry)).toEqual(['local', A]);
    // another renderer's return changes only its own flag
    playback.updateRendererAvailability(B, false);
    playback.updateRendererAvailability(B, true);
    expect(selection(registry)).toEqual(['local', A]);
    // rediscovery marks it available but does not take it back into use
    playback.addDiscoveredRenderer({ location: A, friendlyName: 'Kitchen', deviceType: OPENHOME });
    expect(playback.findRenderer(A)?.available).toBe(true);
    expect(selection(registry)).toEqual(['local', A]);
    playback.updateRendererAvailability(A, true);
    expect(selection(registry)).toEqual([A, A]);
  });

  it('forgets the away renderer once the user picks the local player', async () => {
    const { playback } = await withRenderers();
    playback.selectRenderer({ rendererHref: A });
    playback.updateRendererAvailability(A, false);
    playback.selectRenderer({ rendererHref: 'local' });
    playback.updateRendererAvailability(A, true);
    expect(selection(playback.rendererRegistry)).toEqual(['local', 'local']);
  });

  it('reset keeps the local player alone, selected', async () => {
    const { playback } = await withRenderers();
    playback.selectRenderer({ rendererHref: B });
    playback.resetRenderers();
    expect(playback.rendererRegistry.renderers.map((r) => r.href)).toEqual(['local']);
    expect(selection(playback.rendererRegistry)).toEqual(['local', 'local']);
  });
});

describe('saving the registry', () => {
  it('writes one copy 1,000 ms after the last of a burst of changes', async () => {
    const { playback } = await withRenderers();
    for (let i = 0; i < 10; i++) {
      vi.advanceTimersByTime(90);
      playback.updateRendererAvailability(A, i % 2 === 0);
    }
    vi.advanceTimersByTime(999);
    expect(stored()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(stored()).toMatchObject({ selectedRendererHref: 'local', userSelectedRendererHref: 'local' });
    expect(stored().renderers.map((r: { href: string; available: boolean }) => [r.href, r.available])).toEqual([
      ['local', true],
      [A, false],
      [B, true]
    ]);
  });
});
