// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { db } from './database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries, updateLibrary } from './registry.svelte';
import MiniSearch from 'minisearch';
import {
  SEARCH_INDEX_OPTIONS,
  SEARCH_OPERATION,
  logSearchTiming,
  rebuildSearchIndex,
  searchIndex
} from './search.svelte';
import { answerSearchIndexRequest, deserializeIndex, serializeIndex } from './searchIndexBuild';
import type { TrackRecord } from './records';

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

describe('rebuildSearchIndex', () => {
  beforeEach(async () => {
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

  it('indexes the tracks of albums with at least one enabled library, and follows enabling', async () => {
    expect(await rebuildSearchIndex()).toEqual({ tracks: 2 });
    expect(ids('harbour').sort()).toEqual(['t-both', 't-on']);
    updateLibrary('off', { enabled: true });
    expect(await rebuildSearchIndex()).toEqual({ tracks: 3 });
    updateLibrary('off', { enabled: false });
    updateLibrary('on', { enabled: false });
    expect(await rebuildSearchIndex()).toEqual({ tracks: 0 });
    expect(ids('harbour')).toEqual([]);
  });

  it('overlapping rebuilds hold every track once, and the one started last decides', async () => {
    await Promise.all([rebuildSearchIndex(), rebuildSearchIndex()]);
    expect(searchIndex.documentCount).toBe(2);
    updateLibrary('off', { enabled: true });
    const older = rebuildSearchIndex();
    updateLibrary('off', { enabled: false });
    updateLibrary('on', { enabled: false });
    const newer = rebuildSearchIndex();
    expect(await Promise.all([newer, older])).toEqual([{ tracks: 0 }, { tracks: 3 }]);
    expect(ids('harbour')).toEqual([]);
  });

  it('the index built apart from the page answers every search as one built on the page', async () => {
    const words = ['harbour', 'lights', 'bells', 'harb', 'harbor', 'someone', 'somethin', 'fog', 'x'];
    await db.tracks.bulkPut([
      track('t-2', 'Lights of the Harbour', { albumId: 'a-on', artist: 'Harbour Band' }),
      track('t-3', 'Bells', { albumId: 'a-both', album: 'Harbour Songs' }),
      track('t-4', 'Harbour', { albumId: 'a-both', track: 2, offline: true, sourceRef: 'hidden' } as never)
    ]);
    await rebuildSearchIndex();
    const onPage = words.map((word) => searchIndex.search(word));
    const answer = await answerSearchIndexRequest({ databaseName: db.name, libraryIds: ['on', 'on'] });
    if (!answer.ok) throw new Error(answer.message);
    expect([answer.tracksRead, answer.documentCount]).toEqual([5, 5]);
    const apart = await deserializeIndex(answer.index, async () => {});
    expect(words.map((word) => apart.search(word))).toEqual(onPage);
    expect(onPage[0].map((hit) => hit.id).sort()).toEqual(['t-2', 't-3', 't-4', 't-both', 't-on']);
  });

  it.each([
    ['a library that is not there', { databaseName: 'korvel', libraryIds: ['gone'] }, { ok: true, documentCount: 0 }],
    ['a database that is not there', { databaseName: 'never-made', libraryIds: ['on'] }, { ok: true, documentCount: 0 }]
  ])('the worker answers for %s', async (_name, request, expected) => {
    expect(await answerSearchIndexRequest(request)).toMatchObject(expected);
  });

  it('a failing database read fails the rebuild and leaves the index empty', async () => {
    await rebuildSearchIndex();
    vi.spyOn(db.tracks, 'toArray').mockRejectedValueOnce(new Error('database closed'));
    await expect(rebuildSearchIndex()).rejects.toThrow('database closed');
    expect(searchIndex.documentCount).toBe(0);
  });
});

describe('the index in parts', () => {
  it('comes back whole across several slices, equal scores in the same order', async () => {
    const index = new MiniSearch<TrackRecord>(SEARCH_INDEX_OPTIONS);
    const tracks = Array.from({ length: 4500 }, (_, i) =>
      track(`t${i}`, `Song${i} of Word${i % 7}`, { artist: `Artist${i % 3100}`, track: { no: i } })
    );
    index.addAll(tracks);
    const parts = serializeIndex(index, tracks);
    expect([parts.storedFields.length, parts.terms.length]).toEqual([3, 4]); // 7,600 terms
    let pauses = 0;
    const back = await deserializeIndex(parts, async () => void (pauses += 1));
    expect(pauses).toBe(7);
    expect(back.documentCount).toBe(4500);
    for (const word of ['song4499', 'word3', 'artist3099', 'son', 'wrd1'])
      expect(back.search(word)).toEqual(index.search(word));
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
    const rows = await db.logs.orderBy('id').toArray();
    expect(
      rows.map(({ operation, params, slow }) => ({ operation, params: JSON.parse(params as string), slow }))
    ).toEqual([
      { operation: SEARCH_OPERATION, params: { query: 'anything', options: {} }, slow: false },
      { operation: SEARCH_OPERATION, params: { query: 'slow one', options: { fuzzy: 0 } }, slow: true },
      { operation: SEARCH_OPERATION, params: { query: 'unknown', options: {} }, slow: false }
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
