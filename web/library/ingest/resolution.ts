// Keeps albums consistent when folders of their sources have gone: an album with no source left
// is deleted, one with a single source left is rebuilt from it, one with several is flagged for
// the user to choose. Also the album sources view and the counts of flagged albums.

import { db } from '../database';
import { FolderState, listMissingFolders } from '../folders';
import { deleteAlbumTracks, eachAlbumReadOfAll } from '../queries';
import type { AlbumRecord, FolderRecord } from '../records';
import { withoutRepeats } from '../records';
import { rebuildAlbum, ResolutionStatus, type IngestOptions } from './ingestFolder';

export interface ResolutionCounts {
  autoResolved: number;
  deleted: number;
  manualRequired: number;
}

async function deleteFolderRecords(sourceIds: string[]): Promise<void> {
  if (sourceIds.length > 0) await db.folders.bulkDelete(sourceIds);
}

export async function resolveMissingSources(options: IngestOptions = {}): Promise<ResolutionCounts> {
  const none = { autoResolved: 0, deleted: 0, manualRequired: 0 };
  const missing = new Set((await listMissingFolders()).map((folder) => folder.sourceId));
  if (missing.size === 0) return none;
  const affected = (await db.albums.orderBy('albumId').toArray()).filter((album) =>
    (album.sourceIds ?? []).some((sourceId) => missing.has(sourceId))
  );
  if (affected.length === 0) return none;

  const groups = { remove: [] as AlbumRecord[], rebuild: [] as AlbumRecord[], manual: [] as AlbumRecord[] };
  const remaining = (album: AlbumRecord) => (album.sourceIds ?? []).filter((sourceId) => !missing.has(sourceId));
  const gone = (album: AlbumRecord) => (album.sourceIds ?? []).filter((sourceId) => missing.has(sourceId));
  for (const album of affected) {
    const left = remaining(album).length;
    (left === 0 ? groups.remove : left === 1 ? groups.rebuild : groups.manual).push(album);
  }

  for (const album of groups.remove) {
    await db.transaction('rw', db.albums, db.tracks, db.folders, async () => {
      await deleteAlbumTracks(album.albumId);
      await db.albums.delete(album.albumId);
      await deleteFolderRecords(gone(album));
    });
  }

  for (const album of groups.rebuild) {
    const [sourceId] = remaining(album);
    const folder = await db.folders.get(sourceId);
    if (!folder) {
      // a source of a deleted library: nothing is left to rebuild the album from
      await db.transaction('rw', db.albums, db.tracks, db.folders, async () => {
        await deleteAlbumTracks(album.albumId);
        await db.albums.delete(album.albumId);
        await deleteFolderRecords(gone(album));
      });
      continue;
    }
    await rebuildAlbum(
      album,
      { sourceId, libraryId: folder.libraryId },
      () => deleteFolderRecords(gone(album)),
      options
    );
  }

  for (const album of groups.manual) {
    const left = remaining(album);
    await db.transaction('rw', db.albums, db.folders, async () => {
      const records = (await db.folders.bulkGet(left)).filter((folder): folder is FolderRecord => !!folder);
      await deleteFolderRecords(gone(album));
      const changes: Partial<AlbumRecord> = {
        sourceIds: left,
        libraryIds: withoutRepeats(records.map((folder) => folder.libraryId)),
        resolutionStatus: ResolutionStatus.MANUAL_RESOLUTION_NEEDED
      };
      if (album.sourceId && missing.has(album.sourceId)) {
        changes.sourceId = left[0];
        if (records[0]) changes.libraryId = records[0].libraryId;
      }
      await db.albums.update(album.albumId, changes);
    });
  }

  return { autoResolved: groups.rebuild.length, deleted: groups.remove.length, manualRequired: groups.manual.length };
}

export interface AlbumSourceView {
  sourceId: string;
  libraryId: string;
  sourceType?: string;
  path?: string;
}

export async function listAlbumSources(album: AlbumRecord): Promise<AlbumSourceView[]> {
  const records = await db.folders.bulkGet(album.sourceIds ?? []);
  return records
    .filter((folder): folder is FolderRecord => !!folder && folder.state !== FolderState.MISSING)
    .map(({ sourceId, libraryId, sourceType, path }) => ({ sourceId, libraryId, sourceType, path }));
}

export async function listAlbumsNeedingResolution(): Promise<AlbumRecord[]> {
  return (await db.albums.orderBy('albumId').toArray()).filter((album) => !!album.resolutionStatus);
}

export async function countAlbumsByResolution(status: string, libraryId?: string): Promise<number> {
  let count = 0;
  // read in parts: the library page's live panel runs this again after each write of an ingestion
  await eachAlbumReadOfAll((albums) => {
    for (const album of albums)
      if (album.resolutionStatus === status && (!libraryId || (album.libraryIds ?? []).includes(libraryId))) count += 1;
  });
  return count;
}
export { countAlbumsByResolution as countAlbumsByResolutionStatus };
