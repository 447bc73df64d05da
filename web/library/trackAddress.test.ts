// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const DATA = '/home/u/.local/share/org.korvel';
const world = vi.hoisted(() => ({ renderer: 'local' as string | undefined, offlineFiles: new Set<string>() }));

vi.mock('$shell/native', () => ({
  listen: vi.fn(async () => () => {}),
  invoke: vi.fn(async (cmd: string, args: CommandArgs) => {
    if (cmd === 'plugin:path|resolve_directory') return DATA;
    if (cmd === 'plugin:path|join') return args.paths.join('/');
    if (cmd === 'plugin:fs|exists') return world.offlineFiles.has(args.path);
    if (cmd.startsWith('plugin:secret|')) return null;
    throw new Error(`unexpected command ${cmd}`);
  })
}));

import { db } from './database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries, type NewLibrary } from './registry.svelte';
import { setSmbProxyBaseUrl, DEFAULT_SMB_PROXY_URL } from './sources/smbProxy.svelte';
import { resolveOfflineHref, resolveTrackHref, resolveTrackHrefs } from './trackAddress';
import type { CommandArgs } from '$testing/commandArgs';

const TRACK = { trackId: 'track-1', title: 'Song', sourceRef: '', albumId: 'stale-album', extra: 7 };

async function trackIn(library: NewLibrary, sourceRef: string, { downloaded = false, file = false } = {}) {
  addLibrary({ libraryId: 'lib', enabled: true, ...library });
  await db.albums.put({ albumId: 'album', libraryId: 'lib', libraryIds: ['lib', 'other'] });
  await db.tracks.put({ trackId: 'track-1', albumId: 'album', title: 'Song', sourceRef });
  if (downloaded) await db.downloads.put({ itemId: 'track-1', type: 'track' } as never);
  if (file) world.offlineFiles.add('tracks/track-1');
  return { ...TRACK, sourceRef };
}

beforeEach(async () => {
  clearLibraries();
  await freshDatabase();
  world.renderer = 'local';
  world.offlineFiles.clear();
  setSmbProxyBaseUrl(DEFAULT_SMB_PROXY_URL);
});

const OFFLINE = `file://${DATA}/tracks/track-1`;

