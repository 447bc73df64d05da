import 'fake-indexeddb/auto';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { KorvelDatabase, SCHEMA_VERSION } from '../database';
import type { AlbumRecord, TrackRecord } from '../records';
import { SearchIndexHolder, type SearchIndexAnswer, type SearchIndexRequest } from './searchIndexHolder';
import {
  knowLibraryRevision,
  SEARCH_REVISION_WRITER,
  storedLibraryRevision,
  takeSearchableChanges
} from './searchLibraryChanges';
import { COLUMN_PIECE, dropKeptIndex } from './searchKeptIndex';
import { STORED_FIELDS } from './searchStoredFields';
import { searchDocument } from './searchDocuments';
import Dexie from 'dexie';

const WORDS = (
  'amber river night falling glass harbor harbour silver morning echo velvet winter garden paper stone ' +
  'crimson shadow lantern ocean summer hollow thunder meadow mirror copper violet desert island golden'
).split(' ');

let seed = 17;
const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
const phrase = (words: number) => Array.from({ length: words }, () => pick(WORDS)).join(' ');

function albumsAndTracks(albums: number, perAlbum: number): { albums: AlbumRecord[]; tracks: TrackRecord[] } {
  const albumRecords: AlbumRecord[] = Array.from({ length: albums }, (_, a) => ({
    albumId: `album-${a}`,
    libraryIds: a % 9 === 0 ? ['other'] : a % 5 === 0 ? ['other', 'main'] : ['main']
  }));
  const tracks: TrackRecord[] = [];
  for (let a = 0; a < albums; a++)
    for (let t = 0; t < perAlbum; t++) {
      const n = a * perAlbum + t;
      tracks.push({
        trackId: `t-${n.toString(36).padStart(5, '0')}`,
        albumId: `album-${a}`,
        title: phrase(1 + (n % 4)),
        album: `${phrase(2)} ${a}`,
        artist: `${phrase(1)} ${a % 50}`,
        href: `file:///music/${n}.flac`,
        track: { no: t + 1, of: perAlbum },
        ...(n % 7 === 0 ? { offline: true } : {}),
        ...(n % 11 === 0 ? { artist: undefined } : {}),
        sourceRef: 'not indexed'
      });
    }
  return { albums: albumRecords, tracks };
}

/** How many pieces the kept index of a database is stored in. */
async function keptPieces(databaseName: string): Promise<number> {
  const kept = new Dexie('korvel-search-index');
  await kept.open();
  try {
    return await kept
      .table('pieces')
      .where('[databaseName+piece]')
      .between([databaseName, Dexie.minKey], [databaseName, Dexie.maxKey])
      .count();
  } finally {
    kept.close();
  }
}

/** The writes since the last take, with the revision known first as the page knows it. */
async function take(database: KorvelDatabase) {
  await knowLibraryRevision(database);
  return takeSearchableChanges(database.name);
}

const QUERIES = [
  'harbor',
  'harb',
  'harbour',
  'silver night',
  'amber 7',
  'glas',
  'wintr',
  'copper violet desert',
  'x',
  ''
];

function asker(holder: SearchIndexHolder) {
  let id = 0;
  return async (request: Record<string, unknown>) => {
    // when each step of a build ended differs from build to build
    const { steps: _steps, ...answer } = (await holder.answer({ ...request, id: id++ } as SearchIndexRequest)) as {
      steps?: unknown;
    };
    return answer as SearchIndexAnswer;
  };
}

/** Every answer the page can get from an index: whole searches and the lists of the search page. */
async function answersOf(holder: SearchIndexHolder): Promise<unknown[]> {
  const ask = asker(holder);
  const answers: unknown[] = [];
  for (const query of QUERIES) {
    const {
      duration: _searched,
      id: _s,
      ...searched
    } = (await ask({ kind: 'search', query })) as Record<string, unknown>;
    const {
      duration: _listed,
      began: _b,
      id: _l,
      generation: _g,
      ...listed
    } = (await ask({
      kind: 'list',
      query,
      first: 30
    })) as Record<string, unknown>;
    answers.push(searched, listed);
  }
  return answers;
}

