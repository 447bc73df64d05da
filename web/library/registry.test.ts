// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const secrets = vi.hoisted(() => ({ store: new Map<string, string>(), failing: false }));

vi.mock('$shell/native', () => ({
  invoke: vi.fn(async (cmd: string, args: { service: string; key: string; value?: string }) => {
    if (secrets.failing) throw 'No Secret Service answered';
    const key = `${args.service}/${args.key}`;
    if (cmd === 'plugin:secret|store') secrets.store.set(key, args.value!);
    else if (cmd === 'plugin:secret|load') return secrets.store.get(key) ?? null;
    else if (cmd === 'plugin:secret|delete') secrets.store.delete(key);
    else throw new Error(`unexpected command ${cmd}`);
    return null;
  })
}));

import { db } from './database';
import {
  addLibrary,
  clearLibraries,
  deleteLibrary,
  enabledLibraryIds,
  getLibrary,
  hasLibrary,
  listLibraries,
  loadLibraryRegistry,
  loadLibrarySecrets,
  markLibraryImported,
  markLibraryScanned,
  mergeImportedLibraries,
  settleLibrarySecrets,
  updateLibrary
} from './registry.svelte';
import { freshDatabase } from '$testing/testDatabase';

function stored(libraryId: string) {
  const text = localStorage.getItem(`library:${libraryId}`);
  return text === null ? null : JSON.parse(text);
}

function everythingInWebStorage(): string {
  return Array.from({ length: localStorage.length }, (_, i) => localStorage.getItem(localStorage.key(i)!)).join('\n');
}

beforeEach(async () => {
  localStorage.clear();
  secrets.store.clear();
  secrets.failing = false;
  loadLibraryRegistry();
  await freshDatabase();
});
afterEach(() => vi.restoreAllMocks());

describe('registry list', () => {
  it('reads every library: key in storage order, skipping empty values', () => {
    localStorage.setItem('library:b', JSON.stringify({ libraryId: 'b', type: 'dlna', enabled: true }));
    localStorage.setItem('other', '{}');
    localStorage.setItem('library:empty', '');
    localStorage.setItem('library:a', JSON.stringify({ libraryId: 'a', type: 'smb', enabled: true }));
    loadLibraryRegistry();
    expect(enabledLibraryIds()).toEqual(['b', 'a']);
  });

  it('orders enabled libraries first, each group by importedAt with unstamped ones last', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    addLibrary({ libraryId: 'E', type: 'filesystem', enabled: false });
    addLibrary({ libraryId: 'C', type: 'dlna', enabled: true });
    addLibrary({ libraryId: 'A', type: 'dlna', enabled: true, importedAt: '2024-02-01 10:00' });
    addLibrary({ libraryId: 'D', type: 'dlna', importedAt: '2023-12-01 08:00' });
    addLibrary({ libraryId: 'B', type: 'filesystem', enabled: true, importedAt: '2024-01-15 09:30' });
    const ids = (options?: Parameters<typeof listLibraries>[0]) => listLibraries(options).map((l) => l.libraryId);
    expect(ids()).toEqual(['B', 'A', 'C', 'D', 'E']);
    expect(ids({ disabled: false })).toEqual(['B', 'A', 'C']);
    expect(ids({ type: 'dlna' })).toEqual(['A', 'C', 'D']);
    expect(enabledLibraryIds()).toEqual(['C', 'A', 'B']);
  });
});

