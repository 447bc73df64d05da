// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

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

import { db, type KorvelDatabase } from '$library/database';
import { storedLibraryRevision, takeSearchableChanges } from '$library/search/searchLibraryChanges';
import { readChangedTracks, writtenChanges } from '$library/search/searchIndexHolder';
import {
  clearLibraries,
  getLibrary,
  listLibraries,
  loadLibraryRegistry,
  removeLibraryData,
  updateLibrary
} from '$library/registry.svelte';
import { freshDatabase } from '$testing/testDatabase';
import { buildImportLink, checkImportAddress, parseImportLink } from './importLink';
import { HttpError } from '$shell/http';
import { downloadFailure, importPeerBytes, importPeerDocument, setImportedLibraryPassword } from './peerImport';
import { usePeerDocumentWorker, type DocumentWorker } from './peerDocumentWriter';
import { planPeerImport, writePeerTables } from './peerDocument';

// The import's document worker on this thread, as its own thread has it: its own copies of the
// modules (no state shared with the page's) over the same stored database; requests and answers
// cross as between threads (copied, the bytes handed over).
type WorkerSide = typeof import('./peerDocumentMessages');
let workerSide: WorkerSide;
let otherDatabase: typeof KorvelDatabase;
beforeAll(async () => {
  vi.resetModules();
  workerSide = await import('./peerDocumentMessages');
  vi.resetModules();
  // another page's copy of the database, for a write this page knows nothing of
  otherDatabase = (await import('$library/database')).KorvelDatabase;
});

function sameThreadWorker(): DocumentWorker {
  const worker: DocumentWorker = {
    onmessage: null,
    onerror: null,
    postMessage(request, transfer) {
      const handed = structuredClone(request, { transfer });
      void workerSide
        .answerPeerDocument(handed)
        .then((answer) => worker.onmessage?.({ data: structuredClone(answer) } as MessageEvent));
    },
    terminate() {}
  };
  return worker;
}

