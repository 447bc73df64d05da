// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import type { AlbumRecord } from '$library/records';
import { connectivity } from '$shell/connectivity.svelte';
import {
  RANDOM_ALBUM_SELECTION_KEY as KEY,
  currentSelection,
  homeAlbumPick,
  pickAlbumsWhere,
  refreshSelection
} from './randomSelection';

const album = (albumId: string, tracks = 8, libraryIds = ['on']): AlbumRecord => ({ albumId, tracks, libraryIds });
const albums = (count: number, prefix = 'a') =>
  Array.from({ length: count }, (_, i) => album(`${prefix}${String(i).padStart(2, '0')}`));
const ids = (list: { albumId: string }[]) => list.map((a) => a.albumId);

const MINUTE = 60_000;
const START = new Date('2026-03-01T10:00:00.000Z').getTime();

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(START);
  clearLibraries();
  addLibrary({ libraryId: 'on', type: 'filesystem', rootPath: '/on', enabled: true });
  addLibrary({ libraryId: 'off', type: 'filesystem', rootPath: '/off', enabled: false });
  connectivity.override = undefined;
  await freshDatabase();
});

afterEach(() => {
  vi.useRealTimers();
  connectivity.override = undefined;
});

describe('home pool', () => {
  it('keeps albums of 6 to 999 tracks held by an enabled library', async () => {
    await db.albums.bulkPut([
      album('five', 5),
      album('six', 6),
      album('big', 999),
      album('huge', 1000),
      album('disabled-only', 8, ['off']),
      album('both', 8, ['off', 'on']),
      album('none', 8, [])
    ]);
    expect((await homeAlbumPick(100)).sort()).toEqual(['big', 'both', 'six']);
  });

  it('offline, keeps the albums of enabled folder libraries and those kept offline', async () => {
    addLibrary({ libraryId: 'net', type: 'dlna', enabled: true });
    await db.albums.bulkPut([
      album('kept', 8, ['net']),
      album('streamed', 8, ['net']),
      album('local'),
      album('local-disabled', 8, ['off', 'net'])
    ]);
    await db.downloads.bulkPut([
      { itemId: 'kept', type: 'album', offlineAt: '2026-01-01T00:00:00.000Z' },
      { itemId: 'streamed', type: 'track', offlineAt: '2026-01-01T00:00:00.000Z' }
    ]);
    connectivity.override = 'offline';
    expect((await homeAlbumPick(100)).sort()).toEqual(['kept', 'local']);
    connectivity.override = 'online';
    expect((await homeAlbumPick(100)).sort()).toEqual(['kept', 'local', 'local-disabled', 'streamed']);
  });
});

describe('picking among albums', () => {
  // 300 albums, every `every`-th one to be taken: a pick reads batches of records until it has enough
  it.each([
    ['most taken', 1, 6, 6],
    ['a few taken among many', 60, 6, 5],
    ['none taken', 0, 6, 0],
    ['more asked than there are', 1, 400, 300],
    ['nothing asked', 1, 0, 0]
  ])('%s: as many as asked for or there are, each once, only those taken', async (_, every, size, count) => {
    const all = albums(300, 'p');
    await db.albums.bulkPut(all);
    const taken = new Set(every ? ids(all).filter((_, i) => i % every === 0) : []);
    const picked = await pickAlbumsWhere(ids(all), size, (album) => taken.has(album.albumId));
    expect(picked).toHaveLength(count);
    expect(new Set(picked).size).toBe(count);
    expect(picked.every((albumId) => taken.has(albumId))).toBe(true);
  });

  it('a key whose album is gone is passed over', async () => {
    await db.albums.bulkPut(albums(3));
    expect((await pickAlbumsWhere(['a00', 'gone', 'a02'], 6, () => true)).sort()).toEqual(['a00', 'a02']);
  });

  it('every album of a pool is picked at times, not only those first in key order', async () => {
    const all = albums(40, 'q');
    await db.albums.bulkPut(all);
    const seen = new Set<string>();
    for (let round = 0; round < 60; round++)
      for (const id of await pickAlbumsWhere(ids(all), 6, () => true)) seen.add(id);
    expect(seen.size).toBeGreaterThan(30);
  });
});

