// What the interface calls of enrichment, covers, sync, backup and offline downloads. The parts
// that exist so far: backup and restore with the database document (in backup/), the deep-link
// listener, the sync with a second device (in sync/), the download state and the
// recommendation marks; downloads come later.
import { goto } from '$app/navigation';
import { resolve } from '$app/paths';
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import { listen, type UnlistenFn } from '$shell/native';
import { useLiveQuery } from '$shell/liveQuery.svelte';
import { db } from '$library/database';
import { pipelineServices } from '$library/sync/pipeline';
import { enrichLibrary } from './musicbrainz/enrichment';
import { importRoute, parseImportLink } from './sync/importLink';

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
    console.info('DEEPLINK | URLs |', payload);
    // a link that starts like an import link but is no URL stops here, with the parse error
    const address = parseImportLink(payload);
    if (!address) {
      console.warn('DEEPLINK |', 'No supported deep link found');
      return;
    }
    const path = resolve(importRoute(address));
    console.info('DEEPLINK | Redirect |', path);
    void goto(path);
  });
}

// ---- offline downloads ----

export interface QueuedDownload {
  albumId: string;
  tracks: unknown[];
  progress: number;
}

/** Albums waiting for or in offline download, by album identifier. */
export const downloadQueue = new SvelteMap<string, QueuedDownload>();

/** Nothing queues offline downloads yet, so there is never a queue to resume. */
export async function resumeDownloadQueue(): Promise<void> {}

/** Live: true while the `downloads` table holds a record of this item. */
export function useDownloaded(itemId: () => string | undefined, _type: 'album' | 'track') {
  return useLiveQuery(
    async () => {
      const id = itemId();
      return id ? (await db.downloads.get(id)) !== undefined : false;
    },
    () => itemId()
  );
}

// ---- recommendations ----

const building = new SvelteSet<string>();

export function isBuildingRecommendations(albumId: string): boolean {
  return building.has(albumId);
}
export function markBuildingRecommendations(albumId: string): void {
  building.add(albumId);
}
export function unmarkBuildingRecommendations(albumId: string): void {
  building.delete(albumId);
}
export function anyBuildingRecommendations(): boolean {
  return building.size > 0;
}

// ---- sync with a second device ----

export {
  answerAlbumReceived,
  answerSyncDataRequest,
  restartSyncServer,
  startSyncServer,
  startSyncServerOnce,
  syncServer,
  syncServerStarted,
  writeSyncExport,
  type SyncServerState
} from './sync/syncServer.svelte';
export {
  buildImportLink,
  checkImportAddress,
  hostOf,
  importRoute,
  parseImportLink,
  withPairingCode
} from './sync/importLink';
export { createSequence, type Sequence, type Stage, type Step } from './sync/sequence.svelte';
export { importPeerLibraries, importPeerTables, importSequence } from './sync/peerImport';
