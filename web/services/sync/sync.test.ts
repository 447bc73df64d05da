// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// The native side: protected storage in a map, and the SMB proxy's registrations recorded.
const secrets = new Map<string, string>();
const registered: Record<string, unknown>[] = [];
vi.mock('$shell/native', () => ({
  invoke: vi.fn(async (cmd: string, a: Record<string, unknown>) => {
    if (cmd === 'plugin:secret|store') secrets.set(String(a.key), String(a.value));
    else if (cmd === 'register_smb_credentials') registered.push(a);
    else if (cmd !== 'plugin:log|log') throw `unexpected ${cmd}`;
    return null;
  })
}));

import { db } from '$library/database';
import { clearLibraries, getLibrary, listLibraries, loadLibraryRegistry } from '$library/registry.svelte';
import { freshDatabase } from '$testing/testDatabase';
import { buildImportLink, checkImportAddress, parseImportLink } from './importLink';
import { importPeerLibraries, importPeerTables } from './peerImport';

describe('import links', () => {
  it.each([
    'http://192.168.1.20:41235/download/db?code=0042',
    'http://host/a b+c&d#e?f',
    'https://hôte.example/Ünïcode?code=1234'
  ])('%s comes back unchanged through a built link', (address) => {
    const link = buildImportLink(address);
    expect(link.startsWith('korvel://import?src=')).toBe(true);
    expect(link.slice('korvel://import?src='.length)).not.toMatch(/[:/?#&+ ]/);
    expect(parseImportLink(link)).toBe(address);
  });

  it.each<[string, unknown, string | null | undefined]>([
    ['the first import link of a list', ['https://other', 42, 'korvel://import?src=a', 'korvel://import?src=b'], 'a'],
    ['no text at all', [1, null, {}], undefined],
    ['a link in capitals', 'KORVEL://import?src=a', undefined],
    ['a link without src, though a later one has it', ['korvel://import', 'korvel://import?src=b'], null],
    ['a hand-written literal +', 'korvel://import?src=a+b', 'a b'],
    ['an empty src', 'korvel://import?src=', '']
  ])('parses %s', (_, value, address) => {
    expect(parseImportLink(value)).toBe(address);
  });

  it('fails on a text that starts like a link but is no URL', () => {
    expect(() => parseImportLink('korvel://import:bad:port')).toThrow();
  });

  it.each([
    ['a missing code', 'http://192.168.1.20:41235/download/db', /no pairing code/],
    ['an empty code', 'http://192.168.1.20:41235/download/db?code=', /no pairing code/],
    ['a file: address', 'file:///home/user/.config/korvel?code=1234', /Only http and https/],
    ['an address without a host', 'http://?code=1234', /not a web address/],
    ['no address', 'download/db?code=1234', /not a web address/]
  ])('refuses to import from %s', (_, address, message) => {
    expect(() => checkImportAddress(address)).toThrow(message);
  });

  it('accepts an http address with a host and a code', () => {
    expect(checkImportAddress('http://192.168.1.20:41235/download/db?code=0042').hostname).toBe('192.168.1.20');
  });
});

describe('the merge of a peer document', () => {
  beforeEach(async () => {
    await freshDatabase();
    clearLibraries();
    localStorage.clear();
    loadLibraryRegistry();
    secrets.clear();
    registered.length = 0;
  });

  const peerDocument = () => ({
    version: 9,
    total_albums: 1,
    albums: [{ albumId: 'peer-album', title: 'From the peer' }],
    playlists: [{ id: 'peer-list', name: 'Peer list' }],
    playlistTracks: [
      // the same numbers the local entries have
      { id: 1, playlistId: 'peer-list', trackId: 'p1', position: 0, addedAt: 'x' },
      { id: 2, playlistId: 'peer-list', trackId: 'p2', position: 1, addedAt: 'x' },
      // the same entry twice in one document comes in once
      { id: 3, playlistId: 'peer-list', trackId: 'p1', position: 2, addedAt: 'x' }
    ],
    likes: [{ itemId: 'peer-album', type: 'album' }]
  });

  it('keeps local playlist entries that share a number, and a second import adds nothing', async () => {
    await db.playlists.put({ id: 'mine', name: 'Mine' } as never);
    await db.playlistTracks.bulkAdd([
      { playlistId: 'mine', trackId: 'm1', position: 0, addedAt: 'y' },
      { playlistId: 'mine', trackId: 'm2', position: 1, addedAt: 'y' }
    ] as never);

    await importPeerTables(peerDocument());
    const once = await db.playlistTracks.toArray();
    await importPeerTables(peerDocument());

    expect(await db.playlistTracks.toArray()).toEqual(once);
    const entries = once.map(({ playlistId, trackId, position }) => [playlistId, trackId, position]);
    expect(entries).toEqual([
      ['mine', 'm1', 0],
      ['mine', 'm2', 1],
      ['peer-list', 'p1', 0],
      ['peer-list', 'p2', 1]
    ]);
    expect(await db.playlists.count()).toBe(2);
    expect(await db.albums.get('peer-album')).toBeDefined();
    // a sync document writes only the sync tables
    expect(await db.likes.count()).toBe(0);
  });

  it('takes only media-server and SMB libraries, the password into protected storage', async () => {
    const records = [
      { libraryId: 'smb-1', type: 'smb', host: 'nas', share: 'music', username: 'u', password: 'pw-1' },
      { libraryId: 'dlna-1', type: 'dlna', ip: '192.168.1.9' },
      { libraryId: 'fs-1', type: 'filesystem', rootPath: '/' },
      { libraryId: 'odd-1', type: 'script' }
    ];
    await importPeerLibraries(records);
    await importPeerLibraries(records);

    expect(listLibraries().map((l) => [l.libraryId, l.enabled])).toEqual([
      ['smb-1', true],
      ['dlna-1', true]
    ]);
    expect([...secrets.values()]).toEqual(['pw-1']);
    expect(JSON.stringify({ ...localStorage })).not.toContain('pw-1');
    expect(registered).toEqual([
      { libraryId: 'smb-1', host: 'nas', share: 'music', username: 'u', password: 'pw-1', port: null }
    ]);
    expect(getLibrary('smb-1').proxyAvailable).toBe(true);
  });
});