const bytesOf = (document: unknown) => new TextEncoder().encode(JSON.stringify(document));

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

  const peerDocument = (): Record<string, unknown> => ({
    version: 9,
    total_albums: 1,
    albums: [{ albumId: 'peer-album', title: 'From the peer' }],
    tracks: [
      { trackId: 'p1', albumId: 'peer-album', title: 'One' },
      { trackId: 'p2', albumId: 'peer-album', title: 'Two' }
    ],
    playlists: [{ id: 'peer-list', name: 'Peer list' }],
    playlistTracks: [
      // the same numbers the local entries have
      { id: 1, playlistId: 'peer-list', trackId: 'p1', position: 0, addedAt: 'x' },
      { id: 2, playlistId: 'peer-list', trackId: 'p2', position: 1, addedAt: 'x' },
      // the same entry twice in one document comes in once
      { id: 3, playlistId: 'peer-list', trackId: 'p1', position: 2, addedAt: 'x' },
      // a track of a folder album, which stays on the peer
      { id: 4, playlistId: 'peer-list', trackId: 'folder-track', position: 3, addedAt: 'x' }
    ],
    likes: [{ itemId: 'peer-album', type: 'album' }],
    stayed_behind: { folderAlbums: 3, likes: 7 }
  });

  it('keeps local playlist entries that share a number, and a second import adds nothing', async () => {
    await db.playlists.put({ id: 'mine', name: 'Mine' } as never);
    await db.playlistTracks.bulkAdd([
      { playlistId: 'mine', trackId: 'm1', position: 0, addedAt: 'y' },
      { playlistId: 'mine', trackId: 'm2', position: 1, addedAt: 'y' }
    ] as never);
    const first = await importPeerDocument(peerDocument());
    const once = await db.playlistTracks.toArray();
    const again = await importPeerDocument(peerDocument());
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
    expect(first).toMatchObject({
      added: { albums: 1, tracks: 2, playlists: 1, playlistTracks: 2 },
      entriesLeftBehind: 1,
      folderAlbumsLeftBehind: 3,
      likesLeftBehind: 7
    });
    expect(again).toMatchObject({
      added: { albums: 0, tracks: 0, playlists: 0, playlistTracks: 0 },
      skipped: { albums: 1, tracks: 2, playlists: 1 }
    });
  });

  it('never writes over a record this computer made, nor adds tracks to a local album', async () => {
    await db.albums.put({ albumId: 'peer-album', title: 'Mine' } as never);
    await db.tracks.put({ trackId: 'p1', albumId: 'peer-album', title: 'My one' } as never);
    await db.playlists.put({ id: 'peer-list', name: 'My list' } as never);
    const summary = await importPeerDocument(peerDocument());
    expect((await db.albums.get('peer-album'))?.title).toBe('Mine');
    expect((await db.tracks.toArray()).map((t) => [t.trackId, t.title])).toEqual([['p1', 'My one']]);
    expect((await db.playlists.get('peer-list'))?.name).toBe('My list');
    expect(await db.playlistTracks.count()).toBe(0);
    expect(summary.skipped).toMatchObject({ albums: 1, tracks: 2, playlists: 1 });
  });

  const smb = { libraryId: 'smb-1', type: 'smb', host: 'nas', share: 'music', username: 'u' };
  it.each<[string, Record<string, unknown>, RegExp]>([
    ['a media server address with a port and a path', { libraryId: 'd', type: 'dlna', ip: 'host:80/x#' }, /"ip"/],
    ['a library named like the prototype', { ...smb, libraryId: '__proto__' }, /libraryId/],
    [
      'a field named like the prototype',
      JSON.parse('{"libraryId":"d","type":"dlna","__proto__":{"x":1}}'),
      /__proto__/
    ],
    ['a share holding a path', { ...smb, share: '../etc' }, /"share"/],
    ['a port out of range', { ...smb, port: 70000 }, /"port"/],
    ['an SMB library without a server', { ...smb, host: 'a b' }, /server/],
    ['a description address that is no web address', { libraryId: 'd', type: 'dlna', href: 'file:///x' }, /"href"/]
  ])('refuses %s and writes nothing at all', async (_, library, reason) => {
    const document = {
      ...peerDocument(),
      libraries: [{ libraryId: 'dlna-ok', type: 'dlna', ip: '10.0.0.9' }, library]
    };
    await expect(importPeerDocument(document)).rejects.toMatchObject({
      kind: 'refused',
      reason: expect.stringMatching(reason)
    });
    expect(await db.albums.count()).toBe(0);
    expect(await db.playlistTracks.count()).toBe(0);
    expect(listLibraries()).toEqual([]);
  });

  it.each<[string, unknown]>([
    ['no object', [1, 2]],
    ['a table that is no list', { albums: {} }],
    ['a record without its key', { tracks: [{ title: 'x' }] }],
    ['a record keyed like the prototype', { albums: [{ albumId: '__proto__' }] }]
  ])('refuses a document with %s, on the page and through the worker', async (_, document) => {
    await expect(importPeerDocument(document)).rejects.toMatchObject({ kind: 'refused' });
    usePeerDocumentWorker(sameThreadWorker);
    try {
      await expect(importPeerBytes(bytesOf(document))).rejects.toMatchObject({ kind: 'refused' });
    } finally {
      usePeerDocumentWorker(undefined);
    }
    expect(await db.albums.count()).toBe(0);
  });

  it.each<[string, (() => DocumentWorker) | undefined]>([
    ['the worker', sameThreadWorker],
    ['the page', undefined]
  ])('takes a document from the bytes of the answer in %s as from the document itself', async (_, worker) => {
    usePeerDocumentWorker(worker);
    try {
      const bytes = bytesOf({ ...peerDocument(), libraries: [{ libraryId: 'dlna-1', type: 'dlna', ip: '10.0.0.9' }] });
      const { summary, count } = await importPeerBytes(bytes);
      expect(count).toBe(1);
      expect(summary).toMatchObject({
        added: { albums: 1, tracks: 2, playlists: 1, playlistTracks: 2 },
        librariesAdded: 1,
        entriesLeftBehind: 1,
        folderAlbumsLeftBehind: 3
      });
      expect((await db.tracks.toArray()).map((t) => t.trackId).sort()).toEqual(['p1', 'p2']);
      expect(listLibraries().map((l) => l.libraryId)).toEqual(['dlna-1']);
      // handed to the worker, the page keeps nothing of them
      if (worker) expect(bytes.byteLength).toBe(0);
      // an answer that is not even JSON text is refused where it is read, and writes nothing
      await expect(importPeerBytes(new TextEncoder().encode('<html>busy</html>'))).rejects.toMatchObject({
        kind: 'refused',
        reason: 'its answer is not a library document'
      });
      expect(await db.tracks.count()).toBe(2);
    } finally {
      usePeerDocumentWorker(undefined);
    }
  });

  it('tells the search index the keys the worker wrote, unless another wrote before it', async () => {
    usePeerDocumentWorker(sameThreadWorker);
    try {
      // the page's own write: the library carries a mark this page made
      await db.albums.put({ albumId: 'mine', title: 'Mine' } as never);
      takeSearchableChanges(db.name);
      await importPeerBytes(bytesOf(peerDocument()));
      const taken = takeSearchableChanges(db.name);
      const { written, ...keys } = taken.changes;
      expect(keys).toEqual({ trackIds: ['p1', 'p2'], albumIds: ['peer-album'], everything: false });
      // with the records written, so the index need not read them back
      expect(written?.tracks.map((track) => track.trackId)).toEqual(['p1', 'p2']);
      // the index made from them is current under the mark the worker left
      expect(taken.revision).toBe((await storedLibraryRevision(db))?.revision);

      // written through another database object first: what it wrote is not known here, so the
      // page keeps a mark that is no longer the stored one, and the index reads every track
      const other = new otherDatabase(db.name);
      await other.tracks.put({ trackId: 'x1', albumId: 'mine', title: 'Elsewhere' } as never);
      other.close();
      await importPeerBytes(
        bytesOf({ albums: [{ albumId: 'b', title: 'B' }], tracks: [{ trackId: 'b1', albumId: 'b' }] })
      );
      const after = takeSearchableChanges(db.name);
      expect(after.changes.trackIds).toEqual([]);
      expect(after.revision).not.toBe((await storedLibraryRevision(db))?.revision);
    } finally {
      usePeerDocumentWorker(undefined);
    }
  });

  // Importing a library again after emptying B: the index takes the records the import wrote only
  // when the page knows every write since its last build, as it does when the user deleted the
  // library on its page; not after tables cleared through a database object of another's.
  it.each<[string, () => Promise<unknown>, boolean]>([
    ['the library deleted on its page', () => removeLibraryData('peer-lib'), true],
    [
      'the tables cleared through another database object',
      async () => {
        const other = new otherDatabase(db.name);
        await other.transaction('rw', other.albums, other.tracks, async () => {
          await other.albums.clear();
          await other.tracks.clear();
        });
        other.close();
      },
      false
    ]
  ])('hands the index the written records on a second import after %s', async (_, emptyB, handed) => {
    usePeerDocumentWorker(sameThreadWorker);
    try {
      const document = {
        albums: [{ albumId: 'peer-album', libraryIds: ['peer-lib'], title: 'From the peer' }],
        tracks: [{ trackId: 'p1', albumId: 'peer-album', title: 'One' }]
      };
      // the page's own write, then its index took it: the page knows the stored library
      await db.albums.put({ albumId: 'mine', libraryIds: ['mine'], title: 'Mine' } as never);
      takeSearchableChanges(db.name);
      for (const round of [1, 2]) {
        await importPeerBytes(bytesOf(document));
        const { revision, changes } = takeSearchableChanges(db.name);
        expect(changes.trackIds).toEqual(round === 1 || handed ? ['p1'] : []);
        expect(changes.written?.tracks.map((track) => track.trackId)).toEqual(
          round === 1 || handed ? ['p1'] : undefined
        );
        // where taken, the index is kept under the mark the import left
        expect(revision === (await storedLibraryRevision(db))?.revision).toBe(round === 1 || handed);
        if (round === 1) {
          await emptyB();
          // the index's update after the deletion takes what the page noted of it
          takeSearchableChanges(db.name);
          expect(await db.tracks.count()).toBe(0);
        }
      }
    } finally {
      usePeerDocumentWorker(undefined);
    }
  });

  // What the page held before the import, and what the peer hands over.
  const local = {
    albums: [
      { albumId: 'local-main', libraryIds: ['main'] },
      { albumId: 'local-other', libraryIds: ['other'] }
    ],
    tracks: [{ trackId: 'held', albumId: 'local-main', title: 'Held' }]
  };
  it.each<[string, Record<string, unknown>, boolean]>([
    [
      'new albums of enabled, other and no libraries, with their tracks',
      {
        albums: [
          { albumId: 'n1', libraryIds: ['main', 'x'] },
          { albumId: 'n2', libraryIds: ['other'] },
          { albumId: 'n3' }
        ],
        tracks: [
          { trackId: 't1', albumId: 'n1', title: 'Harbor', artist: 'A', href: 'smb://h/1', offline: true, extra: 1 },
          { trackId: 't2', albumId: 'n2', title: 'Glass' },
          { trackId: 't3', albumId: 'n3', title: 'Stone' },
          { trackId: 't4', title: 'No album' }
        ]
      },
      true
    ],
    [
      'new tracks of albums held here, of an album held elsewhere, and of none',
      {
        tracks: [
          { trackId: 'u1', albumId: 'local-main', title: 'Added here' },
          { trackId: 'u2', albumId: 'local-other', title: 'Added there' },
          { trackId: 'u3', albumId: 'nowhere', title: 'Lost' },
          { trackId: 'held', albumId: 'n1', title: 'Not written over' }
        ]
      },
      true
    ],
    [
      'a new album that a track held here already belongs to',
      { albums: [{ albumId: 'claimed', libraryIds: ['main'] }], tracks: [{ trackId: 'c1', albumId: 'claimed' }] },
      false
    ],
    ['an album whose libraries are no list', { albums: [{ albumId: 'odd', libraryIds: 'main' }] }, false]
  ])('hands the index what a read of the written keys would find: %s', async (_, document, handed) => {
    await db.albums.bulkPut(local.albums as never);
    await db.tracks.bulkPut([...local.tracks, { trackId: 'claimer', albumId: 'claimed' }] as never);
    const { searchable } = await writePeerTables(planPeerImport(document));
    expect(searchable.written !== undefined).toBe(handed);
    if (!searchable.written) return;
    for (const libraryIds of [['main'], ['main', 'other'], []]) {
      const read = await readChangedTracks(db, libraryIds, searchable.trackIds, searchable.albumIds);
      const taken = writtenChanges(searchable.written, libraryIds, searchable.trackIds, searchable.albumIds);
      expect(taken).toEqual({ documents: read.documents, gone: read.gone });
    }
    // keys the write did not tell of are read, not guessed
    expect(writtenChanges(searchable.written, ['main'], [...searchable.trackIds, 'held'], [])).toBeUndefined();
  });

  it('takes new media-server and SMB libraries, leaves known ones as they are, and asks for SMB passwords', async () => {
    await importPeerDocument({
      libraries: [{ libraryId: 'dlna-1', type: 'dlna', ip: '10.0.0.9', tailscaleIp: null, href: '' }]
    });
    updateLibrary('dlna-1', { friendlyName: 'Mine' });
    const libraries = [
      { ...smb, passwordRequired: true },
      { libraryId: 'guest', type: 'smb', host: '10.0.0.3', share: 'open' },
      { libraryId: 'dlna-1', type: 'dlna', ip: '10.9.9.9' },
      { libraryId: 'fs-1', type: 'filesystem', rootPath: '/' }
    ];
    const summary = await importPeerDocument({ libraries });
    expect(listLibraries().map((l) => [l.libraryId, l.enabled, l.ip])).toEqual([
      ['dlna-1', true, '10.0.0.9'],
      ['smb-1', true, undefined],
      ['guest', true, undefined]
    ]);
    expect(getLibrary('dlna-1').friendlyName).toBe('Mine');
    expect(summary).toMatchObject({
      librariesAdded: 2,
      librariesKept: 1,
      passwordNeeded: [{ libraryId: 'smb-1', name: 'nas/music' }]
    });
    // the share without a password plays at once; the other once its password is typed
    expect(registered.map((r) => r.libraryId)).toEqual(['guest']);
    await setImportedLibraryPassword('smb-1', 'pw-1');
    expect([...secrets.values()]).toEqual(['pw-1']);
    expect(JSON.stringify({ ...localStorage })).not.toContain('pw-1');
    expect(registered.map((r) => r.libraryId)).toEqual(['guest', 'smb-1']);
    expect(getLibrary('smb-1')).toMatchObject({ proxyAvailable: true });
    expect(getLibrary('smb-1').passwordRequired).toBeUndefined();
  });
});

describe('a failed download, worded for the user', () => {
  const answer = (status: number, headers: Record<string, string> = {}) =>
    new HttpError({ status, headers, data: null });
  const network = (code: string) => Object.assign(new Error('request failed: http://x/?code=1234'), { code });
  it.each<[string, unknown, string, number | undefined]>([
    ['a refused code', answer(403), 'wrong_code', undefined],
    ['a pause of pairing', answer(429, { 'retry-after': '30' }), 'paused', 30],
    ['a peer still building', answer(503, { 'retry-after': '60' }), 'busy', 60],
    ['a peer that gave up', answer(503), 'stopped', undefined],
    ['a refused connection', network('ECONNREFUSED'), 'unreachable', undefined],
    ['no route', network('ENETUNREACH'), 'unreachable', undefined],
    ['a broken answer', network('GENERIC_NETWORK_ERROR'), 'stopped', undefined]
  ])('%s', (_, failure, kind, seconds) => {
    expect(downloadFailure(failure)).toMatchObject({ kind, seconds });
  });
});
