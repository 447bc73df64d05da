// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { db } from '../database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries, updateLibrary } from '../registry.svelte';
import {
  SEARCH_INDEX_OPTIONS,
  SEARCH_OPERATION,
  logSearchTiming,
  rebuildSearchIndex,
  searchIndex,
  searchHitList,
  searchIndexRevision,
  SearchListExpiredError,
  searchState,
  searchTracks,
  useSearchIndexWorker
} from './search.svelte';
import { answerMessages, readSearchableTracks, SearchIndexHolder, type SearchIndexRequest } from './searchIndexHolder';
import { sameThreadIndexWorker, type SameThreadIndexWorker } from '$testing/sameThreadIndexWorker';
import type { TrackRecord } from '../records';
import MiniSearch, { type Query, type SearchOptions } from 'minisearch';

const track = (trackId: string, title: string, extra: Partial<TrackRecord> = {}): TrackRecord => ({
  trackId,
  albumId: 'a',
  title,
  artist: 'Someone',
  album: 'Something',
  href: `file:///music/${trackId}.flac`,
  ...extra
});

const ids = (query: string) => searchIndex.search(query).map((hit) => hit.id);

beforeEach(async () => {
  clearLibraries();
  await freshDatabase();
  searchIndex.removeAll();
});
afterEach(() => vi.restoreAllMocks());

describe('matching and ranking', () => {
  beforeEach(async () => {
    await searchIndex.addAllAsync([
      track('exact', 'Rock'),
      track('prefix', 'Rocket'),
      track('fuzzy', 'Rick'),
      track('other', 'Jazz'),
      track('seven', 'Machine'),
      track('both', 'Blue Moon', { artist: 'Neon' }),
      track('one', 'Blue Sky', { artist: 'Dawn' })
    ]);
  });

  it.each([
    ['exact, prefix and fuzzy (0.2 x 4 rounds to 1)', 'rock', ['exact', 'prefix', 'fuzzy']],
    ['letter case does not matter', 'ROCK', ['exact', 'prefix', 'fuzzy']],
    ['first four letters find by prefix', 'mach', ['seven']],
    ['one wrong letter in seven is one edit', 'machane', ['seven']],
    ['two wrong letters in seven are too many', 'mbchane', []],
    ['two letters have no fuzzy matches', 'ja', ['other']],
    ['two letters off by one do not match', 'jo', []],
    ['punctuation only finds nothing', ' .,;! ', []]
  ])('%s', (_name, query, expected) => {
    expect(ids(query).sort()).toEqual([...expected].sort());
  });

  it('ranks an exact match first, and more matched words higher', () => {
    // the index's own weights: prefix 0.375 x 6 / 6.6 = 0.34 for Rocket, fuzzy 0.45 x 4 / 5 = 0.36 for Rick
    expect(ids('rock')).toEqual(['exact', 'fuzzy', 'prefix']);
    const [first, second] = searchIndex.search('blue neon');
    expect([first.id, second.id]).toEqual(['both', 'one']);
  });

  it('hits carry the match details and the stored fields only', () => {
    const [hit] = searchIndex.search('jazz');
    expect(hit).toMatchObject({ id: 'other', terms: ['jazz'], queryTerms: ['jazz'], match: { jazz: ['title'] } });
    expect(hit).toMatchObject({
      title: 'Jazz',
      artist: 'Someone',
      album: 'Something',
      albumId: 'a',
      trackId: 'other',
      href: 'file:///music/other.flac'
    });
    expect(hit).not.toHaveProperty('sourceRef');
  });

  it('a re-added identifier replaces the earlier document', async () => {
    await searchIndex.addAllAsync([track('exact', 'Granite')]);
    expect(searchIndex.documentCount).toBe(7);
    expect(ids('granite')).toEqual(['exact']);
    expect(ids('rock')).not.toContain('exact');
  });

  it('adding many yields to the event loop after every chunk of 10', async () => {
    searchIndex.removeAll();
    const many = Array.from({ length: 25 }, (_, i) => track(`t${i}`, `Song ${i}`));
    const adding = searchIndex.addAllAsync(many);
    expect(searchIndex.documentCount).toBe(10);
    await Promise.resolve();
    expect(searchIndex.documentCount).toBe(10); // not before the event loop has turned
    await adding;
    expect(searchIndex.documentCount).toBe(25);
  });
});

