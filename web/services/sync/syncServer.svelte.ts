// The interface's side of the export server: it starts the native server once the search index
// is ready, keeps the server's address and pairing code in `syncServer`, and answers the two
// kinds of peer request the native side hands over as events.
import { invoke, listen } from '$shell/native';
import { db } from '$library/database';
import { getAlbum, updateAlbum } from '$library/queries';
import type { AlbumRecord } from '$library/records';
import { searchState } from '$library/search/search.svelte';
import { backupFolder, type SyncExportPath } from '../backup/backupFolder.svelte';
import { remove } from '$shell/plugins';
import { prepareSyncExport, replaceFile } from '../backup/backupFiles';
import { withPairingCode } from './importLink';

export interface SyncServerState {
  url?: string;
  code?: string;
  running: boolean;
  exportedFolder?: string;
  error?: string;
}

/** What the interface knows of this computer's export server, for the life of the page. */
export const syncServer: SyncServerState = $state({
  url: undefined,
  code: undefined,
  running: false,
  exportedFolder: undefined,
  error: undefined
});

/**
 * A pause of pairing: after five wrong codes the native side draws a new code and refuses every
 * attempt for a while. `until` is when the pause ends (milliseconds since the epoch).
 */
export const pairingLockout: { until?: number } = $state({ until: undefined });

const started = $state({ value: false });

/** Set by the first start that found the search index ready; never reset. */
export function syncServerStarted(): boolean {
  return started.value;
}

function exportPath(): SyncExportPath {
  const path = backupFolder.syncExportPath;
  if (!path) throw new Error('The sync export path is not known yet.');
  return path;
}

/** A peer's request for the export, as the native side announces it. */
export interface SyncDataRequest {
  /** Names the request; the document is handed over for it alone. */
  requestId: string;
  /** The file the document goes to, drawn by the native side for this request. */
  fullPath: string;
}

/**
 * The sync form as it may cross the network: SMB passwords stay on this computer (the code that
 * guards the request travels in the same request, so it cannot protect them). A library that
 * had one carries `passwordRequired`, and the importing computer asks its user for it. Beside
 * the tables, `stayed_behind` counts what is not sent: folder albums (their files are here) and
 * likes.
 */
export async function prepareSyncDocument(): Promise<Record<string, unknown>> {
  const document = await prepareSyncExport();
  if (Array.isArray(document.libraries))
    document.libraries = document.libraries.map((library: Record<string, unknown>) => {
      if (library === null || typeof library !== 'object' || !('password' in library)) return library;
      const { password, ...rest } = library;
      return password ? { ...rest, passwordRequired: true } : rest;
    });
  // what the document leaves here, so the importing side can tell its user
  const sent = Array.isArray(document.albums) ? document.albums.length : 0;
  document.stayed_behind = {
    folderAlbums: Math.max(0, (await db.albums.count()) - sent),
    likes: await db.likes.count()
  };
  return document;
}

// One document built at a time: a burst of requests does not hold several copies of the library.
let exportWrites: Promise<unknown> = Promise.resolve();
// The newest request: an older one still queued was overtaken and ended already.
let newestRequest: string | undefined;

/**
 * Builds the document for one request and writes it to the request's own file, then tells the
 * native side. A request that ended meanwhile gets nothing written; a file written for a request
 * that ended before the notification reached it is removed by the native side, and any failure
 * here removes it too, so the document never outlives its request on disk.
 */
export function answerSyncDataRequest(request: SyncDataRequest): Promise<void> {
  const { requestId, fullPath } = request;
  newestRequest = requestId;
  const answer = exportWrites.then(async () => {
    if (requestId !== newestRequest) return;
    try {
      const document = await prepareSyncDocument();
      if (requestId !== newestRequest) return;
      await replaceFile(fullPath, JSON.stringify(document));
      await invoke('notify_sync_ready', { requestId });
    } catch (failure) {
      await remove(fullPath).catch(() => undefined);
      throw failure;
    }
  });
  exportWrites = answer.catch(() => undefined);
  return answer;
}

