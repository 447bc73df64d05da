// Playback history: one entry per play of a track on a renderer, kept in the `playbackHistory`
// table. The history timer hands a snapshot of what plays every ten seconds to
// `syncPlaybackHistory`, which opens, updates and judges the entries; the queries below read them
// back newest first.
import { db } from '$library/database';
import type { PlaybackHistoryRecord } from '$library/records';
import type { Features } from '$shell/features.svelte';
import { getCurrentQueueItem } from './queue';
import { selectedRenderer } from './renderers.svelte';
import { isPlaying, playerState } from './state.svelte';
import { elapsedSeconds, lengthSeconds } from './nowPlaying';

export interface PlaybackSnapshot {
  rendererId: string;
  trackId: string;
  albumId?: string;
  isPlaying: boolean;
  /** Seconds into the track. */
  relTime: number;
  /** Seconds; 0 when unknown. */
  duration: number;
}

export interface AlbumPlaySummary {
  albumId: string;
  playCount: number;
  lastPlayedAt: number;
  totalDuration: number;
}

export const DEFAULT_MAX_ENTRIES = 20000;

/** What plays now on the selected renderer; nothing when no renderer is selected or no item is current. */
export function takePlaybackSnapshot(): PlaybackSnapshot | undefined {
  const renderer = selectedRenderer();
  const item = getCurrentQueueItem();
  if (!renderer || !item) return undefined;
  return {
    rendererId: renderer.id,
    trackId: item.trackId,
    albumId: item.albumId,
    isPlaying: isPlaying(),
    relTime: elapsedSeconds(playerState.RelTime),
    duration: lengthSeconds(item, playerState.TrackDuration)
  };
}

/** The entry of that renderer with the highest id: its open entry. */
export function latestHistoryEntry(rendererId: string): Promise<PlaybackHistoryRecord | undefined> {
  return db.playbackHistory.where('rendererId').equals(rendererId).last();
}

export async function startHistoryEntry(entry: {
  trackId: string;
  albumId?: string;
  rendererId: string;
  maxEntries?: number;
}): Promise<number> {
  const id = await db.playbackHistory.add({
    trackId: entry.trackId,
    ...(entry.albumId === undefined ? {} : { albumId: entry.albumId }),
    rendererId: entry.rendererId,
    timestamp: Date.now(),
    playbackDuration: 0,
    playbackPercentage: 0
  } as PlaybackHistoryRecord);
  await pruneHistory(entry.maxEntries);
  return id as number;
}

export async function updateHistoryEntry(
  entryId: number,
  playbackDuration: number,
  playbackPercentage: number
): Promise<void> {
  await db.playbackHistory.update(entryId, { playbackDuration, playbackPercentage });
}

/** A finished play stays only when it reached the threshold percentage. */
export async function finalizeHistoryEntry(entryId: number, threshold: number): Promise<void> {
  const entry = await db.playbackHistory.get(entryId);
  if (entry && (entry.playbackPercentage ?? 0) < threshold) await db.playbackHistory.delete(entryId);
}

/** Deletes the oldest entries beyond `maxEntries`, of every renderer. */
export async function pruneHistory(maxEntries = DEFAULT_MAX_ENTRIES): Promise<void> {
  const count = await db.playbackHistory.count();
  if (count <= maxEntries) return;
  const oldest = await db.playbackHistory
    .orderBy('id')
    .limit(count - maxEntries)
    .primaryKeys();
  await db.playbackHistory.bulkDelete(oldest);
}

/** The position as a whole percentage of the duration, at most 100; 0 without a duration. */
export function playedPercentage(relTime: number, duration: number): number {
  return duration > 0 ? Math.min(100, Math.round((relTime / duration) * 100)) : 0;
}

/** The history step of one tick: nothing while paused or switched off. */
export async function syncPlaybackHistory(
  snapshot: PlaybackSnapshot | undefined,
  settings: Pick<Features, 'playbackHistory'>
): Promise<void> {
  const { enabled, threshold, maxEntries } = settings.playbackHistory;
  if (!snapshot || enabled !== true || !snapshot.isPlaying) return;
  const latest = await latestHistoryEntry(snapshot.rendererId);
  if (latest && latest.trackId === snapshot.trackId) {
    await updateHistoryEntry(latest.id, snapshot.relTime, playedPercentage(snapshot.relTime, snapshot.duration));
    return;
  }
  if (latest) await finalizeHistoryEntry(latest.id, threshold);
  await startHistoryEntry({
    trackId: snapshot.trackId,
    albumId: snapshot.albumId,
    rendererId: snapshot.rendererId,
    maxEntries
  });
}

/** Entries newest first; `page` counts from 1. */
export function listHistoryPage({ page = 1, limit = 50 }: { page?: number; limit?: number } = {}): Promise<
  PlaybackHistoryRecord[]
> {
  return db.playbackHistory
    .orderBy('id')
    .reverse()
    .offset((page - 1) * limit)
    .limit(limit)
    .toArray();
}

/** One summary per album over the `limit` newest entries, most recently played first. */
export async function listPlayedAlbums({ limit = 500 }: { limit?: number } = {}): Promise<AlbumPlaySummary[]> {
  const entries = await db.playbackHistory.orderBy('id').reverse().limit(limit).toArray();
  const byAlbum = new Map<string, AlbumPlaySummary>();
  for (const entry of entries) {
    if (!entry.albumId) continue;
    let summary = byAlbum.get(entry.albumId);
    if (!summary) {
      summary = { albumId: entry.albumId, playCount: 0, lastPlayedAt: 0, totalDuration: 0 };
      byAlbum.set(entry.albumId, summary);
    }
    summary.playCount += 1;
    summary.lastPlayedAt = Math.max(summary.lastPlayedAt, entry.timestamp);
    summary.totalDuration += entry.playbackDuration ?? 0;
  }
  // Array.prototype.sort is stable: equal times keep the order of first meeting
  return [...byAlbum.values()].sort((a, b) => b.lastPlayedAt - a.lastPlayedAt);
}
