// The offline download queue: albums wait in order and are downloaded one at a time, track after
// track, into the `tracks` folder, with the album's progress in percent. The waiting albums are
// kept in web storage, so a reload or a restart finds them again; the main layout resumes them.
// The shell writes each file under a temporary name and renames it when complete, so a file
// together with its downloads row always means a whole copy.
import { downloadTrackFile, removeTrackFile, trackFileExists } from '$shell/appStorage';
import { captureEvent } from '$shell/analytics';
import { useLiveQuery } from '$shell/liveQuery.svelte';
import { readLocalJson, writeLocalJson } from '$shell/storage';
import { resolveLikedItem } from '$library/queries';
import { LOCAL_RENDERER_HREF, resolveTrackHref, type ResolvableTrack } from '$library/trackAddress';
import { loggableAddress } from '$library/sources/smbProxy.svelte';
import { rendererRegistry } from '$playback/renderers.svelte';
import { isDownloaded, markDownloaded, unmarkDownloaded } from './downloadsTable';

export const DOWNLOAD_QUEUE_KEY = 'downloadQueue';
const SAVE_DELAY_MS = 500;

export type QueuedTrack = ResolvableTrack;
export type TrackOutcome = 'downloaded' | 'skipped' | 'failed';
export interface AlbumCounts {
  total: number;
  downloaded: number;
  skipped: number;
  failed: number;
}
export interface RemovalResult {
  removed: number;
  failed: number;
  results: { trackId: string; offline: 'no' | 'yes' }[];
}

/** One album of the queue; `progress` lives in memory only and is reactive. */
export class QueuedDownload {
  progress = $state(0);
  constructor(
    readonly albumId: string,
    readonly tracks: readonly QueuedTrack[]
  ) {}
}

/** The queue in order: the head is the album being downloaded or the next one to be. */
export const downloadQueue: QueuedDownload[] = $state([]);
const runner = $state({ running: false });

export function isDownloadQueueRunning(): boolean {
  return runner.running;
}

// ---- saving and loading ----

let saveTimer: ReturnType<typeof setTimeout> | undefined;

export function saveDownloadQueue(): void {
  clearTimeout(saveTimer);
  saveTimer = undefined;
  writeLocalJson(
    DOWNLOAD_QUEUE_KEY,
    downloadQueue.map(({ albumId, tracks }) => ({ albumId, tracks }))
  );
}

function askForSave(): void {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(saveDownloadQueue, SAVE_DELAY_MS);
}

/** Reads the stored list into the queue at 0 %; a value that is not a list is logged and left as it is. */
export function loadDownloadQueue(): void {
  let stored: unknown;
  try {
    stored = readLocalJson<unknown>(DOWNLOAD_QUEUE_KEY);
  } catch (error) {
    console.warn('DOWNLOAD QUEUE | UNREADABLE |', error);
    return;
  }
  if (stored === undefined) return;
  if (!Array.isArray(stored)) {
    console.warn('DOWNLOAD QUEUE | UNREADABLE |', 'not a list');
    return;
  }
  const entries = stored.filter(
    (entry): entry is { albumId: string; tracks: QueuedTrack[] } =>
      typeof entry?.albumId === 'string' && Array.isArray(entry.tracks)
  );
  downloadQueue.splice(0, downloadQueue.length, ...entries.map((e) => new QueuedDownload(e.albumId, e.tracks)));
}

// ---- the runner ----

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** One track; never rejects. */
export async function downloadTrack(track: QueuedTrack): Promise<TrackOutcome> {
  try {
    const [stored, recorded] = await Promise.all([
      trackFileExists(track.trackId),
      isDownloaded({ itemId: track.trackId, type: 'track' })
    ]);
    if (stored && recorded) return 'skipped';
    const { href: url } = await resolveTrackHref(track, rendererRegistry.selectedRendererHref || LOCAL_RENDERER_HREF);
    console.info('DOWNLOAD TRACK | START |', { title: track.title, url: loggableAddress(url) });
    await downloadTrackFile({ url, filename: track.trackId });
    console.info('DOWNLOAD TRACK | STORED |', { title: track.title, url: loggableAddress(url) });
    await markDownloaded({ itemId: track.trackId, type: 'track' });
    return 'downloaded';
  } catch (error) {
    console.error(`DOWNLOAD ALBUM | TRACK FAILED | ${track.title} (${track.trackId})`, errorText(error));
    return 'failed';
  }
}