const inWorker = () => useSearchIndexWorker(sameThreadIndexWorker);
const onPage = () => useSearchIndexWorker(undefined);
const found = async (query: string) => (await searchTracks(query)).map((hit) => hit.id);

describe.each([
  ['on the page', onPage, true],
  ['in the worker', inWorker, false]
])('rebuildSearchIndex %s', (_where, use, rebuildEmpties) => {
  beforeEach(async () => {
    use();
    addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
    addLibrary({ libraryId: 'off', type: 'filesystem', enabled: false });
    await db.albums.bulkPut([
      { albumId: 'a-on', libraryIds: ['on'] },
      { albumId: 'a-off', libraryIds: ['off'] },
      { albumId: 'a-both', libraryIds: ['off', 'on'] }
    ]);
    await db.tracks.bulkPut([
      track('t-on', 'Harbour Lights', { albumId: 'a-on' }),
      track('t-off', 'Harbour Fog', { albumId: 'a-off' }),
      track('t-both', 'Harbour Bells', { albumId: 'a-both' })
    ]);
  });
  afterEach(onPage);

  it('indexes the tracks of albums with at least one enabled library, and follows enabling', async () => {
    expect(await rebuildSearchIndex()).toEqual({ tracks: 2 });
    expect((await found('harbour')).sort()).toEqual(['t-both', 't-on']);
    updateLibrary('off', { enabled: true });
    expect(await rebuildSearchIndex()).toEqual({ tracks: 3 });
    updateLibrary('off', { enabled: false });
    updateLibrary('on', { enabled: false });
    expect(await rebuildSearchIndex()).toEqual({ tracks: 0 });
    expect(await found('harbour')).toEqual([]);
  });

  it('overlapping rebuilds hold every track once, and the one started last decides', async () => {
    await Promise.all([rebuildSearchIndex(), rebuildSearchIndex()]);
    expect(await found('harbour')).toHaveLength(2);
    updateLibrary('off', { enabled: true });
    const older = rebuildSearchIndex();
    updateLibrary('off', { enabled: false });
    updateLibrary('on', { enabled: false });
    const newer = rebuildSearchIndex();
    expect(await Promise.all([newer, older])).toEqual([{ tracks: 0 }, { tracks: 3 }]);
    expect(await found('harbour')).toEqual([]);
  });

  it.each([
    [
      'a track written, then two rebuilds asked for at once',
      async () => {
        await db.tracks.put(track('t-new', 'Harbour Mist', { albumId: 'a-on' }));
        return [rebuildSearchIndex(), rebuildSearchIndex()];
      },
      ['t-both', 't-new', 't-on']
    ],
    [
      "an album deleted, then its library switched off and on, each switch's rebuild asked for at once",
      async () => {
        await db.transaction('rw', db.albums, db.tracks, async () => {
          await db.albums.delete('a-on');
          await db.tracks.delete('t-on');
        });
        updateLibrary('on', { enabled: false });
        const off = rebuildSearchIndex();
        updateLibrary('on', { enabled: true });
        return [off, rebuildSearchIndex()];
      },
      ['t-both']
    ]
  ])('overlapping rebuilds lose none of the writes before the earlier one: %s', async (_case, overlap, expected) => {
    await rebuildSearchIndex();
    await Promise.all(await overlap());
    expect((await found('harbour')).sort()).toEqual(expected);
    // and the index the next update starts from holds them too
    await db.tracks.put(track('t-late', 'Harbour Dawn', { albumId: 'a-both' }));
    await rebuildSearchIndex();
    expect((await found('harbour')).sort()).toEqual([...expected, 't-late'].sort());
  });

  it('a search made while a rebuild runs finds nothing (an update: the hits before); the end of the rebuild is told', async () => {
    await rebuildSearchIndex();
    const before = searchIndexRevision();
    await db.tracks.put(track('t-new', 'Harbour Mist', { albumId: 'a-on' }));
    const rebuilding = rebuildSearchIndex();
    expect((await found('harbour')).sort()).toEqual(rebuildEmpties ? [] : ['t-both', 't-on']);
    expect(searchIndexRevision()).toBe(before);
    await rebuilding;
    expect(searchIndexRevision()).toBe(before + 1);
    expect((await found('harbour')).sort()).toEqual(['t-both', 't-new', 't-on']);
    // a table cleared names no keys: every track is read again, the index emptied meanwhile
    await db.tracks.clear();
    const emptied = rebuildSearchIndex();
    expect(await found('harbour')).toEqual([]);
    expect(await emptied).toEqual({ tracks: 0 });
  });
});

