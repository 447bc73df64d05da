// What an add page does once the user submits: create the library record, scan its folders as a
// job and show how many folders the scan found; continuing opens the library's page with a
// request to ingest it.

import { resolve } from '$app/paths';
import type { ResolvedPathname } from '$app/types';
import { queueScanJob, type ScanReport } from '../jobs/pipeline';
import { errorMessage } from '$shell/errors';

export type AddStep = 'idle' | 'creating' | 'scanning' | 'scanned' | 'failed';

export const INGEST_REQUEST = 'ingest';

export function libraryPageHref(libraryId: string, requestIngest = false): ResolvedPathname {
  return resolve(`/app/library/${encodeURIComponent(libraryId)}${requestIngest ? `?${INGEST_REQUEST}=1` : ''}`);
}

export class AddLibraryFlow {
  step = $state<AddStep>('idle');
  libraryId = $state<string | undefined>();
  foldersFound = $state<number | undefined>();
  /** The failure of creating the library or of its scan, as a text. */
  error = $state<string | undefined>();

  get busy(): boolean {
    return this.step === 'creating' || this.step === 'scanning';
  }

  /** The page to continue to once the scan is done: the library page, which then ingests. */
  get continueHref(): ResolvedPathname | undefined {
    return this.step === 'scanned' && this.libraryId ? libraryPageHref(this.libraryId, true) : undefined;
  }

  /**
   * Runs `create` (which stores the record and answers its identifier), then the scan job. A
   * failure of either is kept in `error`; the record of a failed scan stays registered.
   */
  async run(create: () => string | Promise<string>): Promise<void> {
    if (this.busy) return;
    this.error = undefined;
    this.foldersFound = undefined;
    this.step = 'creating';
    try {
      this.libraryId = await create();
      this.step = 'scanning';
      const job = await queueScanJob(this.libraryId).finished;
      if (job.status === 'failed') throw job.error ?? new Error('Scan failed');
      this.foldersFound = (job.result as ScanReport).scanned.albums;
      this.step = 'scanned';
    } catch (failure) {
      this.error = errorMessage(failure);
      this.step = 'failed';
    }
  }
}
