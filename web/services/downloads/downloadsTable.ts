// The `downloads` table: one row per track whose offline file is stored and one per album whose
// last download had no failed track. The download queue and the album toggle write it; the
// browse, home and album pages read it through here. A row can outlive its file (a restored
// backup, a file deleted outside the program): readers that need the file test it as well.
import { db } from '$library/database';
import { getAlbums } from '$library/queries';
import type { AlbumRecord, DownloadRecord, LikeType } from '$library/records';
import { useLiveQuery } from '$shell/liveQuery.svelte';

/** Writes the row, replacing one with the same `itemId`; `offlineAt` defaults to now. */
export async function markDownloaded({
  itemId,
  type,
  offlineAt = new Date().toISOString()
}: {
  itemId: string;
  type: LikeType;
  offlineAt?: string;
}): Promise<void> {
  await db.downloads.put({ itemId, type, offlineAt });
}

/** Deletes the row of `itemId`; none is no error. */
export async function unmarkDownloaded({ itemId }: { itemId: string }): Promise<void> {
  await db.downloads.delete(itemId);
}

export function getDownload({ itemId }: { itemId: string }): Promise<DownloadRecord | undefined> {
  return db.downloads.get(itemId);
}

/** True when a row of `itemId` exists; track and album identifiers never collide, so `type` is not compared. */
export async function isDownloaded({ itemId }: { itemId: string; type?: LikeType }): Promise<boolean> {
  return (await db.downloads.get(itemId)) !== undefined;
}

/** The item identifiers of the download records of one type. */
export async function downloadedIds({ type }: { type: LikeType }): Promise<Set<string>> {
  return new Set(await db.downloads.where('type').equals(type).primaryKeys());
}

/** Rows of both types. */
export function countDownloads(): Promise<number> {
  return db.downloads.count();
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

/** Live: true while the table holds a row of the item; looked up anew when the identifier or type changes. */
export function useDownloaded(itemId: () => string | undefined, type: LikeType) {
  return useLiveQuery(
    async () => {
      const id = itemId();
      return id ? isDownloaded({ itemId: id, type }) : false;
    },
    () => [itemId(), type]
  );
}