describe.each([
  ['on the page', onPage, true],
  ['in the worker', inWorker, false]
])('the hits as the search page takes them, index %s', (_where, use, allAtHand) => {
  // thousands of hits, most of them with scores equal to others: the order of equal scores counts
  const tracks = Array.from({ length: 3000 }, (_, i) =>
    track(`t${String(i).padStart(4, '0')}`, `Song of ${['Harbour', 'Lights', 'Bells'][i % 3]}`, {
      albumId: `a${i % 40}`,
      artist: `Band ${i % 17}`,
      track: { no: i % 12 },
      ...(i % 7 === 0 ? { offline: true } : {})
    } as never)
  );
  beforeEach(async () => {
    use();
    addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
    await db.albums.bulkPut(Array.from({ length: 40 }, (_, i) => ({ albumId: `a${i}`, libraryIds: ['on'] })));
    await db.tracks.bulkPut(tracks);
    await rebuildSearchIndex();
  });
  afterEach(onPage);

  it.each(['song', 'harbour', 'harb', 'band 3', 'lights bells', 'nothing'])(
    "%s: the first hits are the head of the whole list, the albums are every hit's, the rest come in order",
    async (word) => {
      const all = await searchTracks(word);
      const list = await searchHitList(word, 20);
      expect(list.total).toBe(all.length);
      const head = Array.from({ length: Math.min(20, all.length) }, (_, i) => i);
      expect(list.known(head)).toEqual(all.slice(0, 20));
      expect([...list.albumOfHit].map((album) => list.albumIds[album])).toEqual(all.map((hit) => hit.albumId));
      expect(new Set(list.albumIds).size).toBe(list.albumIds.length);
      if (all.length <= 20) return;
      // the page's own index has every hit at hand; the worker sends the first 20 only
      expect(list.known([20]) === undefined).toBe(!allAtHand);
      const later = [all.length - 1, 20, Math.floor(all.length / 2), 0, 21];
      expect(await list.hitsAt(later)).toEqual(later.map((position) => all[position]));
      // another search in between: the list still gives its own hits
      await searchHitList('harbour', 20);
      expect(await list.hitsAt([22, 23])).toEqual([all[22], all[23]]);
      expect(list.known(later)).toEqual(later.map((position) => all[position]));
      await expect(list.hitsAt([all.length])).rejects.toThrow(RangeError);
    }
  );

  it("each list names every hit's album, from one search to the next and after an album changed", async () => {
    const albumsOf = (list: Awaited<ReturnType<typeof searchHitList>>) =>
      [...list.albumOfHit].map((album) => (album < 0 ? undefined : list.albumIds[album]));
    const sameAlbums = async (word: string) =>
      expect(albumsOf(await searchHitList(word, 20))).toEqual((await searchTracks(word)).map((hit) => hit.albumId));
    for (const word of ['harbour', 'lights', 'song', 'harbour']) await sameAlbums(word);
    // no indexed text changed: the index stays, its albums follow
    await db.tracks.update('t0000', { albumId: 'a39' });
    await db.tracks.update('t0003', { albumId: 'a-none' });
    await rebuildSearchIndex();
    for (const word of ['harbour', 'song']) await sameAlbums(word);
  });

  it('every hit there is comes through the list, in order', async () => {
    const all = await searchTracks('song');
    expect(all).toHaveLength(3000);
    const list = await searchHitList('song', 20);
    expect(await list.hitsAt(all.map((_, position) => position))).toEqual(all);
  });
});

