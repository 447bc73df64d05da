// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const ingested = vi.hoisted(() => ({
  calls: [] as [string, boolean][],
  failing: new Set<string>(),
  /** Folders whose ingestion waits for this before it ends. */
  waiting: new Map<string, Promise<unknown>>()
}));
vi.mock('../ingest/ingestFolder', () => ({
  ingestFolder: vi.fn(async (sourceId: string, _libraryId: string, fast: boolean) => {
    ingested.calls.push([sourceId, fast]);
    await ingested.waiting.get(sourceId);
    if (ingested.failing.has(sourceId)) throw new TypeError(`broken ${sourceId}`);
    return { total: 1 };
  }),
  groupedAlbumStores: () => undefined
}));

import { db } from '../database';
import { FolderSyncState } from '../folders';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries, getLibrary } from '../registry.svelte';
import { hasActiveJobs, activeJobs } from './queue.svelte';
import {
  FOLDERS_IN_FLIGHT,
  ingestAllLibrariesOnce,
  ingestLibrary,
  iterateFoldersToSync,
  pipelineServices,
  queueIngestJob,
  runLibraryScan
} from './pipeline';

const rebuild = vi.fn(async () => undefined);
pipelineServices.rebuildSearchIndex = rebuild;

beforeEach(async () => {
  ingested.calls.length = 0;
  ingested.failing.clear();
  ingested.waiting.clear();
  rebuild.mockClear();
  clearLibraries();
  await freshDatabase();
  addLibrary({ libraryId: 'L', type: 'filesystem', rootPath: '/m', enabled: false });
  await db.folders.bulkAdd([
    {
      sourceId: 'filesystem::L::/m/b',
      libraryId: 'L',
      sourceType: 'filesystem',
      title: 'b',
      synced: FolderSyncState.QUICK
    },
    {
      sourceId: 'filesystem::L::/m/a',
      libraryId: 'L',
      sourceType: 'filesystem',
      title: 'a',
      synced: FolderSyncState.PENDING
    },
    {
      sourceId: 'filesystem::L::/m/c',
      libraryId: 'L',
      sourceType: 'filesystem',
      title: 'c',
      synced: FolderSyncState.FAILED
    }
  ]);
});

describe('ingest passes', () => {
  it('a folder that is slow to end holds back no later start, and every folder is reported in folder order', async () => {
    const sourceIds = Array.from({ length: FOLDERS_IN_FLIGHT.localFast + 4 }, (_, n) => `filesystem::L::/m/p${n + 10}`);
    await db.folders.bulkAdd(
      sourceIds.map((sourceId) => ({
        sourceId,
        libraryId: 'L',
        sourceType: 'filesystem' as const,
        title: sourceId,
        synced: FolderSyncState.PENDING
      }))
    );
    // the first folder ends only once the folder after the first full set in flight has started
    const last = sourceIds[FOLDERS_IN_FLIGHT.localFast];
    ingested.waiting.set(
      sourceIds[0],
      vi.waitFor(() => expect(ingested.calls.map(([sourceId]) => sourceId)).toContain(last), {
        timeout: 30_000,
        interval: 5
      })
    );
    // (held back, the wait would end in a failure and that folder's record would be an error)
    const reported: [string, string][] = [];
    for await (const record of iterateFoldersToSync('L', true)) reported.push([record.sourceId, record.type]);
    expect(reported).toEqual(['filesystem::L::/m/a', ...sourceIds].map((sourceId) => [sourceId, 'progress']));
  });

  it('a library with nothing to read is ingested without counting the database', async () => {
    await db.folders.where('libraryId').equals('L').modify({ synced: FolderSyncState.COMPLETE });
    const counts = vi.spyOn(db.tracks, 'count');
    try {
      await ingestLibrary(
        'L',
        () => false,
        () => {}
      );
      expect(ingested.calls).toEqual([]);
      expect(getLibrary('L').importedAt).toBeTruthy();
      expect(counts).not.toHaveBeenCalled();
    } finally {
      counts.mockRestore();
    }
  });

  it('a fast pass over PENDING, a deep pass over PENDING and QUICK, by sourceId; failures become warnings', async () => {
    ingested.failing.add('filesystem::L::/m/b');
    const warnings: unknown[] = [];
    await ingestLibrary(
      'L',
      () => false,
      (record) => warnings.push(record)
    );
    expect(ingested.calls).toEqual([
      ['filesystem::L::/m/a', true],
      ['filesystem::L::/m/a', false],
      ['filesystem::L::/m/b', false]
    ]);
    expect(warnings).toEqual([
      expect.objectContaining({
        type: 'error',
        sourceId: 'filesystem::L::/m/b',
        title: 'b',
        name: 'TypeError',
        content: 'broken filesystem::L::/m/b'
      })
    ]);
    expect(rebuild).toHaveBeenCalledTimes(1);
    expect(getLibrary('L')).toMatchObject({ enabled: true, importedAt: expect.any(String) });
  });

  it('a stop during the fast pass skips the deep pass, the re-index and the stamp, and still chains the enrichment', async () => {
    const enriched: string[] = [];
    pipelineServices.enrichLibrary = async function* (libraryId) {
      enriched.push(libraryId);
      yield* [];
    };
    const job = queueIngestJob('L', true);
    job.requestCancel();
    await new Promise((r) => setTimeout(r, 0));
    job.requestCancel();
    await job.finished;
    await vi.waitFor(() => expect(hasActiveJobs('L')).toBe(false));
    expect(job.status).toBe('done');
    expect(ingested.calls.every(([, fast]) => fast)).toBe(true);
    expect(rebuild).not.toHaveBeenCalled();
    expect(getLibrary('L').importedAt).toBeUndefined();
    expect(enriched).toEqual(['L']);
  });

  it('an ingest with nothing to read still stamps the library, without a re-index', async () => {
    await db.folders.clear();
    await ingestLibrary(
      'L',
      () => false,
      () => {}
    );
    expect(rebuild).not.toHaveBeenCalled();
    expect(getLibrary('L').importedAt).toEqual(expect.any(String));
  });
});

describe('scans and start-up', () => {
  it('refuses an unknown library type and an unknown library', async () => {
    addLibrary({ libraryId: 'W', type: 'weird' as never, enabled: true });
    await expect(runLibraryScan('W')).rejects.toThrow('Unknown library type: weird');
    await expect(runLibraryScan('nope')).rejects.toThrow('CRITICAL | Library not found | id: nope');
  });

  it('queues one ingest per enabled library once per page load', () => {
    addLibrary({ libraryId: 'E', type: 'filesystem', rootPath: '/e', enabled: true });
    ingestAllLibrariesOnce();
    ingestAllLibrariesOnce();
    expect(
      activeJobs()
        .filter((job) => job.type === 'ingest')
        .map((job) => job.libraryId)
    ).toEqual(['E']);
  });
});
