// The library sync pipeline: the scan, ingest and enrich jobs of a library, their chaining, and
// the start-up ingestion of every enabled library once per page load.

import { errorMessage } from '$shell/errors';
import { FolderSyncState, listFoldersByStatus, resetLibraryFolders } from '../folders';
import { countLibraryRecords } from '../queries';
import { db } from '../database';
import {
  getLibrary,
  listLibraries,
  markLibraryImported,
  markLibraryScanned,
  type LibraryRecord
} from '../registry.svelte';
import { queueJob, type JobRecord } from './queue.svelte';
import { recordScanLeftOut } from './leftOut.svelte';
import { groupedAlbumStores, ingestFolder, type IngestOptions, type IngestResult } from '../ingest/ingestFolder';
import { reclaimFolders, syncLibraryFolders } from '../ingest/folderSync';
import { resolveMissingSources } from '../ingest/resolution';
import { FastPassReads } from '../ingest/fastPassReads';
import { FolderOrder } from '../ingest/folderOrder';
import { READS_IN_FLIGHT } from '../cataloguing/albumBuilder';
import { scanFolderLibrary, scanSmbLibrary, type FolderDescriptor, type ScanListings } from '../sources/librarySources';
import { scanMediaServerLibrary } from '../dlna/mediaServerSource';
import type { ScanProblem } from '../sources/nativeCommands';

export interface EnrichProgress {
  current: number;
  total: number;
  albumId?: string;
  error?: unknown;
}

/** Services the pipeline calls that live in other subsystems; each is wired by its owner. */
export const pipelineServices: {
  rebuildSearchIndex: () => Promise<unknown>;
  enrichLibrary: (libraryId: string, shouldStop: () => boolean) => AsyncIterable<EnrichProgress>;
  ingest: IngestOptions;
} = {
  rebuildSearchIndex: async () => (await import('../search/search.svelte')).rebuildSearchIndex(),
  enrichLibrary: async function* () {},
  ingest: {}
};

export interface ScanReport {
  scanned: { albums: number };
  added: { albums: number };
  skipped: number;
  missing: number;
  resolved: number;
  /** Folders and files the scan had to leave out (unreadable, names not valid UTF-8), by path. */
  problems: ScanProblem[];
}

/** `listings` keeps the folder items a local scan listed (see `ScanListings`). */
export interface ScanOptions {
  onProgress?: (count: number) => void;
  listings?: ScanListings;
}

export async function scanLibraryFolders(
  library: LibraryRecord,
  options: ScanOptions = {}
): Promise<{ results: FolderDescriptor[]; problems?: ScanProblem[] }> {
  switch (library.type) {
    case 'dlna':
      return scanMediaServerLibrary(library);
    case 'filesystem':
      return scanFolderLibrary(library.libraryId, library.rootPath as string, options.onProgress, options.listings);
    case 'smb':
      return scanSmbLibrary(library);
    default:
      throw new Error(`Unknown library type: ${(library as { type: unknown }).type}`);
  }
}

export async function scanLibrary(library: LibraryRecord, options: ScanOptions = {}): Promise<ScanReport> {
  const { results, problems = [] } = await scanLibraryFolders(library, options);
  for (const problem of problems) console.warn('SCAN LIBRARY | Left out |', problem);
  if (results.length === 0) {
    // An empty listing of a source that held folders is taken for a source that failed to list
    // (an unmounted disk, a share that answered nothing), not for a library emptied on purpose:
    // marking every folder missing would delete the library's albums.
    const known = await db.folders.where('libraryId').equals(library.libraryId).count();
    if (known > 0) throw new Error(`Library source listed no folders, albums kept: ${library.libraryId}`);
  }
  const { reclaimed } = await reclaimFolders(results);
  const { added, skipped, missing, active } = await syncLibraryFolders(library.libraryId, results);
  const { autoResolved, deleted, manualRequired } = await resolveMissingSources(pipelineServices.ingest);
  console.info('INGESTED FOLDERS:', {
    added,
    skipped,
    reclaimed,
    missing,
    active,
    autoResolved,
    deleted,
    manualRequired
  });
  return {
    scanned: { albums: results.length },
    added: { albums: added },
    skipped,
    missing,
    resolved: autoResolved,
    problems
  };
}

export async function runLibraryScan(
  libraryId: string,
  onProgress?: (count: number) => void,
  listings?: ScanListings
): Promise<ScanReport> {
  const library = getLibrary(libraryId);
  try {
    const report = await scanLibrary(library, { onProgress, listings });
    // kept as the library's list of what was left out until its next scan
    recordScanLeftOut(libraryId, report.problems);
    markLibraryScanned(libraryId);
    console.info('IMPORT LIBRARY | Report:', report);
    return report;
  } catch (error) {
    console.warn('SCAN LIBRARY | FAILED |', error);
    throw error;
  }
}