describe('refreshSelection', () => {
  it('the first visit picks; within the hour the pick stays; at 60 whole minutes it is picked anew', async () => {
    const pool = albums(30);
    await db.albums.bulkPut(pool);
    expect((await currentSelection(KEY)).lastUpdate).toBe('1970-01-01T00:00:00.000Z');

    const first = await refreshSelection({ pool: ids(pool), key: KEY });
    expect(first.albums).toHaveLength(6);
    expect(first.lastUpdate).toBe(new Date(START).toISOString());
    expect(first.albums.map((a) => a.index)).toEqual([0, 1, 2, 3, 4, 5]);
    expect(ids(first.albums)).toEqual([...ids(first.albums)].sort());

    vi.setSystemTime(START + 59 * MINUTE + 59_999);
    expect(await refreshSelection({ pool: ids(pool), key: KEY })).toEqual(first);

    vi.setSystemTime(START + 60 * MINUTE);
    const next = await refreshSelection({ pool: ids(pool), key: KEY });
    expect(next.lastUpdate).toBe(new Date(START + 60 * MINUTE).toISOString());
    expect(await db.selections.count()).toBe(2);
  });

  it('reads a pool given as a reader only when a pick is due', async () => {
    const albumsOfPool = albums(30);
    await db.albums.bulkPut(albumsOfPool);
    const pool = vi.fn(async () => ids(albumsOfPool));
    const first = await refreshSelection({ pool, key: KEY });
    expect(pool).toHaveBeenCalledTimes(1);
    vi.setSystemTime(START + 30 * MINUTE);
    expect(await refreshSelection({ pool, key: KEY })).toEqual(first);
    expect(pool).toHaveBeenCalledTimes(1);
    await refreshSelection({ pool, key: KEY, force: true });
    expect(pool).toHaveBeenCalledTimes(2);
  });

  it('a forced refresh always adds a pick', async () => {
    const pool = albums(30);
    await db.albums.bulkPut(pool);
    await refreshSelection({ pool: ids(pool), key: KEY });
    vi.setSystemTime(START + 1000);
    const forced = await refreshSelection({ pool: ids(pool), key: KEY, force: true });
    expect(forced.lastUpdate).toBe(new Date(START + 1000).toISOString());
    expect(await db.selections.where('key').equals(KEY).count()).toBe(2);
  });

  it.each([
    [6, 6],
    [7, 6],
    [2, 2]
  ])('a pool of %i gives %i albums', async (size, picked) => {
    const pool = albums(size);
    await db.albums.bulkPut(pool);
    const { albums: shown } = await refreshSelection({ pool: ids(pool), key: KEY });
    expect(shown).toHaveLength(picked);
    if (size <= 6) expect((await currentSelection(KEY)).selectedIds).toEqual(ids(pool));
  });

  it('an empty pool adds nothing and shows the previous pick, minus albums deleted since', async () => {
    const pool = albums(6);
    await db.albums.bulkPut(pool);
    await refreshSelection({ pool: ids(pool), key: KEY });
    await db.albums.delete('a00');
    const again = await refreshSelection({ pool: [], key: KEY, force: true });
    expect(ids(again.albums)).toEqual(ids(pool).slice(1));
    expect(await db.selections.count()).toBe(1);

    await db.albums.clear();
    expect((await refreshSelection({ pool: [], key: KEY, force: true })).albums).toEqual([]);
  });

  it('a pick dated in the future stays fresh until the clock passes it by an hour', async () => {
    const pool = albums(10);
    await db.albums.bulkPut(pool);
    const future = new Date(START + 30 * MINUTE).toISOString();
    await db.selections.add({ key: KEY, lastUpdate: future, selectedIds: ['a01'] });
    expect(ids((await refreshSelection({ pool: ids(pool), key: KEY })).albums)).toEqual(['a01']);
    vi.setSystemTime(START + 90 * MINUTE);
    expect((await refreshSelection({ pool: ids(pool), key: KEY })).lastUpdate).not.toBe(future);
  });

  it('selections of other keys are neither read nor replaced', async () => {
    const pool = albums(8);
    await db.albums.bulkPut(pool);
    await db.selections.add({ key: 'other', lastUpdate: new Date(START).toISOString(), selectedIds: ['a07'] });
    const mine = await refreshSelection({ pool: ids(pool), key: KEY });
    expect(mine.albums).toHaveLength(6);
    expect((await currentSelection('other')).selectedIds).toEqual(['a07']);
  });
});
