import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import {
  listHistoryPage,
  listPlayedAlbums,
  playedPercentage,
  syncPlaybackHistory,
  takePlaybackSnapshot,
  type PlaybackSnapshot
} from './history';
import { playerState, queue, setPlaying, type QueueItem } from './index';

beforeEach(freshDatabase);

const settings = (fields: Partial<{ enabled: boolean; threshold: number; maxEntries: number }> = {}) => ({
  playbackHistory: { enabled: true, threshold: 40, maxEntries: 20000, ...fields }
});

const snap = (
  trackId: string,
  relTime = 0,
  duration = 100,
  extra: Partial<PlaybackSnapshot> = {}
): PlaybackSnapshot => ({
  rendererId: 'local-renderer',
  trackId,
  albumId: `album-${trackId}`,
  isPlaying: true,
  relTime,
  duration,
  ...extra
});

const entries = () => db.playbackHistory.orderBy('id').toArray();

describe('the history step', () => {
  it.each([
    [39, false],
    [40, true]
  ])('an ended play at %i %% with the threshold 40 is kept: %s', async (percent, kept) => {
    await syncPlaybackHistory(snap('a'), settings());
    await syncPlaybackHistory(snap('a', percent), settings());
    await syncPlaybackHistory(snap('b'), settings());
    expect((await entries()).map((e) => e.trackId)).toEqual(kept ? ['a', 'b'] : ['b']);
  });

  it('opens one entry per play, follows the position, and does not judge the open entry', async () => {
    await syncPlaybackHistory(snap('a'), settings());
    const [made] = await entries();
    expect(made).toMatchObject({
      trackId: 'a',
      albumId: 'album-a',
      rendererId: 'local-renderer',
      playbackDuration: 0,
      playbackPercentage: 0
    });
    await syncPlaybackHistory(snap('a', 30.4, 61), settings());
    await syncPlaybackHistory(snap('a', 90, 60), settings()); // past the end
    const [after] = await entries();
    expect(after).toMatchObject({
      id: made.id,
      timestamp: made.timestamp,
      playbackDuration: 90,
      playbackPercentage: 100
    });
    // the same track again right after itself continues that entry; its position falls back
    await syncPlaybackHistory(snap('a', 5, 100), settings());
    expect(await entries()).toEqual([{ ...after, playbackDuration: 5, playbackPercentage: 5 }]);
  });

  it('records nothing while paused, switched off or without a snapshot', async () => {
    await syncPlaybackHistory(snap('a', 0, 100, { isPlaying: false }), settings());
    await syncPlaybackHistory(snap('a'), settings({ enabled: false }));
    await syncPlaybackHistory(undefined, settings());
    expect(await db.playbackHistory.count()).toBe(0);
  });

  it('keeps one open entry per renderer: a play elsewhere leaves it unjudged', async () => {
    await syncPlaybackHistory(snap('a'), settings()); // 0 %, would be dropped when judged
    await syncPlaybackHistory(snap('b', 0, 100, { rendererId: 'uuid-1' }), settings());
    await syncPlaybackHistory(snap('c', 0, 100, { rendererId: 'uuid-1' }), settings());
    expect((await entries()).map((e) => e.trackId)).toEqual(['a', 'c']);
    await syncPlaybackHistory(snap('d'), settings());
    expect((await entries()).map((e) => e.trackId)).toEqual(['c', 'd']);
  });

  it('prunes the oldest entries beyond maxEntries after an insert', async () => {
    await db.playbackHistory.bulkAdd(
      Array.from({ length: 100 }, (_, i) => ({ trackId: `old${i}`, rendererId: 'other', timestamp: i })) as never
    );
    await syncPlaybackHistory(snap('new'), settings({ maxEntries: 100 }));
    const kept = await entries();
    expect(kept).toHaveLength(100);
    expect(kept[0].trackId).toBe('old1');
    expect(kept.at(-1)?.trackId).toBe('new');
  });

  it.each([
    [30, 60, 50],
    [1, 3, 33],
    [1, 200, 1], // 0.5 goes up
    [10, 0, 0],
    [70, 60, 100]
  ])('position %s of %s s is %s %%', (relTime, duration, percent) => {
    expect(playedPercentage(relTime, duration)).toBe(percent);
  });
});

describe('history queries', () => {
  it('pages newest first', async () => {
    await db.playbackHistory.bulkAdd(
      Array.from({ length: 120 }, (_, i) => ({ trackId: `t${i + 1}`, timestamp: i })) as never
    );
    const second = await listHistoryPage({ page: 2 });
    expect(second).toHaveLength(50);
    expect(second[0].trackId).toBe('t70'); // the 51st newest of 120
    expect(second.at(-1)?.trackId).toBe('t21');
    expect((await listHistoryPage()).map((e) => e.trackId).slice(0, 2)).toEqual(['t120', 't119']);
    expect(await listHistoryPage({ page: 3, limit: 100 })).toEqual([]);
  });

  it('sums plays per album, most recent first, over the newest entries only', async () => {
    await db.playbackHistory.bulkAdd([
      { trackId: 'x', timestamp: 100 }, // no album
      { trackId: 'a1', albumId: 'A', timestamp: 1, playbackDuration: 10 },
      { trackId: 'b1', albumId: 'B', timestamp: 4 },
      { trackId: 'a2', albumId: 'A', timestamp: 5, playbackDuration: 20 },
      { trackId: 'a3', albumId: 'A', timestamp: 3 },
      { trackId: 'c1', albumId: 'C', timestamp: 4, playbackDuration: 7 }
    ] as never);
    expect(await listPlayedAlbums()).toEqual([
      { albumId: 'A', playCount: 3, lastPlayedAt: 5, totalDuration: 30 },
      { albumId: 'C', playCount: 1, lastPlayedAt: 4, totalDuration: 7 }, // met before B walking newest first
      { albumId: 'B', playCount: 1, lastPlayedAt: 4, totalDuration: 0 }
    ]);
    expect(await listPlayedAlbums({ limit: 2 })).toEqual([
      { albumId: 'C', playCount: 1, lastPlayedAt: 4, totalDuration: 7 },
      { albumId: 'A', playCount: 1, lastPlayedAt: 3, totalDuration: 0 }
    ]);
  });

  it('gives no albums for entries without albumId', async () => {
    await db.playbackHistory.bulkAdd([{ trackId: 'x', timestamp: 1 }] as never);
    expect(await listPlayedAlbums()).toEqual([]);
  });
});

describe('the snapshot', () => {
  it.each([
    [{ duration: 215 }, '00:00', 215],
    [{ duration: 0 }, '00:04:10', 250],
    [{}, '00:00', 0] // neither: the play records 0 % and is dropped when judged
  ])('of an item %o with the duration text %s has the length %i', (fields, trackDuration, duration) => {
    queue.splice(0, queue.length, { trackId: 'q0', albumId: 'A', index: 0, ...fields } as QueueItem);
    Object.assign(playerState, { currentTrack: 0, RelTime: '00:01:05', TrackDuration: trackDuration });
    setPlaying(true);
    expect(takePlaybackSnapshot()).toEqual({
      rendererId: 'local-renderer',
      trackId: 'q0',
      albumId: 'A',
      isPlaying: true,
      relTime: 65,
      duration
    });
  });

  it('is nothing without a current item', () => {
    queue.splice(0, queue.length);
    playerState.currentTrack = -1;
    expect(takePlaybackSnapshot()).toBeUndefined();
  });
});
