// Local files' tags read by a few workers, so an ingestion's parsing leaves the page's main
// thread to the database and the interface. Each read goes to the worker with the fewest reads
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
  pending: Map<number, { href: string; resolve: (metadata: Metadata) => void; reject: (error: Error) => void }>;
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
    for (const { href, resolve, reject } of entry.pending.values())
      readTags({ href, sourceType: 'filesystem' }).then(resolve, reject);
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

function readInWorker(href: string): Promise<Metadata> {
  pool ??= startPool();
  const entry = pool.reduce((least, candidate) => (candidate.pending.size < least.pending.size ? candidate : least));
  const id = nextId++;
  return new Promise((resolve, reject) => {
    entry.pending.set(id, { href, resolve, reject });
    const request: TagWorkerRequest = { type: 'read', id, href };
    entry.worker.postMessage(request);
  });
}

/** Reads the workers answered, all told: where it stays 0 after local reads, the page read them itself. */
export let tagWorkerAnswers = 0;

/** `readTags`, with local files read in the pool. */
export function readTagsInPool(item: { href?: string; sourceType: string }): Promise<Metadata> {
  // an item without an address is refused by readTags in its own words
  const onPage = () => readTags(item as Pick<TrackItem, 'href' | 'sourceType'>);
  if (unavailable || typeof item.href !== 'string' || !item.href.startsWith('file://')) return onPage();
  try {
    return readInWorker(item.href);
  } catch {
    // the page refused to start a worker
    unavailable = true;
    return onPage();
  }
}