export type PassRecord =
  | { type: 'progress'; sourceId: string; content: IngestResult; totals: PassTotals }
  | { type: 'error'; sourceId: string; title?: string; name?: string; content: string; totals: PassTotals };

export interface PassTotals {
  artists: number;
  albums: number;
  tracks: number;
  toSync: number;
}

/**
 * Folders ingested at once, so their reads overlap and their albums share transactions. A deep
 * pass reads several files of each folder at once (a folder's local files all together), a fast
 * pass one at a time. Passes over local folders take many more: they ask no server, and the more
 * albums wait to be stored, the fewer transactions store them (a transaction costs about as much
 * for one album as for a dozen), while a fast pass's folder holds one file's tags. A deep pass
 * over an SMB share's folders reads each folder's files together as a local pass does, and takes
 * half as many folders: their windows come from the share through a few reader processes on the
 * native side, which that many folders keep busy, and every file in flight asks the server.
 */
export const FOLDERS_IN_FLIGHT = { deep: 4, fast: 4 * READS_IN_FLIGHT, localFast: 64, localDeep: 32, smbDeep: 16 };

export async function* iterateFoldersToSync(
  libraryId: string,
  fast = false,
  shouldStop: () => boolean = () => false,
  options: IngestOptions = pipelineServices.ingest
): AsyncGenerator<PassRecord> {
  const statuses = fast ? [FolderSyncState.PENDING] : [FolderSyncState.PENDING, FolderSyncState.QUICK];
  const folders = await listFoldersByStatus(libraryId, statuses);
  // the counts go out only with a folder's record: a pass with nothing to read (every library's
  // at start, mostly) does not count the tracks of the whole database
  if (folders.length === 0) return;
  const totals = { ...(await countLibraryRecords()), toSync: folders.length };
  // an album that several of the folders give is stored as if they were stored in this order
  const passOptions: IngestOptions = { ...options, order: new FolderOrder(folders.map((folder) => folder.sourceId)) };
  const ingest = async (folder: (typeof folders)[number]): Promise<PassRecord> => {
    try {
      const content = await ingestFolder(folder.sourceId, folder.libraryId, fast, passOptions, folder);
      return { type: 'progress', sourceId: folder.sourceId, content, totals };
    } catch (error) {
      return {
        type: 'error',
        sourceId: folder.sourceId,
        title: folder.title,
        name: error instanceof Error ? error.name : undefined,
        content: errorMessage(error),
        totals
      };
    }
  };
  // A few folders in flight, started and reported in folder order. A folder that ends while one
  // before it still runs waits to be reported, but no longer holds back the next folder's start:
  // one slow folder at the head would otherwise leave the others' places idle.
  const every = (sourceType: string) => folders.every((folder) => folder.sourceType === sourceType);
  const width = fast
    ? every('filesystem')
      ? FOLDERS_IN_FLIGHT.localFast
      : FOLDERS_IN_FLIGHT.fast
    : every('filesystem')
      ? FOLDERS_IN_FLIGHT.localDeep
      : every('smb')
        ? FOLDERS_IN_FLIGHT.smbDeep
        : FOLDERS_IN_FLIGHT.deep;
  const started: { record?: PassRecord }[] = [];
  let running = 0;
  let wake = () => {};
  const start = (folder: (typeof folders)[number]) => {
    const entry: { record?: PassRecord } = {};
    running += 1;
    started.push(entry);
    // `ingest` answers every failure as a record: it never rejects
    void ingest(folder).then((record) => {
      entry.record = record;
      running -= 1;
      wake();
    });
  };
  let next = 0;
  for (;;) {
    while (running < width && next < folders.length && !shouldStop()) start(folders[next++]);
    if (started.length === 0) return;
    const head = started[0].record;
    if (head) {
      started.shift();
      yield head;
      continue;
    }
    await new Promise<void>((resolve) => (wake = resolve));
  }
}

export async function runIngestPass({
  title,
  fast = false,
  libraryId,
  shouldStop,
  onWarning,
  options = pipelineServices.ingest
}: {
  title: string;
  fast?: boolean;
  libraryId: string;
  shouldStop: () => boolean;
  onWarning: (record: PassRecord) => void;
  options?: IngestOptions;
}): Promise<{ total: number }> {
  console.debug('IMPORT LIBRARY | Started |', { libraryId, fast });
  console.debug('IMPORT LIBRARY | Stage |', title);
  let current = 0;
  let total = 0;
  for await (const record of iterateFoldersToSync(libraryId, fast, shouldStop, options)) {
    if (record.type === 'error') {
      onWarning(record);
      continue;
    }
    current += 1;
    total = record.totals.toSync;
    console.info('IMPORT LIBRARY PROGRESS |', { current, toSync: record.totals.toSync });
  }
  console.debug('IMPORT LIBRARY | Completed:', total);
  return { total };
}

