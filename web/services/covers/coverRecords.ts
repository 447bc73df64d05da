// The `covers` table: one record per album saying whether its cover file is stored or known to
// be missing. Every write replaces the whole record.
import { db } from '$library/database';
import { nowIso, type CoverRecord } from '$library/records';

export function getCover(albumId: string): Promise<CoverRecord | undefined> {
  return db.covers.get(albumId);
}

export async function markCoverAvailable(albumId: string, paths: string[]): Promise<void> {
  const now = nowIso();
  await db.covers.put({ albumId, paths, status: 'available', coverCheckedAt: now, updatedAt: now });
}

export async function markCoverMissing(albumId: string): Promise<void> {
  const now = nowIso();
  await db.covers.put({ albumId, paths: [], status: 'missing', coverCheckedAt: now, updatedAt: now });
}

export function deleteCover(albumId: string): Promise<void> {
  return db.covers.delete(albumId);
}

export function countCovers(): Promise<number> {
  return db.covers.count();
}
