// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// The native side as the registry and creation code see it: the secret store and the SMB
// credentials registration, recorded so the tests can see what crossed the bridge.
const native = vi.hoisted(() => ({
  secrets: new Map<string, string>(),
  registered: [] as Record<string, unknown>[],
  secretsDown: false,
  registrationError: null as string | null
}));

vi.mock('$shell/native', () => ({
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd.startsWith('plugin:secret|')) {
      if (native.secretsDown) throw 'No Secret Service answered';
      const key = `${args.service}/${args.key}`;
      if (cmd === 'plugin:secret|store') native.secrets.set(key, args.value as string);
      else if (cmd === 'plugin:secret|load') return native.secrets.get(key) ?? null;
      else native.secrets.delete(key);
      return null;
    }
    if (cmd === 'register_smb_credentials') {
      if (native.registrationError) throw native.registrationError;
      native.registered.push(args);
      return null;
    }
    throw new Error(`unexpected command ${cmd}`);
  })
}));

import { db } from './database';
import { createDlnaLibrary, createFilesystemLibrary, createSmbLibrary, removeDuplicateDlnaLibraries } from './creation';
import { hashId } from '$shell/ids';
import {
  addLibrary,
  getLibrary,
  hasLibrary,
  listLibraries,
  loadLibraryRegistry,
  loadLibrarySecrets,
  settleLibrarySecrets
} from './registry.svelte';
import { freshDatabase } from '$testing/testDatabase';

function stored(libraryId: string) {
  const text = localStorage.getItem(`library:${libraryId}`);
  return text === null ? null : JSON.parse(text);
}

function webStorageText(): string {
  return Array.from({ length: localStorage.length }, (_, i) => localStorage.getItem(localStorage.key(i)!)).join('\n');
}

beforeEach(async () => {
  localStorage.clear();
  native.secrets.clear();
  native.registered.length = 0;
  native.secretsDown = false;
  native.registrationError = null;
  loadLibraryRegistry();
  await freshDatabase();
  await settleLibrarySecrets().catch(() => undefined);
});

describe('createFilesystemLibrary', () => {
  it('stores an enabled record named by the root path; a second creation only renames it', () => {
    const id = createFilesystemLibrary({ rootPath: '/music/Åse', friendlyName: 'Music' });
    expect(id).toBe(hashId('/music/Åse', 'filesystem'));
    expect(stored(id)).toEqual({
      libraryId: id,
      type: 'filesystem',
      friendlyName: 'Music',
      rootPath: '/music/Åse',
      enabled: true,
      pathAvailable: true
    });
    getLibrary(id).pathAvailable = false;
    expect(createFilesystemLibrary({ rootPath: '/music/Åse', friendlyName: 'Renamed' })).toBe(id);
    expect(listLibraries()).toHaveLength(1);
    expect(stored(id)).toMatchObject({ friendlyName: 'Renamed', pathAvailable: false });
  });

  it('refuses an empty root path with the identifier error and stores nothing', () => {
    expect(() => createFilesystemLibrary({ rootPath: '', friendlyName: 'x' })).toThrow(
      'Cannot generate an id from an empty source.'
    );
    expect(localStorage.length).toBe(0);
  });
});

describe('createSmbLibrary', () => {
  const share = {
    host: 'nas.local',
    share: 'music',
    username: 'ann',
    password: 's3cret-pw',
    port: 445,
    friendlyName: 'NAS'
  };

  it('keeps the password in protected storage only and registers the credentials natively', async () => {
    const id = await createSmbLibrary(share);
    expect(id).toBe(hashId('nas.local/music', 'smb'));
    expect(stored(id)).toEqual({
      libraryId: id,
      type: 'smb',
      friendlyName: 'NAS',
      host: 'nas.local',
      share: 'music',
      username: 'ann',
      port: 445,
      enabled: true,
      proxyAvailable: true
    });
    expect(webStorageText()).not.toContain('s3cret-pw');
    expect([...native.secrets.values()]).toEqual(['s3cret-pw']);
    expect(native.registered).toEqual([
      { libraryId: id, host: 'nas.local', share: 'music', username: 'ann', password: 's3cret-pw', port: 445 }
    ]);
    // the next start reads the password back from protected storage
    loadLibraryRegistry();
    await loadLibrarySecrets();
    expect(getLibrary(id).password).toBe('s3cret-pw');
  });

  it('updates an existing record with the new credentials, port and name, and registers them again', async () => {
    const id = await createSmbLibrary(share);
    await createSmbLibrary({ ...share, username: 'bob', password: 'other-pw', port: undefined, friendlyName: 'Shelf' });
    expect(listLibraries()).toHaveLength(1);
    expect(stored(id)).toMatchObject({ username: 'bob', friendlyName: 'Shelf' });
    expect(stored(id)).not.toHaveProperty('port');
    expect([...native.secrets.values()]).toEqual(['other-pw']);
    expect(native.registered.at(-1)).toEqual({
      libraryId: id,
      host: 'nas.local',
      share: 'music',
      username: 'bob',
      password: 'other-pw',
      port: null
    });
  });

  it.each([
    ['the native registration fails', () => (native.registrationError = 'Invalid SMB address'), 'Invalid SMB address'],
    ['no Secret Service answers', () => (native.secretsDown = true), 'No Secret Service answered']
  ])('fails when %s, keeping the record and no clear password', async (_case, breakIt, message) => {
    breakIt();
    await expect(createSmbLibrary(share)).rejects.toThrow(message);
    const id = hashId('nas.local/music', 'smb');
    expect(hasLibrary(id)).toBe(true);
    expect(webStorageText()).not.toContain('s3cret-pw');
  });
});

