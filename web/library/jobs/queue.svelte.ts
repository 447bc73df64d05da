// The job queue of the library work (scans, ingestion, enrichment): one in-memory queue per page
// load that runs its jobs strictly one at a time, first in, first out over all libraries. Every
// job is an observable record, so pages can show progress and disable buttons while work is on.

import { filterSeries, mapSeries } from '$shell/series';
import { toError } from '$shell/errors';

export type JobType = 'scan' | 'ingest' | 'enrich';
export type JobStatus = 'pending' | 'running' | 'done' | 'failed';

export interface JobRecord {
  jobId: string;
  type: JobType;
  libraryId: string;
  label: string;
  status: JobStatus;
  errors: unknown[];
  scanFolders: number;
  cancelRequested: boolean;
  queuedAt: string;
  startedAt: string;
  finishedAt: string;
  finished: Promise<JobRecord>;
  resolveFinished: (job: JobRecord) => void;
  run: (job: JobRecord) => unknown;
  requestCancel: () => void;
  result?: unknown;
  error?: Error;
  enrichCurrent?: number;
  enrichTotal?: number;
}

const jobs: JobRecord[] = [];
const active: JobRecord[] = $state([]);
const activeByLibrary: Record<string, JobRecord[]> = $state({});
let draining = false;
let queuedCount = 0;

export function queueJob(type: JobType, libraryId: string, label: string, run: (job: JobRecord) => unknown): JobRecord {
  const now = Date.now();
  let resolveFinished!: (job: JobRecord) => void;
  const finished = new Promise<JobRecord>((resolve) => (resolveFinished = resolve));
  const job: JobRecord = $state({
    jobId: [type, libraryId, now, queuedCount++].join(':'),
    type,
    libraryId,
    label,
    status: 'pending',
    errors: [],
    scanFolders: 0,
    cancelRequested: false,
    queuedAt: new Date(now).toISOString(),
    startedAt: '',
    finishedAt: '',
    finished,
    resolveFinished,
    run,
    requestCancel: () => {
      job.cancelRequested = true;
    }
  });
  jobs.push(job);
  active.push(job);
  (activeByLibrary[libraryId] ??= []).push(job);
  void drainQueue();
  return job;
}

/** The active (pending or running) jobs of a library, or of all libraries, in queue order. */
export function activeJobs(libraryId?: string): JobRecord[] {
  if (!libraryId) return active;
  return activeByLibrary[libraryId] ?? [];
}

export function hasActiveJobs(libraryId?: string): boolean {
  return activeJobs(libraryId).length > 0;
}

function removeFrom(list: JobRecord[] | undefined, job: JobRecord) {
  if (!list) return;
  const index = list.indexOf(job);
  if (index >= 0) list.splice(index, 1);
}

async function runJob(job: JobRecord): Promise<void> {
  job.status = 'running';
  job.startedAt = new Date().toISOString();
  delete job.error;
  // a stop asked for while the job was still pending is dropped
  job.cancelRequested = false;
  try {
    job.result = await job.run(job);
    job.status = 'done';
  } catch (failure) {
    job.status = 'failed';
    job.error = toError(failure);
    throw job.error;
  } finally {
    job.finishedAt = new Date().toISOString();
    removeFrom(active, job);
    removeFrom(activeByLibrary[job.libraryId], job);
    job.resolveFinished(job);
  }
}

const pendingJobs = () => filterSeries(jobs, (job) => job.status === 'pending');

async function drainQueue(): Promise<void> {
  // the flag is tested and set with no wait in between, so only one batch runs at a time
  while (!draining) {
    draining = true;
    try {
      const { results } = await pendingJobs();
      if (results.length > 0) await mapSeries(results, runJob, { strategy: 'collect' });
    } finally {
      draining = false;
    }
    if ((await pendingJobs()).results.length === 0) return;
  }
}