it('in the worker, a list made before a rebuild gives no more hits once the index changed', async () => {
  inWorker();
  addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
  await db.albums.bulkPut([{ albumId: 'a', libraryIds: ['on'] }]);
  await db.tracks.bulkPut(Array.from({ length: 30 }, (_, i) => track(`t${i}`, `Harbour ${i}`)));
  await rebuildSearchIndex();
  const list = await searchHitList('harbour', 20);
  expect(await list.hitsAt([20])).toHaveLength(1);
  // nothing written: the index is the same one, and so are the list's positions
  await rebuildSearchIndex();
  expect(await list.hitsAt([21])).toHaveLength(1);
  await db.tracks.put(track('t30', 'Harbour 30'));
  await rebuildSearchIndex();
  await expect(list.hitsAt([22])).rejects.toThrow(SearchListExpiredError);
  onPage();
});

it('on the page, a failing database read fails the rebuild and leaves the index empty', async () => {
  addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
  await db.albums.bulkPut([{ albumId: 'a', libraryIds: ['on'] }]);
  await db.tracks.bulkPut([track('t', 'Harbour', { albumId: 'a' })]);
  await rebuildSearchIndex();
  vi.spyOn(db.tracks, 'orderBy').mockImplementationOnce(() => {
    throw new Error('database closed');
  });
  await expect(rebuildSearchIndex()).rejects.toThrow('database closed');
  expect(searchIndex.documentCount).toBe(0);
});

it('a first build that failed leaves the search box waiting only until a later build succeeds', async () => {
  searchState.ready = false;
  addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
  await db.albums.bulkPut([{ albumId: 'a', libraryIds: ['on'] }]);
  await db.tracks.bulkPut([track('t', 'Harbour', { albumId: 'a' })]);
  vi.spyOn(db.tracks, 'orderBy').mockImplementationOnce(() => {
    throw new Error('database closed');
  });
  await expect(rebuildSearchIndex()).rejects.toThrow('database closed');
  expect(searchState.ready).toBe(false);
  // an import's or an ingestion's build
  await rebuildSearchIndex();
  expect([searchState.ready, ids('harbour')]).toEqual([true, ['t']]);
});

