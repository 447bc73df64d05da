// What the interface calls of enrichment, covers, sync, backup and offline downloads. The parts
// that exist so far: the backup folder store, the deep-link listener, the table import, the
// download state and the recommendation marks; the sync server and downloads come later.
import { goto } from '$app/navigation';
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import { listen, type UnlistenFn } from '$shell/native';
import { localDataFolder, syncExportFile } from '$shell/appStorage';
import { joinPath } from '$shell/plugins';
import { useLiveQuery } from '$shell/liveQuery.svelte';
import { db } from '$library/database';
import { pipelineServices } from '$library/sync/pipeline';
import { enrichLibrary } from './musicbrainz/enrichment';

// The library's enrich job runs the MusicBrainz enrichment.
pipelineServices.enrichLibrary = (libraryId, shouldStop) => enrichLibrary(libraryId, shouldStop);

// ---- backup folder ----

export const BACKUP_FOLDER_KEY = 'backup_folder_path';

class BackupFolderStore {
  syncExportPath: string | undefined = undefined;
  defaultFolder: string | undefined = undefined;

  /** Resolves the sync export path and the default backup folder (`exports` of the data folder). */
  async init(): Promise<void> {
    this.syncExportPath = (await syncExportFile()).fullPath;
    this.defaultFolder = await joinPath(await localDataFolder(), 'exports');
  }

  /** The folder the user chose, else the default one; nothing before `init`. */
  backupFolderPath(): string | undefined {
    const chosen = typeof localStorage === 'undefined' ? null : localStorage.getItem(BACKUP_FOLDER_KEY);
    return chosen || this.defaultFolder;
  }
}

export const backupFolder = new BackupFolderStore();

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
    const path = `/app/import?src=${encodeURIComponent(src)}`;
    console.info('DEEPLINK | Redirect |', path);
    void goto(path);
  });
}

// ---- table import ----

/** Stores the records of each known table the document holds, replacing by key, all in parallel. */
export async function importTables(document: Record<string, unknown[]>): Promise<void> {
  const known = new Set(db.tables.map((table) => table.name));
  await Promise.all(
    Object.entries(document)
      .filter(([name, records]) => known.has(name) && Array.isArray(records))
      .map(([name, records]) => db.table(name).bulkPut(records))
  );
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

// ---- sync server ----

/** The sync export server is not built yet; nothing is started. */
export function startSyncServerOnce(): void {}