describe('registry records', () => {
  it('adds a record once, stores it, and answers the stored one for a known identifier', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const first = addLibrary({ libraryId: 'L', type: 'filesystem', rootPath: '/music' });
    expect(first.added).toBe(true);
    expect(log).toHaveBeenCalledWith('ADD LIBRARY |', 'filesystem', 'L');
    expect(stored('L')).toEqual({ libraryId: 'L', type: 'filesystem', rootPath: '/music', enabled: false });
    const again = addLibrary({ libraryId: 'L', type: 'smb', rootPath: '/other' });
    expect(again).toEqual({ library: first.library, added: false });
    expect(addLibrary({ libraryId: 'L' }).added).toBe(false);
    expect(getLibrary('L').rootPath).toBe('/music');
    expect(() => addLibrary({ type: 'smb' })).toThrow('CRITICAL | addLibrary requires a libraryId');
    expect(() => addLibrary({ libraryId: 'N' })).toThrow('CRITICAL | addLibrary requires a type');
    expect(hasLibrary('N')).toBe(false);
  });

  it('names the page being shown when a library is not found', () => {
    (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(
      'http://localhost/app/library/x'
    );
    expect(() => getLibrary('x')).toThrow('CRITICAL | Library not found | id: x url: http://localhost/app/library/x');
    expect(() => updateLibrary('x', {})).toThrow('CRITICAL | Library not found | id: x');
  });

  it('merges changes into the same record, removing fields set to nothing', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const { library } = addLibrary({ libraryId: 'L', type: 'dlna', ip: '10.0.0.2', friendlyName: 'Box' });
    expect(updateLibrary('L', { ip: undefined, lanAvailable: true })).toEqual({
      id: 'L',
      partial: { ip: undefined, lanAvailable: true }
    });
    expect(getLibrary('L')).toBe(library);
    expect(stored('L')).toEqual({
      libraryId: 'L',
      type: 'dlna',
      enabled: false,
      friendlyName: 'Box',
      lanAvailable: true
    });
  });

  it('stamps scans and imports as local yyyy-MM-dd HH:mm, and enables on import', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    addLibrary({ libraryId: 'L', type: 'dlna' });
    vi.useFakeTimers({ toFake: ['Date'], now: new Date(2024, 0, 15, 9, 30, 59) });
    markLibraryScanned('L');
    vi.setSystemTime(new Date(2024, 10, 2, 17, 5));
    markLibraryImported('L');
    vi.useRealTimers();
    expect(stored('L')).toMatchObject({
      enabled: true,
      lastScannedAt: '2024-01-15 09:30',
      importedAt: '2024-11-02 17:05'
    });
  });

  it('merges imported libraries: known ones take the ip only, new ones arrive enabled', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    addLibrary({ libraryId: 'uuid:1', type: 'dlna', ip: '10.0.0.1', friendlyName: 'Mine' });
    expect(() =>
      mergeImportedLibraries([
        { libraryId: 'uuid:1', type: 'dlna', ip: '10.0.0.9', friendlyName: 'Theirs' },
        { libraryId: 'uuid:2', type: 'dlna', friendlyName: 'New', ip: '10.0.0.3' },
        { type: 'dlna' },
        { libraryId: 'uuid:3', type: 'dlna' }
      ])
    ).toThrow('CRITICAL | addLibrary requires a libraryId');
    expect(getLibrary('uuid:1')).toMatchObject({ ip: '10.0.0.9', friendlyName: 'Mine' });
    expect(stored('uuid:2')).toEqual({
      libraryId: 'uuid:2',
      type: 'dlna',
      friendlyName: 'New',
      ip: '10.0.0.3',
      enabled: true
    });
    expect(hasLibrary('uuid:3')).toBe(false);
  });
});

describe('SMB passwords', () => {
  const smb = {
    libraryId: 'smb-1',
    type: 'smb' as const,
    host: 'nas',
    share: 'music',
    username: 'me',
    password: 's3cret'
  };

  it('keeps the password out of web storage and in protected storage', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const { library } = addLibrary(smb);
    await settleLibrarySecrets();
    expect(library.password).toBe('s3cret');
    expect(stored('smb-1')).not.toHaveProperty('password');
    expect(everythingInWebStorage()).not.toContain('s3cret');
    expect(secrets.store.get('korvel/library-password:smb-1')).toBe('s3cret');

    loadLibraryRegistry();
    expect(getLibrary('smb-1').password).toBeUndefined();
    await loadLibrarySecrets();
    expect(getLibrary('smb-1').password).toBe('s3cret');
    const { invoke } = await import('$shell/native');
    vi.mocked(invoke).mockClear();
    await loadLibrarySecrets();
    expect(invoke).not.toHaveBeenCalled();

    updateLibrary('smb-1', { password: '' });
    await settleLibrarySecrets();
    expect(secrets.store.size).toBe(0);
  });

  it('moves a password stored in the clear, and keeps the clear copy while protected storage fails', async () => {
    localStorage.setItem('library:smb-1', JSON.stringify({ ...smb, enabled: true }));
    loadLibraryRegistry();
    secrets.failing = true;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await loadLibrarySecrets();
    expect(stored('smb-1').password).toBe('s3cret');
    expect(getLibrary('smb-1').password).toBe('s3cret');

    secrets.failing = false;
    await loadLibrarySecrets();
    expect(stored('smb-1')).toEqual({ ...smb, enabled: true, password: undefined });
    expect(everythingInWebStorage()).not.toContain('s3cret');
    expect(secrets.store.get('korvel/library-password:smb-1')).toBe('s3cret');
    expect(getLibrary('smb-1').password).toBe('s3cret');
  });

  it('reports a password that protected storage refused', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    secrets.failing = true;
    addLibrary(smb);
    await expect(settleLibrarySecrets()).rejects.toThrow(
      'LIBRARY SECRETS | Store failed | smb-1: No Secret Service answered'
    );
    expect(everythingInWebStorage()).not.toContain('s3cret');
    await expect(settleLibrarySecrets()).resolves.toBeUndefined();
    secrets.failing = false;
    updateLibrary('smb-1', { lanAvailable: true });
    await settleLibrarySecrets();
    expect(secrets.store.get('korvel/library-password:smb-1')).toBe('s3cret');
  });

  it("tells a caller only of its own libraries' failures", async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    addLibrary(smb);
    await settleLibrarySecrets();
    // a deletion that protected storage refused, then another library's password stored
    secrets.failing = true;
    await deleteLibrary('smb-1');
    secrets.failing = false;
    addLibrary({ ...smb, libraryId: 'smb-2', password: 'other' });
    await expect(settleLibrarySecrets(['smb-2'])).resolves.toBeUndefined();
    expect(secrets.store.get('korvel/library-password:smb-2')).toBe('other');
    // its own failure still reaches it
    secrets.failing = true;
    addLibrary({ ...smb, libraryId: 'smb-3', password: 'third' });
    await expect(settleLibrarySecrets(['smb-3'])).rejects.toThrow('LIBRARY SECRETS | Store failed | smb-3');
  });

  it('deletes the secrets with their libraries', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    addLibrary(smb);
    addLibrary({ ...smb, libraryId: 'smb-2', password: 'other' });
    await deleteLibrary('smb-1');
    await settleLibrarySecrets();
    expect([...secrets.store.keys()]).toEqual(['korvel/library-password:smb-2']);
    clearLibraries();
    await settleLibrarySecrets();
    expect(secrets.store.size).toBe(0);
    expect(localStorage.length).toBe(0);
    expect(listLibraries()).toEqual([]);
  });
});