describe('the index in the worker', () => {
  afterEach(onPage);

  it('answers every search with the hits, order and scores of the index on the page', async () => {
    addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
    await db.albums.bulkPut([{ albumId: 'a', libraryIds: ['on'] }]);
    // many equal scores: the same titles under several artists, and fields a hit leaves out
    const tracks = Array.from({ length: 600 }, (_, i) =>
      track(`t${String(i).padStart(3, '0')}`, `Song of ${['Harbour', 'Lights', 'Bells'][i % 3]}`, {
        artist: `Band ${i % 17}`,
        track: { no: i },
        ...(i % 5 === 0 ? { offline: true, sourceRef: 'kept out' } : {})
      } as never)
    );
    await db.tracks.bulkPut(tracks);
    const words = ['harbour', 'harb', 'harbor', 'song', 'band 3', 'bells lights', 'ban', 'nothing', '', 'a'];
    // the worker ranks the index's raw hits itself: queries and options that change how they are found and summed
    const asked: [Query, SearchOptions?][] = [
      ...words.map((word) => [word] as [Query]),
      ['song band', { combineWith: 'AND' }],
      ['harbour bells', { combineWith: 'AND_NOT' }],
      ['harbour lights', { prefix: false, fuzzy: false }],
      ['band song', { fields: ['artist'] }],
      ['band harbour', { boost: { artist: 3 }, weights: { fuzzy: 0.1, prefix: 0.9 } }],
      [{ combineWith: 'AND', queries: ['song', { queries: ['band 1', 'lights'], combineWith: 'OR' }] }]
    ];
    onPage();
    await rebuildSearchIndex();
    const pageHits = await Promise.all(asked.map(([query, options]) => searchTracks(query, options)));
    inWorker();
    await rebuildSearchIndex();
    expect(searchIndex.documentCount).toBe(0); // the page holds no copy
    expect(await Promise.all(asked.map(([query, options]) => searchTracks(query, options)))).toEqual(pageHits);
    // the lists as the search page takes them: the same hits, the first at hand, the rest asked for
    for (const [i, [query, options]] of asked.entries()) {
      const list = await searchHitList(query, 5, options);
      expect(await list.hitsAt(pageHits[i].map((_, position) => position))).toEqual(pageHits[i]);
    }
    expect(pageHits.slice(words.length).map((hits) => hits.length > 0)).toEqual(
      asked.slice(words.length).map(() => true)
    );
    expect(pageHits[0]).toHaveLength(200);
    expect(pageHits[3]).toHaveLength(600); // more than one message's worth
    expect(pageHits[0][0]).not.toHaveProperty('sourceRef');
  });

  it("held on the caller's own thread, answers a filter and the wildcard as the index on the page does", () => {
    const tracks = Array.from({ length: 300 }, (_, i) =>
      track(`t${String(i).padStart(3, '0')}`, `Song ${['Harbour', 'Lights'][i % 2]}`, {
        albumId: `a${i % 7}`,
        ...(i % 3 === 0 ? { offline: true } : {})
      })
    );
    const bare = new MiniSearch<TrackRecord>(SEARCH_INDEX_OPTIONS);
    bare.addAll([...tracks].reverse());
    const holder = SearchIndexHolder.holding(tracks);
    const cases: [Query, SearchOptions?][] = [
      // the filter sees each hit with its stored fields, as the index on the page gives it
      ['song', { filter: (hit) => hit.offline === true && hit.albumId !== 'a2' }],
      [MiniSearch.wildcard],
      [MiniSearch.wildcard, { boostDocument: (id) => (String(id).endsWith('7') ? 2 : 1) }]
    ];
    for (const [id, [query, options]] of cases.entries()) {
      const answer = holder.answer({ kind: 'search', id, query, options }) as { hits: unknown[] };
      expect(answer.hits).toEqual(bare.search(query, options));
      expect(answer.hits.length).toBeGreaterThan(0);
    }
  });

  it('reads the tracks across several batches, newest key first, with only the fields the index uses', async () => {
    await db.albums.bulkPut([
      { albumId: 'a', libraryIds: ['on'] },
      { albumId: 'x', libraryIds: ['off'] }
    ]);
    const tracks = Array.from({ length: 4500 }, (_, i) =>
      track(`t${String(i).padStart(4, '0')}`, `Song ${i}`, {
        albumId: i % 10 === 0 ? 'x' : 'a',
        sourceRef: 'kept out',
        ...(i % 2 ? { offline: true } : {})
      } as never)
    );
    await db.tracks.bulkPut(tracks);
    const read = await readSearchableTracks(db, ['on']);
    const expected = tracks
      .filter((t) => t.albumId === 'a')
      .reverse()
      .map(({ sourceRef: _left, ...kept }: TrackRecord & { sourceRef?: string }) => kept);
    expect(read).toEqual(expected);
  });

  it.each([
    [0, [0]],
    [250, [250]],
    [251, [250, 1]],
    [601, [250, 250, 101]]
  ])('the hits of a search go to the page %s at a time', (count, sizes) => {
    const hits = Array.from({ length: count }, (_, i) => ({ id: `t${i}` }) as never);
    const messages = answerMessages({ kind: 'searched', id: 7, hits, duration: 1.5 });
    expect(messages.map((m) => [m.kind, 'hits' in m ? m.hits.length : 0])).toEqual(
      sizes.map((size, i) => [i === sizes.length - 1 ? 'searched' : 'hits', size])
    );
    expect(messages.flatMap((m) => ('hits' in m ? m.hits : []))).toEqual(hits);
    expect(messages.at(-1)).toMatchObject({ id: 7, duration: 1.5 });
  });

  it('a database that cannot be read fails the rebuild and leaves the index empty', async () => {
    addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
    await db.albums.bulkPut([{ albumId: 'a', libraryIds: ['on'] }]);
    await db.tracks.bulkPut([track('t', 'Harbour', { albumId: 'a' })]);
    const holder = new SearchIndexHolder();
    expect(await holder.answer({ kind: 'rebuild', id: 0, databaseName: db.name, libraryIds: ['on'] })).toMatchObject({
      kind: 'rebuilt',
      id: 0,
      tracks: 1,
      made: 'built'
    });
    // a database of a newer version than this program's cannot be opened
    const newer = await new Promise<IDBDatabase>((done, fail) => {
      const opening = indexedDB.open('korvel-newer', 10_000);
      opening.onsuccess = () => done(opening.result);
      opening.onerror = () => fail(opening.error);
    });
    newer.close();
    expect(
      await holder.answer({ kind: 'rebuild', id: 1, databaseName: 'korvel-newer', libraryIds: ['on'] })
    ).toMatchObject({ kind: 'failed', id: 1 });
    expect(holder.answer({ kind: 'search', id: 2, query: 'harbour' })).toMatchObject({ kind: 'searched', hits: [] });
    // what the failed build was to bring in is not known: the next update reads every track
    const update = { kind: 'update', id: 3, databaseName: db.name, libraryIds: ['on'], trackIds: [], albumIds: [] };
    expect(await holder.answer(update as SearchIndexRequest)).toMatchObject({
      kind: 'rebuilt',
      tracks: 1,
      made: 'built'
    });
  });

  it('a worker that fails ends its pending requests, and the page builds and searches itself', async () => {
    addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true });
    await db.albums.bulkPut([{ albumId: 'a', libraryIds: ['on'] }]);
    await db.tracks.bulkPut([track('t', 'Harbour', { albumId: 'a' })]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let worker!: SameThreadIndexWorker;
    useSearchIndexWorker(() => (worker = sameThreadIndexWorker()));
    await rebuildSearchIndex();
    const pending = searchTracks('harbour');
    worker.crash('out of memory');
    expect(worker.terminated).toBe(true);
    expect(await pending).toEqual([]); // the page's own index was empty
    expect(await rebuildSearchIndex()).toEqual({ tracks: 1 });
    expect(await found('harbour')).toEqual(['t']);
    expect(searchIndex.documentCount).toBe(1);
    expect(warn).toHaveBeenCalledWith('SEARCH INDEX | Worker failed |', 'out of memory');
  });

  it('options the worker cannot be sent fail the search with the reason', async () => {
    inWorker();
    await rebuildSearchIndex();
    await expect(searchTracks('x', { filter: () => true })).rejects.toThrow(/clone/i);
  });
});