/** The entry's tracks in order, one at a time, with the progress after each. */
export async function downloadAlbumTracks(entry: QueuedDownload): Promise<AlbumCounts> {
  const counts: AlbumCounts = { total: entry.tracks.length, downloaded: 0, skipped: 0, failed: 0 };
  for (const track of entry.tracks) {
    counts[await downloadTrack(track)]++;
    const done = counts.downloaded + counts.skipped + counts.failed;
    entry.progress = Math.floor((done / counts.total) * 100 + 0.5);
  }
  if (counts.failed > 0 || counts.skipped > 0) console.warn('DOWNLOAD ALBUM | INCOMPLETE |', counts);
  captureEvent('album_download_completed', { ...counts });
  return counts;
}

/** One album; its row is written only when no track failed. */
export async function downloadAlbum(entry: QueuedDownload): Promise<AlbumCounts> {
  const counts = await downloadAlbumTracks(entry);
  if (counts.failed === 0) await markDownloaded({ itemId: entry.albumId, type: 'album' });
  return counts;
}

/** Works the queue down to empty, one album at a time; a second call while it runs returns at once. */
export async function processDownloadQueue(): Promise<void> {
  while (!runner.running && downloadQueue.length > 0) {
    runner.running = true;
    const head = downloadQueue[0];
    try {
      await downloadAlbum(head);
    } catch (error) {
      console.error('DOWNLOAD QUEUE | FAILED |', { albumId: head.albumId, error: errorText(error) });
    }
    downloadQueue.splice(downloadQueue.indexOf(head), 1);
    askForSave();
    runner.running = false;
  }
}

// ---- what the interface calls ----

/** Adds the album unless it is queued already, then runs the queue. */
export async function enqueueAlbumDownload(albumId: string, tracks: readonly QueuedTrack[]): Promise<void> {
  if (downloadQueue.some((entry) => entry.albumId === albumId)) return;
  downloadQueue.push(new QueuedDownload(albumId, [...tracks]));
  askForSave();
  await processDownloadQueue();
}

export function downloadProgress(albumId: string): number {
  const entry = downloadQueue.find((e) => e.albumId === albumId);
  if (!entry) throw new Error(`Album ${albumId} not in download queue`);
  return entry.progress;
}

/** Runs the queue loaded at start from 0 %; does nothing while it runs or when it is empty. */
export async function resumeDownloadQueue(): Promise<void> {
  if (runner.running || downloadQueue.length === 0) return;
  for (const entry of downloadQueue) entry.progress = 0;
  await processDownloadQueue();
}

/**
 * Deletes each track's file, then its row, one after the other; a track whose file cannot be
 * deleted keeps its row. A row whose file is already gone is still deleted: the copy is gone
 * either way. Never rejects.
 */
export async function removeOfflineTracks(tracks: readonly QueuedTrack[]): Promise<RemovalResult> {
  const result: RemovalResult = { removed: 0, failed: 0, results: [] };
  for (const { trackId } of tracks) {
    try {
      if (await trackFileExists(trackId)) await removeTrackFile(trackId);
      else if (!(await isDownloaded({ itemId: trackId, type: 'track' })))
        throw new Error(`no offline copy of ${trackId}`);
      await unmarkDownloaded({ itemId: trackId });
      result.removed++;
      result.results.push({ trackId, offline: 'no' });
    } catch (error) {
      console.warn(`REMOVE TRACK | FAILED | ${trackId}`, errorText(error));
      result.failed++;
      result.results.push({ trackId, offline: 'yes' });
    }
  }
  return result;
}

/** The queue for display, each entry with its album record when the album exists. */
export function useDownloadQueue() {
  return useLiveQuery(
    () =>
      Promise.all(
        downloadQueue.map(({ albumId, tracks, progress }) => resolveLikedItem({ albumId, tracks, progress }))
      ),
    () => downloadQueue.map((entry) => `${entry.albumId}:${entry.progress}`).join(',')
  );
}

// The queue is set up once per page: the stored list is read and saved again on unload.
loadDownloadQueue();
if (typeof window !== 'undefined') window.addEventListener('beforeunload', saveDownloadQueue);