describe('deleting a library', () => {
  it('removes what it holds alone and keeps shared albums with the other library', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    addLibrary({ libraryId: 'L', type: 'filesystem' });
    addLibrary({ libraryId: 'M', type: 'filesystem' });
    await db.albums.bulkAdd([
      { albumId: 'X', libraryId: 'L', libraryIds: ['L'], artistId: 'rx', sourceIds: ['filesystem::L::x'] },
      {
        albumId: 'Y',
        libraryId: 'L',
        libraryIds: ['L', 'M'],
        artistId: 'ry',
        sourceId: 'filesystem::L::y',
        sourceIds: ['filesystem::L::y', 'filesystem::M::y']
      },
      {
        albumId: 'Z',
        libraryId: 'M',
        libraryIds: ['M', 'L'],
        artistId: 'ry',
        sourceId: 'filesystem::M::z',
        sourceIds: ['filesystem::M::z']
      }
    ]);
    await db.tracks.bulkAdd([
      { trackId: 'x1', albumId: 'X' },
      { trackId: 'y1', albumId: 'Y' },
      { trackId: 'orphan', albumId: 'gone' }
    ]);
    await db.artists.bulkAdd([{ artistId: 'rx' }, { artistId: 'ry' }, { artistId: 'track-only' }]);
    await db.folders.bulkAdd([
      { sourceId: 'filesystem::L::x', libraryId: 'L' },
      { sourceId: 'filesystem::L::y', libraryId: 'L' },
      { sourceId: 'filesystem::M::y', libraryId: 'M' }
    ]);

    await deleteLibrary('L');

    expect(await db.albums.get('X')).toBeUndefined();
    expect(await db.albums.get('Y')).toMatchObject({
      libraryId: 'M',
      libraryIds: ['M'],
      sourceId: 'filesystem::M::y',
      sourceIds: ['filesystem::M::y']
    });
    expect(await db.albums.get('Z')).toMatchObject({ libraryId: 'M', libraryIds: ['M'] });
    expect(await db.tracks.toCollection().primaryKeys()).toEqual(['y1']);
    expect(await db.artists.toCollection().primaryKeys()).toEqual(['ry']);
    expect(await db.folders.toCollection().primaryKeys()).toEqual(['filesystem::M::y']);
    expect(hasLibrary('L')).toBe(false);
    expect(stored('L')).toBeNull();
    expect(hasLibrary('M')).toBe(true);
  });

  it('refuses a missing identifier and keeps the record when the database part fails', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    await expect(deleteLibrary('')).rejects.toThrow('CRITICAL | deleteLibrary requires a valid libraryId, got: ');
    addLibrary({ libraryId: 'L', type: 'filesystem' });
    await db.albums.add({ albumId: 'X', libraryIds: ['L'] });
    vi.spyOn(db.folders, 'where').mockImplementation(() => {
      throw new Error('disk full');
    });
    await expect(deleteLibrary('L')).rejects.toThrow('disk full');
    expect(hasLibrary('L')).toBe(true);
    expect(await db.albums.count()).toBe(1);
  });
});