async function startNativeServer(path: SyncExportPath): Promise<void> {
  const answer = await invoke<string>('start_export_server', { fullPath: path.fullPath });
  const { url, code } = JSON.parse(answer) as { url: string; code: string };
  syncServer.url = url;
  syncServer.code = code;
  syncServer.exportedFolder = path.folder;
  syncServer.running = true;
}

function markFailed(failure: unknown): void {
  syncServer.running = false;
  syncServer.error = failure instanceof Error && failure.message ? failure.message : String(failure);
}

/** Stops any server of an earlier page load, then starts one; never fails. */
export async function startSyncServer(): Promise<void> {
  try {
    await invoke('stop_export_server');
    await startNativeServer(exportPath());
    console.info('SYNC SERVER | Started successfully');
  } catch (failure) {
    console.warn('SYNC SERVER | Failed to start:', failure);
    markFailed(failure);
  }
}

/**
 * Starts the server again; a failure marks it not running and throws. No export is written
 * ahead: each peer request gets its own, written while it waits.
 */
export async function restartSyncServer(): Promise<void> {
  try {
    if (syncServer.running) await invoke('stop_export_server');
    await startNativeServer(exportPath());
  } catch (failure) {
    markFailed(failure);
    throw failure;
  }
}

/**
 * The album fields a peer's update may change (the native side refuses any other): the
 * descriptive ones this interface edits itself. Keys, sources and library state stay local.
 */
export const ALBUM_UPDATE_FIELDS = [
  'title',
  'albumartist',
  'genre',
  'format',
  'type',
  'status',
  'edition',
  'media',
  'musicbrainz_albumid',
  'musicbrainz_releasegroupid',
  'types',
  'styles',
  'musicbrainz_albumartistid',
  'year',
  'disks'
] as const;

/** Applies the update's allowed fields to the album when this library holds it. */
export async function answerAlbumReceived(album: AlbumRecord): Promise<void> {
  const known = await getAlbum(album.albumId);
  if (known) {
    const changes = Object.fromEntries(
      ALBUM_UPDATE_FIELDS.filter((field) => Object.hasOwn(album, field)).map((field) => [field, album[field]])
    );
    if (Object.keys(changes).length > 0) await updateAlbum(album.albumId, changes);
  }
  await invoke('notify_album_update', { found: known !== undefined });
}

/** The native side drew a new pairing code (after wrong codes): show and link the one in force. */
function takeRedrawnCode(code: string): void {
  syncServer.code = code;
  if (syncServer.url) syncServer.url = withPairingCode(syncServer.url, code);
}

function takeLockout(seconds: number): void {
  if (Number.isFinite(seconds) && seconds > 0) pairingLockout.until = Date.now() + seconds * 1000;
}

function logFailure(what: string) {
  return (failure: unknown) => console.error(`SYNC SERVER | ${what} failed:`, failure);
}

/** Starts the service on the first call that finds the search index ready. */
export function startSyncServerOnce(): void {
  if (!searchState.ready || started.value) return;
  console.info('SYNC SERVER | Search ready, starting server...');
  started.value = true;
  void listen<SyncDataRequest>(
    'sync-data-requested',
    ({ payload }) => void answerSyncDataRequest(payload).catch(logFailure('Sync export'))
  );
  void listen<AlbumRecord>(
    'album-received',
    ({ payload }) => void answerAlbumReceived(payload).catch(logFailure('Album update'))
  );
  void listen<{ code: string }>('export-code-changed', ({ payload }) => takeRedrawnCode(payload.code));
  void listen<{ lockoutSeconds: number }>('export-code-attempts-refused', ({ payload }) =>
    takeLockout(Number(payload?.lockoutSeconds))
  );
  void backupFolder.initSyncExportPath().then(startSyncServer);
}