describe('the kept index', () => {
  const database = new KorvelDatabase('kept-index-test');
  const libraryIds = ['main'];
  const { albums, tracks } = albumsAndTracks(400, 12);

  beforeAll(async () => {
    await database.open();
    await database.albums.bulkPut(albums);
    await database.tracks.bulkPut(tracks);
  });
  afterAll(async () => {
    database.close();
    await dropKeptIndex(database.name);
  });

  const build = (holder: SearchIndexHolder, kind: 'rebuild' | 'restore', revision: string, ids = libraryIds) =>
    asker(holder)({ kind, databaseName: database.name, libraryIds: ids, revision });

  it('built, updated by the writes since, and taken back at the next start: the same hits, order and scores', async () => {
    await take(database);
    const updated = new SearchIndexHolder();
    expect(await build(updated, 'rebuild', await knowLibraryRevision(database))).toMatchObject({ made: 'built' });

    // writes of every kind a library sees: tracks added, retitled, moved, deleted; a flag only;
    // an album's libraries changed both ways; an album deleted with its tracks left behind
    const added = albumsAndTracks(3, 5).tracks.map((t, i) => ({ ...t, trackId: `u-${i}`, albumId: 'album-1' }));
    await database.tracks.bulkPut(added);
    await database.tracks.update(tracks[2].trackId, { title: 'Harbor Lights Again' });
    await database.tracks.update(tracks[3].trackId, { offline: true });
    await database.tracks.update(tracks[4].trackId, { albumId: 'album-9' });
    await database.tracks.bulkDelete([tracks[5].trackId, tracks[6].trackId]);
    await database.tracks.where('albumId').equals('album-2').modify({ artist: 'Glass Harbor' });
    await database.albums.update('album-3', { libraryIds: ['other'] });
    await database.albums.update('album-18', { libraryIds: ['main'] });
    await database.albums.delete('album-4');
    const { revision, changes } = await take(database);
    expect(changes.everything).toBe(false);
    expect(changes.albumIds.sort()).toEqual(['album-18', 'album-3', 'album-4']);
    expect(changes.trackIds).toContain(tracks[12 * 2].trackId);
    const update = await asker(updated)({
      kind: 'update',
      databaseName: database.name,
      libraryIds,
      revision,
      ...changes
    });
    expect(update).toMatchObject({ made: 'updated' });
    await updated.kept();

    const fresh = new SearchIndexHolder();
    const built = await build(fresh, 'rebuild', revision);
    const restored = new SearchIndexHolder();
    expect(await build(restored, 'restore', revision)).toEqual({ ...built, made: 'kept' });
    expect(built).toMatchObject({ made: 'built', tracks: (update as { tracks: number }).tracks });

    const expected = await answersOf(fresh);
    expect(await answersOf(updated)).toEqual(expected);
    expect(await answersOf(restored)).toEqual(expected);
    // the fixture reaches what it is meant to: many hits, absent fields, flags, an index kept in
    // several pieces of text besides its columns
    expect(JSON.stringify(expected)).toContain('"offline":true');
    expect(await keptPieces(database.name)).toBeGreaterThan(STORED_FIELDS.length + 1);
    expect((expected[0] as { hits: unknown[] }).hits.length).toBeGreaterThan(500);
  });

  it('an update given the records just written answers as the update that reads them back', async () => {
    await take(database);
    const revision = await knowLibraryRevision(database);
    const [reading, handed] = [new SearchIndexHolder(), new SearchIndexHolder()];
    for (const holder of [reading, handed]) await build(holder, 'rebuild', revision);
    const { albums: newAlbums, tracks: newTracks } = albumsAndTracks(30, 4);
    const albums = newAlbums.map((album) => ({ ...album, albumId: `new-${album.albumId}` }));
    const tracks = newTracks.map((track) => ({
      ...track,
      trackId: `new-${track.trackId}`,
      albumId: `new-${track.albumId}`
    }));
    await database.transaction('rw', database.albums, database.tracks, async () => {
      await database.albums.bulkAdd(albums);
      await database.tracks.bulkAdd(tracks);
    });
    const { revision: next, changes } = await take(database);
    const written = {
      tracks: tracks.map(searchDocument),
      albumLibraries: albums.map((album) => [album.albumId, album.libraryIds] as [string, string[]])
    };
    const update = { kind: 'update', databaseName: database.name, libraryIds, revision: next, ...changes };
    const readBack = await asker(reading)(update);
    const { steps, ...taken } = (await handed.answer({ ...update, written, id: 1 } as SearchIndexRequest)) as {
      steps: [string, number][];
    };
    expect(steps.map(([step]) => step)).toContain('written-taken');
    expect({ ...taken, id: 0 }).toEqual({ ...readBack, id: 0 });
    expect(readBack).toMatchObject({ made: 'updated' });
    expect(await answersOf(handed)).toEqual(await answersOf(reading));
  });

  it.each<[string, boolean, string]>([
    ['whose albums are all written: the records handed over are taken', false, 'written-taken'],
    ['that an album held before lists too: every track is read', true, 'tracks-read']
  ])('an update by a write that brings new libraries %s', async (_, heldListsIt, step) => {
    const library = `peer-${step}`;
    // an album held here that only the new library lists: its tracks are searchable only now
    if (heldListsIt) await database.albums.update('album-7', { libraryIds: [library] });
    await take(database);
    const before = new SearchIndexHolder();
    await build(before, 'rebuild', await knowLibraryRevision(database));
    const albums = [0, 1, 2].map((a) => ({ albumId: `${library}-${a}`, libraryIds: [library] }));
    const tracks = albums.flatMap(({ albumId }, a) =>
      [0, 1, 2].map((t) => ({ trackId: `${albumId}-${t}`, albumId, title: `harbor ${a} ${t}`, artist: 'peer' }))
    );
    await database.transaction('rw', database.albums, database.tracks, async () => {
      await database.albums.bulkAdd(albums);
      await database.tracks.bulkAdd(tracks);
    });
    const { revision, changes } = await take(database);
    const written = {
      tracks: tracks.map(searchDocument),
      albumLibraries: albums.map((album) => [album.albumId, album.libraryIds] as [string, string[]])
    };
    const wider = [...libraryIds, library];
    const update = { kind: 'update', databaseName: database.name, libraryIds: wider, revision, ...changes, written };
    const { steps } = (await before.answer({ ...update, id: 1 } as SearchIndexRequest)) as {
      steps: [string, number][];
    };
    expect(steps.map(([name]) => name)).toContain(step);
    const fresh = new SearchIndexHolder();
    await build(fresh, 'rebuild', revision, wider);
    expect(await answersOf(before)).toEqual(await answersOf(fresh));
    if (heldListsIt) await database.albums.update('album-7', { libraryIds: ['main'] });
  });

  it('an update that changes no indexed field keeps the index and its lists, with the new stored fields', async () => {
    await take(database);
    const holder = new SearchIndexHolder();
    const ask = asker(holder);
    await build(holder, 'rebuild', await knowLibraryRevision(database));
    const list = (await ask({ kind: 'list', query: 'harbor', first: 1 })) as Extract<
      SearchIndexAnswer,
      { kind: 'listed' }
    >;
    const [first] = list.first;
    await database.tracks.update(String(first.id), { offline: 'kept here', href: 'file:///elsewhere.flac' });
    const { revision, changes } = await take(database);
    await ask({ kind: 'update', databaseName: database.name, libraryIds, revision, ...changes });
    const again = await ask({
      kind: 'hitsAt',
      list: list.id,
      generation: list.generation,
      query: 'harbor',
      positions: [0]
    });
    expect(again).toMatchObject({
      kind: 'found',
      hits: [{ id: first.id, offline: 'kept here', href: 'file:///elsewhere.flac' }]
    });
  });

  it.each([
    ['another revision', { revision: 'other' }],
    ['other libraries', { libraryIds: ['main', 'other'] }]
  ])('is not taken when made from %s: every track is read', async (_what, differs) => {
    await take(database);
    const revision = await knowLibraryRevision(database);
    const first = new SearchIndexHolder();
    await build(first, 'rebuild', revision);
    await first.kept();
    const wanted = { revision, libraryIds, ...differs };
    const next = new SearchIndexHolder();
    const answer = await build(next, 'restore', wanted.revision, wanted.libraryIds);
    const fresh = await build(new SearchIndexHolder(), 'rebuild', wanted.revision, wanted.libraryIds);
    expect(answer).toEqual({ ...fresh, made: 'built' });
  });

  it.each([
    ['its first list', 0],
    ['a piece of its postings', 4],
    ['its last column', -1],
    ['a slice of a column read value by value', -2]
  ])('missing %s is not taken: every track is read, with the same answers', async (_case, missing) => {
    await take(database);
    const revision = await knowLibraryRevision(database);
    const first = new SearchIndexHolder();
    await build(first, 'rebuild', revision);
    await first.kept();
    const pieces = await keptPieces(database.name);
    const kept = new Dexie('korvel-search-index');
    await kept.open();
    await kept.table('pieces').delete([database.name, missing < 0 ? pieces + missing : missing]);
    kept.close();
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const next = new SearchIndexHolder();
    expect(await build(next, 'restore', revision)).toMatchObject({ made: 'built' });
    expect(warned.mock.calls.flat().join(' ')).toContain('is missing');
    warned.mockRestore();
    expect(await answersOf(next)).toEqual(await answersOf(first));
  });

  it('is kept with each track key once, in pieces of bounded size, read back one piece per request', async () => {
    await take(database);
    const revision = await knowLibraryRevision(database);
    const first = new SearchIndexHolder();
    const built = await build(first, 'rebuild', revision);
    await first.kept();
    const kept = new Dexie('korvel-search-index');
    await kept.open();
    const pieces = (await kept
      .table('pieces')
      .where('[databaseName+piece]')
      .between([database.name, Dexie.minKey], [database.name, Dexie.maxKey])
      .toArray()) as { piece: number; values?: unknown[] }[];
    kept.close();
    const keys = new Map<unknown, number>();
    for (const { values = [] } of pieces)
      for (const value of values) if (typeof value === 'string') keys.set(value, (keys.get(value) ?? 0) + 1);
    const held = await database.tracks.toArray();
    const searchable = held.filter((track) => keys.has(track.trackId));
    expect(searchable.length).toBe((built as { tracks: number }).tracks);
    expect(searchable.filter((track) => keys.get(track.trackId) !== 1)).toEqual([]);
    // the terms are one list; every other piece's values are a slice
    expect(pieces.filter(({ piece, values = [] }) => piece > 0 && values.length > COLUMN_PIECE)).toEqual([]);
    expect(pieces.length).toBeGreaterThan(STORED_FIELDS.length + 6);

    const asked: string[] = [];
    const original = { get: IDBObjectStore.prototype.get, getAll: IDBObjectStore.prototype.getAll };
    IDBObjectStore.prototype.get = function (this: IDBObjectStore, key: IDBValidKey | IDBKeyRange) {
      asked.push(`get ${this.name}`);
      return original.get.call(this, key);
    };
    IDBObjectStore.prototype.getAll = function (this: IDBObjectStore, ...args: Parameters<IDBObjectStore['getAll']>) {
      asked.push(`getAll ${this.name}`);
      return original.getAll.apply(this, args);
    };
    try {
      const restored = new SearchIndexHolder();
      expect(await build(restored, 'restore', revision)).toEqual({ ...built, made: 'kept' });
      expect(await answersOf(restored)).toEqual(await answersOf(first));
    } finally {
      Object.assign(IDBObjectStore.prototype, original);
    }
    expect(asked.filter((ask) => ask.endsWith(' pieces'))).toEqual(pieces.map(() => 'get pieces'));
  });

  it('read ahead before the first build is taken by it, as if read then; one made from another revision is not', async () => {
    await take(database);
    const revision = await knowLibraryRevision(database);
    const first = new SearchIndexHolder();
    const built = await build(first, 'rebuild', revision);
    await first.kept();
    const ahead = new SearchIndexHolder();
    expect(await asker(ahead)({ kind: 'prepare', databaseName: database.name })).toMatchObject({ kept: true });
    // gone from the kept database after it was read ahead: the restore reads nothing of its own
    await dropKeptIndex(database.name);
    expect(await build(ahead, 'restore', revision)).toEqual({ ...built, made: 'kept' });
    expect(await answersOf(ahead)).toEqual(await answersOf(first));

    await first.kept();
    await build(first, 'rebuild', revision);
    await first.kept();
    const stale = new SearchIndexHolder();
    await asker(stale)({ kind: 'prepare', databaseName: database.name });
    expect(await build(stale, 'restore', 'a later revision')).toEqual({ ...built, made: 'built' });
    // what was read ahead serves the first build alone
    const later = new SearchIndexHolder();
    await asker(later)({ kind: 'prepare', databaseName: database.name });
    await build(later, 'rebuild', revision);
    await later.kept();
    await dropKeptIndex(database.name);
    expect(await build(later, 'restore', revision)).toMatchObject({ made: 'built' });
  });

  it('read ahead where nothing was ever kept: nothing taken, and no kept database made', async () => {
    await dropKeptIndex(database.name);
    const kept = new Dexie('korvel-search-index');
    await kept.delete();
    const holder = new SearchIndexHolder();
    expect(await asker(holder)({ kind: 'prepare', databaseName: database.name })).toMatchObject({ kept: false });
    expect((await indexedDB.databases()).map(({ name }) => name)).not.toContain('korvel-search-index');
    expect(await build(holder, 'restore', await knowLibraryRevision(database))).toMatchObject({ made: 'built' });
    await holder.kept();
    expect(await keptPieces(database.name)).toBeGreaterThan(0);
  });

  it('asked to settle, answers once the index it made is kept: a start after that takes it back', async () => {
    await dropKeptIndex(database.name);
    const revision = await knowLibraryRevision(database);
    const holder = new SearchIndexHolder();
    const built = await build(holder, 'rebuild', revision);
    expect(await asker(holder)({ kind: 'settle' })).toEqual({ kind: 'settled', id: 0 });
    expect(await keptPieces(database.name)).toBeGreaterThan(0);
    expect(await build(new SearchIndexHolder(), 'restore', revision)).toEqual({ ...built, made: 'kept' });
  });

  it('is not taken under another schema version or database', async () => {
    await take(database);
    const revision = await knowLibraryRevision(database);
    const first = new SearchIndexHolder();
    await build(first, 'rebuild', revision);
    await first.kept();
    const other = new KorvelDatabase('kept-index-other');
    await other.open();
    other.close();
    const answer = await asker(new SearchIndexHolder())({
      kind: 'restore',
      databaseName: 'kept-index-other',
      libraryIds,
      revision
    });
    expect(answer).toMatchObject({ made: 'built', tracks: 0 });
    expect(SCHEMA_VERSION).toBeGreaterThan(0);
  });
});