describe('createDlnaLibrary and duplicates', () => {
  const device = (UDN: string, friendlyName = 'Shelf Server') => ({
    UDN,
    friendlyName,
    deviceType: 'urn:schemas-upnp-org:device:MediaServer:1',
    modelName: 'box',
    icons: [],
    services: {},
    location: `http://10.0.0.5:8200/${UDN}.xml`
  });

  async function albumHeldBy(albumId: string, libraryIds: string[]) {
    await db.albums.put({ albumId, libraryId: libraryIds[0], libraryIds, title: albumId } as never);
    await db.tracks.put({ trackId: `${albumId}-t`, albumId, title: 't' } as never);
  }

  it('stores the description with the address fields and removes every other server of the same name', async () => {
    for (const old of ['uuid:old-1', 'uuid:old-2']) {
      addLibrary({ libraryId: old, type: 'dlna', friendlyName: 'Shelf Server', enabled: true });
      await albumHeldBy(`album-${old}`, [old]);
    }
    addLibrary({ libraryId: 'uuid:other', type: 'dlna', friendlyName: 'Another', enabled: true });
    addLibrary({ libraryId: 'filesystem-same', type: 'filesystem', friendlyName: 'Shelf Server', enabled: true });
    await albumHeldBy('album-shared', ['uuid:old-1', 'filesystem-same']);

    const id = await createDlnaLibrary({
      device: device('uuid:new'),
      ip: '10.0.0.5',
      tailscaleIp: '',
      friendlyName: 'Shelf Server',
      lanAvailable: true
    });
    expect(id).toBe('uuid:new');
    expect(stored(id)).toMatchObject({
      libraryId: 'uuid:new',
      type: 'dlna',
      UDN: 'uuid:new',
      modelName: 'box',
      ip: '10.0.0.5',
      friendlyName: 'Shelf Server',
      lanAvailable: true,
      href: 'http://10.0.0.5:8200/uuid:new.xml',
      enabled: true
    });
    expect(
      listLibraries()
        .map((l) => l.libraryId)
        .sort()
    ).toEqual(['filesystem-same', 'uuid:new', 'uuid:other']);
    expect(await db.albums.toCollection().primaryKeys()).toEqual(['album-shared']);
    expect((await db.albums.get('album-shared'))?.libraryIds).toEqual(['filesystem-same']);
  });

  it('updates the address fields of a known server and, without a name, removes nothing', async () => {
    addLibrary({ libraryId: 'uuid:dup', type: 'dlna', friendlyName: '', enabled: true });
    await createDlnaLibrary({ device: device('uuid:s'), ip: '10.0.0.5', friendlyName: '' });
    await createDlnaLibrary({
      device: device('uuid:s'),
      ip: '10.0.0.9',
      tailscaleIp: '100.64.0.9',
      friendlyName: '',
      tailscaleAvailable: false
    });
    expect(stored('uuid:s')).toMatchObject({ ip: '10.0.0.9', tailscaleIp: '100.64.0.9', tailscaleAvailable: false });
    expect(hasLibrary('uuid:dup')).toBe(true);
  });

  it('goes on deleting after one duplicate fails, and never fails itself', async () => {
    for (const old of ['uuid:a', 'uuid:b'])
      addLibrary({ libraryId: old, type: 'dlna', friendlyName: 'S', enabled: true });
    const failing = vi.spyOn(db, 'transaction').mockRejectedValueOnce(new Error('disk full'));
    await expect(removeDuplicateDlnaLibraries({ libraryId: 'uuid:new', friendlyName: 'S' })).resolves.toBeUndefined();
    failing.mockRestore();
    expect(listLibraries().map((l) => l.libraryId)).toEqual(['uuid:a']);
  });
});
