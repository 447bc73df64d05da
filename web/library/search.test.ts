// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { db } from './database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries, updateLibrary } from './registry.svelte';
import { SEARCH_OPERATION, logSearchTiming, rebuildSearchIndex, searchIndex } from './search.svelte';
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

  it('overlapping rebuilds hold every track once', async () => {
    await Promise.all([rebuildSearchIndex(), rebuildSearchIndex()]);
    expect(searchIndex.documentCount).toBe(2);
  });

  it('a failing database read fails the rebuild and leaves the index empty', async () => {
    await rebuildSearchIndex();
    vi.spyOn(db.albums, 'toArray').mockRejectedValueOnce(new Error('database closed'));
    await expect(rebuildSearchIndex()).rejects.toThrow('database closed');
    expect(searchIndex.documentCount).toBe(0);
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
