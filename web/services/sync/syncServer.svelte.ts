// The interface's side of the export server: it starts the native server once the search index
// is ready, keeps the server's address and pairing code in `syncServer`, and answers the two
// kinds of peer request the native side hands over as events.
import { invoke, listen } from '$shell/native';
import { getAlbum, putAlbum } from '$library/queries';
import type { AlbumRecord } from '$library/records';
import { searchState } from '$library/search.svelte';
import { backupFolder, type SyncExportPath } from '../backup/backupFolder.svelte';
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

// One write of the export at a time: a second request waits for the first, so the file the
// native side reads is always one whole document.
let exportWrites: Promise<unknown> = Promise.resolve();

/** Builds the sync form afresh and writes it whole over the export file; answers its folder. */
export function writeSyncExport(): Promise<SyncExportPath> {
  const write = exportWrites.then(async () => {
    const document = await prepareSyncExport();
    const path = exportPath();
    await replaceFile(path.fullPath, JSON.stringify(document));
    return path;
  });
  exportWrites = write.catch(() => undefined);
  return write;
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

/** Writes a fresh export and starts the server again; a failure marks it not running and throws. */
export async function restartSyncServer(): Promise<void> {
  try {
    if (syncServer.running) await invoke('stop_export_server');
    await startNativeServer(await writeSyncExport());
  } catch (failure) {
    markFailed(failure);
    throw failure;
  }
}

export async function answerSyncDataRequest(): Promise<void> {
  await writeSyncExport();
  await invoke('notify_sync_ready');
}

export async function answerAlbumReceived(album: AlbumRecord): Promise<void> {
  const known = await getAlbum(album.albumId);
  if (known) await putAlbum(album);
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
  void listen('sync-data-requested', () => void answerSyncDataRequest().catch(logFailure('Sync export')));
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