describe('the writes noted for the index', () => {
  const database = new KorvelDatabase('noted-writes-test');
  beforeAll(() => database.open());
  afterAll(() => database.close());

  it('notes the keys of every write of tracks and albums, and moves the revision on once taken', async () => {
    await take(database);
    const before = await knowLibraryRevision(database);
    await database.tracks.bulkPut([
      { trackId: 'a', albumId: 'x' },
      { trackId: 'b', albumId: 'x' }
    ]);
    const moved = await knowLibraryRevision(database);
    expect(moved).not.toBe(before);
    await database.tracks.add({ trackId: 'c', albumId: 'y' });
    expect(await knowLibraryRevision(database)).toBe(moved); // not taken since: one mark for the writes
    await database.tracks.where('albumId').equals('y').modify({ title: 'New' });
    await database.tracks.delete('a');
    await database.albums.put({ albumId: 'x', libraryIds: ['main'] });
    await database.likes.add({ itemId: 'b', type: 'track', date: 'now' } as never);
    const { revision, changes } = await take(database);
    expect(revision).toBe(moved);
    expect(changes).toEqual({ trackIds: ['a', 'b', 'c'], albumIds: ['x'], everything: false });
    expect((await take(database)).changes).toEqual({
      trackIds: [],
      albumIds: [],
      everything: false
    });
    await database.likes.clear();
    expect(await knowLibraryRevision(database)).toBe(moved);
    await database.tracks.clear();
    expect(await knowLibraryRevision(database)).not.toBe(moved);
    expect((await take(database)).changes.everything).toBe(true);
  });

  it('writes made together in one transaction after a take give their keys alone and one stored mark', async () => {
    await take(database);
    await database.transaction('rw', [database.albums, database.tracks], () =>
      Promise.all([
        database.albums.put({ albumId: 'together', libraryIds: ['main'] }),
        database.tracks.bulkPut([
          { trackId: 'together-1', albumId: 'together' },
          { trackId: 'together-2', albumId: 'together' }
        ]),
        database.tracks.delete('b')
      ])
    );
    const stored = await storedLibraryRevision(database);
    const { revision, changes } = await take(database);
    expect(changes).toEqual({ trackIds: ['together-1', 'together-2', 'b'], albumIds: ['together'], everything: false });
    expect(stored).toEqual({ key: 'library', revision, writer: SEARCH_REVISION_WRITER });
  });

  it('a later start takes the revision the writes stored, and a start of a library never marked stores one for the next', async () => {
    await database.tracks.put({ trackId: 'z', albumId: 'x' });
    const { revision } = await take(database);
    const later = await laterStart(database.name);
    expect(await later.changes.knowLibraryRevision(later.database)).toBe(revision);
    later.database.close();
    const never = new KorvelDatabase('never-marked');
    const first = await knowLibraryRevision(never);
    never.close();
    const again = await laterStart('never-marked');
    // the mark made was stored: an index kept under it is taken by the next start
    expect(await again.changes.knowLibraryRevision(again.database)).toBe(first);
    again.database.close();
  });

  it("the mark is stored in the write's own transaction: a write rolled back leaves it, one that ends has moved it", async () => {
    await database.tracks.put({ trackId: 'm', albumId: 'x' });
    await take(database);
    const before = await storedLibraryRevision(database);
    await expect(
      database.transaction('rw', database.tracks, async () => {
        await database.tracks.put({ trackId: 'rolled-back', albumId: 'x' });
        throw new Error('the work inside failed');
      })
    ).rejects.toThrow('the work inside failed');
    expect(await storedLibraryRevision(database)).toEqual(before);
    expect(await database.tracks.get('rolled-back')).toBeUndefined();
    await database.tracks.put({ trackId: 'kept', albumId: 'x' });
    const after = await storedLibraryRevision(database);
    expect(after?.revision).not.toBe(before?.revision);
    expect(after).toEqual({
      key: 'library',
      revision: await knowLibraryRevision(database),
      writer: SEARCH_REVISION_WRITER
    });
  });
});

