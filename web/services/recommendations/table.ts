// The operations on the `recommendations` table. Rows are added by builds and changed only by
// the removal of a suggestion; the newest row of a seed (by `date`) is its current list.
import type { EntityTable } from 'dexie';
import { db } from '$library/database';
import { nowIso } from '$library/records';
import type { RecommendationRecord } from './types';

const table = () => db.recommendations as unknown as EntityTable<RecommendationRecord, 'id'>;

export async function addRecommendation(record: Omit<RecommendationRecord, 'id'>): Promise<RecommendationRecord> {
  const id = await table().add(record as RecommendationRecord);
  return { ...record, id } as RecommendationRecord;
}

export async function latestRecommendation(seedItemId: string): Promise<RecommendationRecord | undefined> {
  const rows = await table().where('seedItemId').equals(seedItemId).toArray();
  // a stable sort on the ISO texts: of two rows saved in one millisecond the later-added wins
  rows.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  return rows.at(-1);
}

/** Drops the suggestion from the seed's newest row; the read and the write are two requests. */
export async function removeRecommendedAlbum(seedItemId: string, mbid: string): Promise<void> {
  const row = await latestRecommendation(seedItemId);
  if (!row) return;
  const finalList = row.finalList.filter((album) => album.mbid !== mbid);
  await table().update(row.id, { finalList, updatedAt: nowIso() });
}

/** Every completed row in key order; an album built several times is there with each row. */
export async function listCompletedRecommendations(): Promise<RecommendationRecord[]> {
  return (await table().toArray()).filter((row) => row.status === 'completed');
}
