import { describe, expect, it } from 'vitest';
import { activeJobs, hasActiveJobs, queueJob, type JobRecord } from './queue.svelte';

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { open, opened };
}

describe('job queue', () => {
  it('runs jobs one at a time in queue order over libraries; failures do not hold up the rest', async () => {
    const log: string[] = [];
    const first = gate();
    const a = queueJob('scan', 'L1', 'Scan folders', async () => {
      log.push('a start');
      await first.opened;
      log.push('a end');
      return 'scanned';
    });
    const b = queueJob('ingest', 'L2', 'Ingest metadata', async () => {
      log.push('b');
      throw 'plain text failure';
    });
    const c = queueJob('enrich', 'L1', 'MusicBrainz enrichment', () => log.push('c'));
    b.requestCancel();
    expect(a.status).toBe('pending');
    await new Promise((r) => setTimeout(r, 0));
    expect(a.status).toBe('running');
    expect([hasActiveJobs('L1'), hasActiveJobs('L2'), hasActiveJobs('L3')]).toEqual([true, true, false]);
    expect(activeJobs().map((job) => job.jobId)).toEqual([a.jobId, b.jobId, c.jobId]);
    // a job queued while another runs waits for it
    await new Promise((r) => setTimeout(r, 10));
    expect(log).toEqual(['a start']);
    first.open();
    const ended: JobRecord[] = await Promise.all([a.finished, b.finished, c.finished]);
    expect(log).toEqual(['a start', 'a end', 'b', 'c']);
    expect(ended.map((job) => job.status)).toEqual(['done', 'failed', 'done']);
    expect(a.result).toBe('scanned');
    expect(b.error).toBeInstanceOf(Error);
    expect(b.error?.message).toBe('plain text failure');
    expect(b.cancelRequested).toBe(false);
    expect(b.finishedAt).not.toBe('');
    expect(activeJobs('L1')).toEqual([]);
    expect(hasActiveJobs()).toBe(false);
    expect(c.jobId.split(':')).toEqual(['enrich', 'L1', expect.stringMatching(/^\d+$/), '2']);
  });

  it('a job queued after the queue went idle starts at once', async () => {
    const job = queueJob('scan', 'L3', 'Scan folders', async () => 1);
    expect((await job.finished).status).toBe('done');
    expect(job.jobId.endsWith(':3')).toBe(true);
  });
});
