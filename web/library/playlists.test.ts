import 'fake-indexeddb/auto';
import Dexie from 'dexie';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from './database';
import {
  LISTEN_LATER_PLAYLIST_ID,
  addToListenLater,
  addToPlaylist,
  isInListenLater,
  listPlaylistTracks,
  removeFromPlaylist
} from './playlists';
import { freshDatabase } from '$testing/testDatabase';

beforeEach(freshDatabase);
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const clockAt = (iso: string) => vi.setSystemTime(new Date(iso));

async function order(playlistId = LISTEN_LATER_PLAYLIST_ID) {
  return (await listPlaylistTracks(playlistId)).map((entry) => [entry.trackId, entry.position]);
}

async function updatedAt() {
  return (await db.playlists.get(LISTEN_LATER_PLAYLIST_ID))?.updatedAt;
}

describe('Listen Later', () => {
  it('creates the playlist on first use and appends at position 0', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2025-01-01T00:00:00.000Z') });
    await addToListenLater('A');
    const playlist = await db.playlists.get(LISTEN_LATER_PLAYLIST_ID);
    expect(playlist).toMatchObject({
      name: 'Listen Later',
      createdAt: '2025-01-01T00:00:00.000Z',
      updatedAt: '2025-01-01T00:00:00.000Z'
    });
    expect(await order()).toEqual([['A', 0]]);
    expect(await isInListenLater('A')).toBe(true);
    expect(await isInListenLater('B')).toBe(false);
  });

  it('keeps positions dense through removals, and leaves updatedAt alone when nothing changes', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2025-01-01T00:00:00.000Z') });
    for (const track of ['A', 'B', 'C', 'D']) await addToListenLater(track);
    expect(await order()).toEqual([
      ['A', 0],
      ['B', 1],
      ['C', 2],
      ['D', 3]
    ]);

    clockAt('2025-01-02T00:00:00.000Z');
    await addToListenLater('A');
    await removeFromPlaylist({ playlistId: LISTEN_LATER_PLAYLIST_ID, trackId: 'nope' });
    expect(await order()).toEqual([
      ['A', 0],
      ['B', 1],
      ['C', 2],
      ['D', 3]
    ]);
    expect(await updatedAt()).toBe('2025-01-01T00:00:00.000Z');

    await removeFromPlaylist({ playlistId: LISTEN_LATER_PLAYLIST_ID, trackId: 'B' });
    expect(await order()).toEqual([
      ['A', 0],
      ['C', 1],
      ['D', 2]
    ]);
    clockAt('2025-01-03T00:00:00.000Z');
    await removeFromPlaylist({ playlistId: LISTEN_LATER_PLAYLIST_ID, trackId: 'D' });
    expect(await order()).toEqual([
      ['A', 0],
      ['C', 1]
    ]);
    expect(await updatedAt()).toBe('2025-01-03T00:00:00.000Z');

    await addToListenLater('E');
    await removeFromPlaylist({ playlistId: LISTEN_LATER_PLAYLIST_ID, trackId: 'A' });
    expect(await order()).toEqual([
      ['C', 0],
      ['E', 1]
    ]);
  });

  it('never gives two concurrent appends the same position', async () => {
    await Promise.all(['A', 'B', 'C', 'D', 'E'].map((track) => addToListenLater(track)));
    expect((await order()).map(([, position]) => position)).toEqual([0, 1, 2, 3, 4]);
  });

  it('keeps playlists apart', async () => {
    await addToPlaylist({ playlistId: 'p1', trackId: 'A' });
    await addToPlaylist({ playlistId: 'p2', trackId: 'B' });
    await addToPlaylist({ playlistId: 'p1', trackId: 'B' });
    expect(await order('p1')).toEqual([
      ['A', 0],
      ['B', 1]
    ]);
    expect(await order('p2')).toEqual([['B', 0]]);
  });

  it('removes nothing when the renumbering write fails', async () => {
    for (const track of ['A', 'B', 'C']) await addToListenLater(track);
    const refusal = new Dexie.BulkError('refused', { 0: new Error('no') });
    vi.spyOn(db.playlistTracks, 'bulkPut').mockRejectedValueOnce(refusal);
    const printed = vi.spyOn(console, 'info').mockImplementation(() => {});
    await expect(removeFromPlaylist({ playlistId: LISTEN_LATER_PLAYLIST_ID, trackId: 'A' })).rejects.toBe(refusal);
    expect(printed).toHaveBeenCalledWith('REMOVE TRACK FROM PLAYLIST FAILED |', { failures: refusal.failuresByPos });
    expect(await order()).toEqual([
      ['A', 0],
      ['B', 1],
      ['C', 2]
    ]);
  });
});
