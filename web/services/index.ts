// What the interface calls of enrichment, covers, sync, backup and offline downloads. The parts
// that exist so far: backup and restore with the database document (in backup/), covers (in
// covers/) and the lyrics lookup (in lyrics/), the deep-link listener, the sync with a second
// device (in sync/), the offline downloads (in downloads/) and the album recommendations.
import { goto } from '$app/navigation';
import { resolve } from '$app/paths';
import { listen, type UnlistenFn } from '$shell/native';
import { pipelineServices } from '$library/jobs/pipeline';
import { enrichLibrary } from './musicbrainz/enrichment';
import { importRoute, parseImportLink } from './sync/importLink';
import { announceImportLink } from './sync/importLinks.svelte';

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
  parseBackupText,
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
export { librariesNamedBy, restoreLibraryRecords, type MissingLibrary } from './backup/backupLibraries';

// ---- covers and lyrics ----

export { countCovers, deleteCover, getCover, markCoverAvailable, markCoverMissing } from './covers/coverRecords';
export { CoverNotFoundError, downloadAlbumCover } from './covers/coverDownload';
export { lookupLyrics, type LyricsAnswer } from './lyrics/lookupLyrics';

// ---- deep links ----

/** Handles links that reach the running program; answers the removal of the listener. */
export async function listenDeepLinks(): Promise<UnlistenFn> {
  return listen<string[]>('deep-link://new-url', ({ payload }) => {
    // an import link carries the pairing code: the log counts the links, it does not show them
    console.info('DEEPLINK | URLs |', Array.isArray(payload) ? payload.length : 1);
    // a link that starts like an import link but is no URL stops here, with the parse error
    const address = parseImportLink(payload);
    if (!address) {
      console.warn('DEEPLINK |', 'No supported deep link found');
      return;
    }
    const path = resolve(importRoute(address));
    console.info('DEEPLINK | Import link');
    announceImportLink(address);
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

// ---- sync with a second device ----

export {
  answerAlbumReceived,
  answerSyncDataRequest,
  pairingLockout,
  restartSyncServer,
  startSyncServer,
  startSyncServerOnce,
  syncServer,
  syncServerStarted,
  prepareSyncDocument,
  type SyncServerState
} from './sync/syncServer.svelte';
export { arrivedImportLink } from './sync/importLinks.svelte';
export {
  buildImportLink,
  checkImportAddress,
  hostOf,
  importRoute,
  parseImportLink,
  withPairingCode
} from './sync/importLink';
export { createSequence, type Sequence, type Stage, type Step } from './sync/sequence.svelte';
export {
  ImportFailure,
  importPeerDocument,
  importSequence,
  setImportedLibraryPassword,
  type ImportFailureKind,
  type ImportSummary
} from './sync/peerImport';