/** The modules as a new page load has them, with its own database object. */
async function laterStart(databaseName: string) {
  vi.resetModules();
  const changes = await import('./searchLibraryChanges');
  const { KorvelDatabase: Database } = await import('../database');
  const { SearchIndexHolder: Holder } = await import('./searchIndexHolder');
  return { changes, database: new Database(databaseName), Holder };
}

describe('the kept index and writes it was not told of', () => {
  const database = new KorvelDatabase('untold-writes-test');
  const libraryIds = ['main'];
  const { albums, tracks } = albumsAndTracks(20, 5);
  beforeAll(async () => {
    await database.albums.bulkPut(albums);
    await database.tracks.bulkPut(tracks);
  });
  afterAll(async () => {
    database.close();
    await dropKeptIndex(database.name);
  });
  const request = (kind: string, revision: string, extra: object = {}) => ({
    kind,
    databaseName: database.name,
    libraryIds,
    revision,
    writer: SEARCH_REVISION_WRITER,
    trackIds: [],
    albumIds: [],
    ...extra
  });

  it('a write and nothing after it (the program ended there): the next start reads every track', async () => {
    const { revision } = await take(database);
    const holder = new SearchIndexHolder();
    await asker(holder)(request('rebuild', revision));
    await holder.kept();
    await database.tracks.put({ ...tracks[0], trackId: 'late', title: 'Lantern Harbor Late' });
    const later = await laterStart(database.name);
    const restored = await asker(new later.Holder())(
      request('restore', await later.changes.knowLibraryRevision(later.database))
    );
    later.database.close();
    expect(restored).toMatchObject({ made: 'built', tracks: (await readAll()).length });
  });

  it('a write through another database object, which this page did not note: the update reads every track', async () => {
    const { revision } = await take(database);
    const holder = new SearchIndexHolder();
    const ask = asker(holder);
    await ask(request('rebuild', revision));
    const other = await laterStart(database.name);
    await other.database.tracks.put({ ...tracks[5], trackId: 'elsewhere', title: 'Copper Elsewhere' });
    await other.database.albums.delete(albums[2].albumId);
    other.database.close();
    const { revision: next, changes } = await take(database);
    expect(changes).toEqual({ trackIds: [], albumIds: [], everything: false });
    expect(await ask(request('update', next))).toMatchObject({ made: 'built', tracks: (await readAll()).length });
    const hits = (await ask({ kind: 'search', query: 'elsewhere' })) as { hits: { id: string }[] };
    expect(hits.hits.map((hit) => hit.id)).toEqual(['elsewhere']);
    // this page's own writes after: an update by their keys again
    await database.tracks.put({ ...tracks[3], title: 'Velvet Own' });
    const own = await take(database);
    expect(await ask(request('update', own.revision, own.changes))).toMatchObject({ made: 'updated' });
  });

  /** The searchable tracks as a fresh build reads them. */
  async function readAll() {
    const { readSearchableTracks } = await import('./searchIndexHolder');
    return readSearchableTracks(database, libraryIds);
  }
});