describe('addresses', () => {
  it.each([
    [
      'folder library',
      { type: 'filesystem', pathAvailable: true },
      '/music/A B/01 #1.flac',
      {},
      'file:///music/A B/01 #1.flac'
    ],
    [
      'SMB over the LAN, segments encoded',
      { type: 'smb', lanAvailable: true },
      'Rock & Roll/50% #1/ü.flac',
      {},
      'http://localhost:41236/smb/lib/Rock%20%26%20Roll/50%25%20%231/%C3%BC.flac'
    ],
    [
      'SMB over Tailscale only: the same proxy address',
      { type: 'smb', lanAvailable: false, tailscaleAvailable: true },
      "a/(b)!~*'.flac",
      {},
      "http://localhost:41236/smb/lib/a/(b)!~*'.flac"
    ],
    [
      'media server, both paths up: LAN wins',
      { type: 'dlna', ip: '10.0.0.2', tailscaleIp: '100.64.0.2', lanAvailable: true, tailscaleAvailable: true },
      '22.flac',
      {},
      'http://10.0.0.2:8200/MediaItems/22.flac'
    ],
    [
      'media server over Tailscale only',
      { type: 'dlna', ip: '10.0.0.2', tailscaleIp: '100.64.0.2', lanAvailable: false, tailscaleAvailable: true },
      '22.flac',
      {},
      'http://100.64.0.2:8200/MediaItems/22.flac'
    ],
    [
      'downloaded, file there, local player: offline copy even when unreachable',
      { type: 'smb' },
      'x.flac',
      { downloaded: true, file: true },
      OFFLINE
    ],
    [
      'downloaded but the file is gone: through the library',
      { type: 'filesystem', pathAvailable: true },
      '/m/x.flac',
      { downloaded: true },
      'file:///m/x.flac'
    ],
    [
      'file there but not recorded as downloaded',
      { type: 'filesystem', pathAvailable: true },
      '/m/x.flac',
      { file: true },
      'file:///m/x.flac'
    ]
  ] as const)('%s', async (_name, library, sourceRef, offline, href) => {
    const track = await trackIn(library, sourceRef, offline);
    const resolved = await resolveTrackHref({ ...track, href: 'old' }, world.renderer);
    expect(resolved).toEqual({ ...track, href });
  });

  it('a network renderer gets neither the offline copy nor a file of this computer', async () => {
    world.renderer = 'http://192.168.1.9:49152/description.xml';
    const track = await trackIn({ type: 'filesystem', pathAvailable: true }, '/m/x.flac', {
      downloaded: true,
      file: true
    });
    await expect(resolveTrackHref(track, world.renderer)).rejects.toThrow(
      'Cannot play "Song" on a network renderer: it is a file on this computer'
    );
  });

  it('follows the started proxy address', async () => {
    setSmbProxyBaseUrl('http://192.168.1.5:41236');
    const track = await trackIn({ type: 'smb', lanAvailable: true }, 'a/b.flac');
    expect((await resolveTrackHref(track, world.renderer)).href).toBe('http://192.168.1.5:41236/smb/lib/a/b.flac');
  });

  it('an offline copy needs neither the album nor the library', async () => {
    await db.downloads.put({ itemId: 'lost', type: 'track' } as never);
    world.offlineFiles.add('tracks/lost');
    expect((await resolveTrackHref({ trackId: 'lost', title: 'Lost' }, world.renderer)).href).toBe(
      `file://${DATA}/tracks/lost`
    );
    expect(await resolveOfflineHref({ trackId: 'lost' }, 'local')).toBe(`file://${DATA}/tracks/lost`);
    expect(await resolveOfflineHref({ trackId: 'lost' }, 'http://192.168.1.9:49152/description.xml')).toBeUndefined();
    expect(await resolveOfflineHref({ trackId: 'track-1' }, 'local')).toBeUndefined();
  });
});

describe('failures', () => {
  it.each([
    [
      'folder never checked',
      { type: 'filesystem' },
      'Cannot resolve track "Song": Filesystem path is currently unavailable.'
    ],
    [
      'folder gone',
      { type: 'filesystem', pathAvailable: false },
      'Cannot resolve track "Song": Filesystem path is currently unavailable.'
    ],
    [
      'SMB never checked',
      { type: 'smb' },
      'Cannot resolve track "Song": SMB library is unreachable (LAN: undefined, Tailscale: undefined)'
    ],
    [
      'SMB down on both',
      { type: 'smb', lanAvailable: false, tailscaleAvailable: false },
      'Cannot resolve track "Song": SMB library is unreachable (LAN: false, Tailscale: false)'
    ],
    [
      'media server never checked',
      { type: 'dlna', ip: '10.0.0.2' },
      'Cannot resolve track "Song": DLNA library is unreachable (LAN: false, Tailscale: false)'
    ],
    ['unknown library type', { type: 'ftp' }, 'Unsupported library type: "ftp" for track: track-1']
  ] as const)('%s', async (_name, library, message) => {
    const track = await trackIn(library as NewLibrary, 'x.flac', { downloaded: true, file: true });
    world.renderer = 'http://renderer/description.xml';
    await expect(resolveTrackHref(track, world.renderer)).rejects.toThrow(message);
  });

  it('a track whose stored record or album is missing', async () => {
    await expect(resolveTrackHref({ ...TRACK }, world.renderer)).rejects.toThrow('Album not found for track: track-1');
    await db.tracks.put({ trackId: 'track-1', albumId: 'nowhere' });
    await expect(resolveTrackHref({ ...TRACK }, world.renderer)).rejects.toThrow('Album not found for track: track-1');
  });

  it('an album of an unregistered library', async () => {
    await db.albums.put({ albumId: 'album', libraryId: 'gone', libraryIds: ['gone'] });
    await db.tracks.put({ trackId: 'track-1', albumId: 'album' });
    await expect(resolveTrackHref({ ...TRACK }, world.renderer)).rejects.toThrow(
      /^CRITICAL \| Library not found \| id: gone url: /
    );
  });
});