describe('search timing', () => {
  it('every search leaves a log row; a slow one also a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
    searchIndex.search('anything');
    logSearchTiming({ query: 'slow one' } as never, { fuzzy: 0 }, 250.456);
    logSearchTiming({ combineWith: 'AND', queries: [] } as never, undefined, 3);
    await vi.waitFor(async () => expect(await db.logs.count()).toBe(3));
    // timed where the worker searched, logged on the page
    useSearchIndexWorker(sameThreadIndexWorker);
    await rebuildSearchIndex();
    await searchTracks('in the worker', { fuzzy: 0.1 });
    useSearchIndexWorker(undefined);
    await vi.waitFor(async () => expect(await db.logs.count()).toBe(4));
    const rows = await db.logs.orderBy('id').toArray();
    expect(
      rows.map(({ operation, params, slow }) => ({ operation, params: JSON.parse(params as string), slow }))
    ).toEqual([
      { operation: SEARCH_OPERATION, params: { query: 'anything', options: {} }, slow: false },
      { operation: SEARCH_OPERATION, params: { query: 'slow one', options: { fuzzy: 0 } }, slow: true },
      { operation: SEARCH_OPERATION, params: { query: 'unknown', options: {} }, slow: false },
      { operation: SEARCH_OPERATION, params: { query: 'in the worker', options: { fuzzy: 0.1 } }, slow: false }
    ]);
    expect(rows[1].duration).toBe(250.46);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('SLOW →', SEARCH_OPERATION, '250.5ms', {
      query: 'slow one',
      options: { fuzzy: 0 }
    });
  });

  it('a failed log write does not affect the hits', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
    await searchIndex.addAllAsync([track('x', 'Quartz')]);
    vi.spyOn(db.logs, 'add').mockRejectedValueOnce(new Error('quota'));
    expect(ids('quartz')).toEqual(['x']);
  });
});
