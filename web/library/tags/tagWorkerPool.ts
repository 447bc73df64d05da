// The tags of local files and of SMB libraries' files read by a few workers, so an ingestion's
// parsing leaves the page's main thread to the database and the interface. Each read goes to the worker with the fewest reads
// under way. Where workers cannot run (a page without them, one that fails to start), the tags
// are read on the main thread as before: the results are the same either way.
import type { IAudioMetadata } from 'music-metadata';
import { invokeKey } from '$shell/plugins';
import { readTags, type TrackItem } from './readTags';
import type { TagWorkerAnswer, TagWorkerRequest } from './tagWorker';
import TagWorker from './tagWorker?worker&inline';

type Metadata = Pick<IAudioMetadata, 'common' | 'format' | 'quality'>;

interface PooledWorker {
  worker: Worker;
  pending: Map<number, QueuedRead>;
}

interface QueuedRead {
  href: string;
  sourceType: string;
  resolve: (metadata: Metadata) => void;
  reject: (error: Error) => void;
}

/** Workers of the pool: a few, leaving cores to the page, the native side and the database. */
export const TAG_WORKERS = Math.max(1, Math.min(4, (globalThis.navigator?.hardwareConcurrency ?? 2) - 2));

let pool: PooledWorker[] | undefined;
let unavailable = typeof Worker === 'undefined';
let nextId = 1;

/** A worker that fails as a whole gives the pool up: its reads, and all later ones, run on the main thread. */
function giveUp(reason: string): void {
  console.warn('TAG WORKERS | Given up |', reason);
  unavailable = true;
  for (const entry of pool ?? []) {
    entry.worker.terminate();
    for (const { href, sourceType, resolve, reject } of entry.pending.values())
      readTags({ href, sourceType }).then(resolve, reject);
    entry.pending.clear();
  }
  pool = undefined;
}

function startPool(): PooledWorker[] {
  return Array.from({ length: TAG_WORKERS }, () => {
    const entry: PooledWorker = { worker: new TagWorker(), pending: new Map() };
    entry.worker.onmessage = ({ data }: MessageEvent<TagWorkerAnswer>) => {
      const waiting = entry.pending.get(data.id);
      if (!waiting) return;
      entry.pending.delete(data.id);
      tagWorkerAnswers += 1;
      if (data.ok) waiting.resolve(data.metadata);
      else waiting.reject(new Error(data.message));
    };
    entry.worker.onerror = (event) => giveUp(`tag worker failed: ${event.message}`);
    const start: TagWorkerRequest = { type: 'start', key: invokeKey(), origin: globalThis.location.origin };
    entry.worker.postMessage(start);
    return entry;
  });
}

/** Files sent to a worker in one request at most: a folder's, or a share of a large one's. */
const READS_PER_REQUEST = 16;

let queued: QueuedRead[] = [];

/**
 * Sends the reads asked for since the last send: those asked for together (the files of one
 * folder, which the album building asks for at once) travel as one request, whose files a worker
 * fetches in one native call.
 */
function sendQueued(): void {
  const reads = queued;
  queued = [];
  if (unavailable || !pool) {
    for (const { href, sourceType, resolve, reject } of reads) readTags({ href, sourceType }).then(resolve, reject);
    return;
  }
  for (let start = 0; start < reads.length; start += READS_PER_REQUEST) {
    const entry = pool.reduce((least, candidate) => (candidate.pending.size < least.pending.size ? candidate : least));
    const request: TagWorkerRequest = { type: 'read', reads: [] };
    for (const waiting of reads.slice(start, start + READS_PER_REQUEST)) {
      const id = nextId++;
      entry.pending.set(id, waiting);
      request.reads.push({ id, href: waiting.href, sourceType: waiting.sourceType });
    }
    entry.worker.postMessage(request);
  }
}

function readInWorker(href: string, sourceType: string): Promise<Metadata> {
  pool ??= startPool();
  return new Promise((resolve, reject) => {
    if (queued.length === 0) queueMicrotask(sendQueued);
    queued.push({ href, sourceType, resolve, reject });
  });
}

/** Items the workers read: local files, and SMB libraries' files (from the share, by the proxy address). */
const readInPool = (href: string, sourceType: string) =>
  href.startsWith('file://') || (sourceType === 'smb' && (href.startsWith('http://') || href.startsWith('https://')));

/** Reads the workers answered, all told: where it stays 0 after local reads, the page read them itself. */
export let tagWorkerAnswers = 0;

/** `readTags`, with local and SMB files read in the pool. */
export function readTagsInPool(item: { href?: string; sourceType: string }): Promise<Metadata> {
  // an item without an address is refused by readTags in its own words
  const onPage = () => readTags(item as Pick<TrackItem, 'href' | 'sourceType'>);
  if (unavailable || typeof item.href !== 'string' || !readInPool(item.href, item.sourceType)) return onPage();
  try {
    return readInWorker(item.href, item.sourceType);
  } catch {
    // the page refused to start a worker
    unavailable = true;
    return onPage();
  }
}
