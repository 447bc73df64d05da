// Readers of the offline-download records that the home and browse pages need: which albums are
// kept offline, how many, and a page of them newest download first. They only read the
// `downloads` table; the offline downloads themselves write it.
import { db } from '$library/database';
import { getAlbums } from '$library/queries';
import type { AlbumRecord, LikeType } from '$library/records';

/** The item identifiers of the download records of one type. */
export async function downloadedIds({ type }: { type: LikeType }): Promise<Set<string>> {
  return new Set(await db.downloads.where('type').equals(type).primaryKeys());
}

/** The number of album download records, whether or not their album still exists. */
export function countDownloadedAlbums(): Promise<number> {
  return db.downloads.where('type').equals('album').count();
}

/**
 * Album download records newest `offlineAt` first; `offset`, `limit` and `hasMore` count records,
 * and records whose album is gone are dropped from the page, so a page may hold fewer.
 */
export async function listDownloadedAlbumsPage({
  offset = 0,
  limit = 20
}: { offset?: number; limit?: number } = {}): Promise<{
  albums: AlbumRecord[];
  hasMore: boolean;
  /** How many download records the page covers (its albums plus those dropped). */
  records: number;
}> {
  const rows = await db.downloads
    .where('[type+offlineAt]')
    .between(['album', ''], ['album', '\uffff'], true, false)
    .reverse()
    .offset(offset)
    .limit(limit + 1)
    .toArray();
  const kept = rows.slice(0, limit);
  const albums = await getAlbums(kept.map((row) => row.itemId));
  return {
    albums: albums.filter((album): album is AlbumRecord => album !== undefined),
    hasMore: rows.length > limit,
    records: kept.length
  };
}