describe('several tracks at once', () => {
  it('each gets what it gets alone, in the order given, the failures in their places', async () => {
    addLibrary({ libraryId: 'lib', enabled: true, type: 'smb', lanAvailable: true });
    addLibrary({ libraryId: 'down', enabled: true, type: 'filesystem', pathAvailable: false });
    await db.albums.bulkPut([
      { albumId: 'album', libraryId: 'lib', libraryIds: ['lib'] },
      { albumId: 'away', libraryId: 'down', libraryIds: ['down'] }
    ]);
    await db.tracks.bulkPut([
      { trackId: 'a1', albumId: 'album', sourceRef: 'a/1.flac' },
      { trackId: 'a2', albumId: 'album', sourceRef: 'a/2.flac' },
      { trackId: 'off', albumId: 'away', sourceRef: '/m/off.flac' },
      { trackId: 'far', albumId: 'away', sourceRef: '/m/far.flac' },
      { trackId: 'orphan', albumId: 'nowhere' }
    ]);
    await db.downloads.put({ itemId: 'off', type: 'track' } as never);
    world.offlineFiles.add('tracks/off');
    const tracks = ['a2', 'off', 'far', 'a1', 'orphan', 'unknown', 'a2'].map((trackId) => ({
      trackId,
      title: trackId,
      sourceRef: trackId.startsWith('a') ? `a/${trackId.slice(1)}.flac` : `/m/${trackId}.flac`
    }));
    for (const renderer of ['local', 'http://192.168.1.9:49152/description.xml']) {
      const alone = await Promise.allSettled(tracks.map((track) => resolveTrackHref(track, renderer)));
      const together = await resolveTrackHrefs(tracks, renderer);
      expect(together).toEqual(alone);
      expect(together.map((outcome) => outcome.status)).toEqual(
        renderer === 'local'
          ? ['fulfilled', 'fulfilled', 'rejected', 'fulfilled', 'rejected', 'rejected', 'fulfilled']
          : ['fulfilled', 'rejected', 'rejected', 'fulfilled', 'rejected', 'rejected', 'fulfilled']
      );
    }
    expect(await resolveTrackHrefs([], 'local')).toEqual([]);
  });
});

describe('with the album the caller holds', () => {
  const NETWORK = 'http://192.168.1.9:49152/description.xml';
  const HELD = { albumId: 'album', libraryId: 'lib' };

  it('builds the addresses of its tracks from it, with no read of the library on a network renderer', async () => {
    const track = {
      ...(await trackIn({ type: 'dlna', ip: '192.168.1.4', lanAvailable: true }, '7.flac')),
      albumId: 'album'
    };
    const read = await resolveTrackHrefs([track], NETWORK);
    const transaction = vi.spyOn(db, 'transaction').mockImplementation(() => {
      throw new Error('the library was read');
    });
    try {
      expect(await resolveTrackHrefs([track], NETWORK, { album: HELD })).toEqual(read);
      // a track the caller names with another album is looked up as always
      const [stale] = await resolveTrackHrefs([{ ...track, albumId: 'stale-album' }, track], NETWORK, { album: HELD });
      expect(stale).toMatchObject({ status: 'rejected', reason: new Error('the library was read') });
    } finally {
      transaction.mockRestore();
    }
  });

  it('still plays the offline copy on this computer', async () => {
    const track = await trackIn({ type: 'smb', lanAvailable: true }, 'a/1.flac', { downloaded: true, file: true });
    const [outcome] = await resolveTrackHrefs([{ ...track, albumId: 'album' }], 'local', { album: HELD });
    expect(outcome).toMatchObject({ status: 'fulfilled', value: { href: OFFLINE } });
  });
});