/**
 * The fast pass, then the deep pass. `listings`: the folder items of the scan this ingestion
 * follows at once, which spare listing those folders again; the ingestion takes them (the map is
 * emptied), so they are held no longer than it runs.
 */
export async function ingestLibrary(
  libraryId: string,
  shouldStop: () => boolean,
  onWarning: (record: PassRecord) => void,
  listings?: ScanListings
): Promise<void> {
  // the deep pass takes the files the fast pass read from here instead of reading them again
  const reads = new FastPassReads(undefined, listings);
  listings?.clear();
  const passOptions = (fast: boolean): IngestOptions => ({
    ...pipelineServices.ingest,
    readItemTags: reads.reader(fast, pipelineServices.ingest.readItemTags),
    listItems: reads.lister(fast),
    stores: groupedAlbumStores()
  });
  try {
    const fast = await runIngestPass({
      title: 'Fast sync',
      fast: true,
      libraryId,
      shouldStop,
      onWarning,
      options: passOptions(true)
    });
    const deep = shouldStop()
      ? { total: 0 }
      : await runIngestPass({ title: 'Deep sync', libraryId, shouldStop, onWarning, options: passOptions(false) });
    if (shouldStop()) {
      console.info('IMPORT LIBRARY | Stopped |', libraryId);
      return;
    }
    if (fast.total + deep.total !== 0) {
      console.info('IMPORT LIBRARY | Run in memory re-index.');
      await pipelineServices.rebuildSearchIndex();
    }
    markLibraryImported(libraryId);
  } catch (error) {
    console.warn('INGEST LIBRARY | FAILED |', error);
    throw error;
  }
}

export async function runEnrichment(
  libraryId: string,
  shouldStop: () => boolean,
  onProgress: (current: number, total: number) => void
): Promise<{ total: number }> {
  console.debug('ENRICH LIBRARY | Started |', libraryId);
  let total = 0;
  for await (const progress of pipelineServices.enrichLibrary(libraryId, shouldStop)) {
    console.debug('ENRICH LIBRARY PROGRESS |', { current: progress.current, total: progress.total });
    if (progress.error) console.warn('ENRICH LIBRARY | Error', progress);
    total = progress.total;
    onProgress(progress.current, progress.total);
  }
  console.debug('ENRICH LIBRARY | Completed:', total);
  return { total };
}

export function queueScanJob(libraryId: string, listings?: ScanListings): JobRecord {
  return queueJob('scan', libraryId, 'Scan folders', async (job) => {
    const report = await runLibraryScan(
      libraryId,
      (count) => {
        job.scanFolders = count;
      },
      listings
    );
    for (const problem of report.problems)
      job.errors.push({ type: 'error', sourceId: problem.path, title: problem.path, content: problem.message });
    return report;
  });
}

export function queueEnrichJob(libraryId: string): JobRecord {
  return queueJob('enrich', libraryId, 'MusicBrainz enrichment', (job) =>
    runEnrichment(
      libraryId,
      () => job.cancelRequested,
      (current, total) => {
        job.enrichCurrent = current;
        job.enrichTotal = total;
      }
    )
  );
}

export function queueIngestJob(libraryId: string, chainEnrich = false, listings?: ScanListings): JobRecord {
  return queueJob('ingest', libraryId, 'Ingest metadata', async (job) => {
    await ingestLibrary(
      libraryId,
      () => job.cancelRequested,
      (record) => {
        job.errors.push(record);
      },
      listings
    );
    if (chainEnrich) queueEnrichJob(libraryId);
  });
}

export function queueScanAndIngest(libraryId: string): JobRecord {
  // the ingestion chained to the scan takes the folder items the scan has just listed
  const listings: ScanListings = new Map();
  const scan = queueScanJob(libraryId, listings);
  void scan.finished.then((job) => {
    if (job.status === 'done') queueIngestJob(libraryId, true, listings);
  });
  return scan;
}

/** The library page's reset: every folder back to PENDING, then a full ingest and enrichment. */
export async function resetAndIngestLibrary(libraryId: string): Promise<JobRecord> {
  await resetLibraryFolders(libraryId);
  return queueIngestJob(libraryId, true);
}

let startedOnce = false;

export function ingestAllLibrariesOnce(): void {
  if (startedOnce) return;
  startedOnce = true;
  for (const library of listLibraries({ disabled: false })) queueIngestJob(library.libraryId, true);
}
