// What the interface calls of enrichment, covers, sync, backup and offline downloads. The parts
// that exist so far: backup and restore with the database document (in backup/), the deep-link
// listener, the offline downloads (in downloads/) and the album recommendations; the sync server
// comes later.
import { goto } from '$app/navigation';
import { resolve } from '$app/paths';
import { listen, type UnlistenFn } from '$shell/native';
import { pipelineServices } from '$library/sync/pipeline';
import { enrichLibrary } from './musicbrainz/enrichment';

// The library's enrich job runs the MusicBrainz enrichment.
pipelineServices.enrichLibrary = (libraryId, shouldStop) => enrichLibrary(libraryId, shouldStop);

// ---- backup, restore and the database document ----

export { backupFolder, BACKUP_FOLDER_KEY, type SyncExportPath } from './backup/backupFolder.svelte';
export {
  backupDatabase,
  backupExists,
  importDocument,
  prepareSyncExport,
  readBackupSummary,
  restoreDatabase,
  restoreDocument,
  writeBackupFile,
  type WriteResult
} from './backup/backupFiles';
export {
  backupSummary,
  clearAllTables,
  DocumentError,
  exportAllTables,
  exportSyncTables,
  importTables,
  type BackupSummary
} from './backup/databaseDocument';

// ---- deep links ----

/** Handles links that reach the running program; answers the removal of the listener. */
export async function listenDeepLinks(): Promise<UnlistenFn> {
  return listen<string[]>('deep-link://new-url', ({ payload }) => {
    const urls = Array.isArray(payload) ? payload : [];
    console.info('DEEPLINK | URLs |', urls);
    const link = urls.find((url) => typeof url === 'string' && url.startsWith('korvel://import'));
    if (!link) {
      console.warn('DEEPLINK |', 'No supported deep link found');
      return;
    }
    const src = new URL(link).searchParams.get('src') ?? '';
    const path = resolve(`/app/import?src=${encodeURIComponent(src)}`);
    console.info('DEEPLINK | Redirect |', path);
    void goto(path);
  });
}

// ---- offline downloads ----

export {
  downloadQueue,
  downloadProgress,
  enqueueAlbumDownload,
  isDownloadQueueRunning,
  removeOfflineTracks,
  resumeDownloadQueue,
  useDownloadQueue,
  QueuedDownload,
  type QueuedTrack
} from './downloads/downloadQueue.svelte';
export {
  countDownloadedAlbums,
  countDownloads,
  downloadedIds,
  getDownload,
  isDownloaded,
  listDownloadedAlbumsPage,
  markDownloaded,
  unmarkDownloaded,
  useDownloaded
} from './downloads/downloadsTable';
export { default as AlbumDownloadToggle } from './downloads/AlbumDownloadToggle.svelte';

// ---- recommendations ----

export * from './recommendations';

// ---- sync server ----

/** The sync export server is not built yet; nothing is started. */
export function startSyncServerOnce(): void {}
