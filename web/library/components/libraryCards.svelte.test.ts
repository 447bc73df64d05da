// @vitest-environment happy-dom
// The library page's count cards when the page turns to another library: the counts are those of
// the library now shown, made from what the cards keep, without reading every record again.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));

import LibraryInsights from './LibraryInsights.svelte';
import LibraryFolderStats from './LibraryFolderStats.svelte';
import { db } from '../database';
import { FolderState, FolderSyncState } from '../folders';
import { libraryInsights } from '../insights';
import { freshDatabase } from '$testing/testDatabase';
import { tableWatch } from '$testing/tableWatch';
import { mountBox } from '$testing/mountBox';

const box = mountBox();
const text = (testId: string) => box.target.querySelector(`[data-testid="${testId}"]`)?.textContent?.trim();

// the records read and the counts asked while the cards are shown
const asked = { records: 0, counts: 0 };
const watch = tableWatch('card-reads', (table) => ({
  async query(request) {
    const answer = await table.query(request);
    if (request.values) asked.records += answer.result.length;
    return answer;
  },
  async getMany(request) {
    asked.records += request.keys.length;
    return table.getMany(request);
  },
  async count(request) {
    asked.counts += 1;
    return table.count(request);
  }
}));

beforeEach(async () => {
  db.close();
  db.use(watch);
  await freshDatabase();
  const album = (albumId: string, libraryId: string, format: string) =>
    ({ albumId, libraryId, libraryIds: [libraryId], artistId: `artist-${albumId}`, format }) as never;
  await db.albums.bulkPut([album('a1', 'L1', 'lp'), album('a2', 'L1', 'ep'), album('b1', 'L2', 'single')]);
  await db.tracks.bulkPut(
    [
      ['t1', 'a1'],
      ['t2', 'a1'],
      ['t3', 'a2'],
      ['t4', 'b1']
    ].map(([trackId, albumId]) => ({ trackId, albumId })) as never
  );
  const { COMPLETE, FAILED, PENDING } = FolderSyncState;
  await db.folders.bulkPut(
    (
      [
        ['L1', COMPLETE],
        ['L1', COMPLETE],
        ['L2', FAILED],
        ['L2', PENDING],
        ['L2', PENDING]
      ] as const
    ).map(([libraryId, synced], n) => ({
      sourceId: `filesystem::${libraryId}::/f${n}`,
      libraryId,
      synced,
      state: FolderState.ACTIVE
    }))
  );
});
afterEach(() => {
  db.close();
  db.unuse({ stack: 'dbcore', name: 'card-reads' });
});

describe('the count cards turned to another library', () => {
  it('the insights panel shows the new library counted from what it keeps', async () => {
    const props = $state({ libraryId: 'L1' });
    box.show(LibraryInsights, props);
    await vi.waitFor(() => {
      flushSync();
      expect([text('insights-albums'), text('insights-tracks')]).toEqual(['2', '3']);
    });
    const expected = await libraryInsights({ libraryId: 'L2' });
    Object.assign(asked, { records: 0, counts: 0 });
    props.libraryId = 'L2';
    flushSync();
    expect([text('insights-albums'), text('insights-tracks'), text('insights-formats')]).toEqual([
      String(expected.albums),
      String(expected.tracks),
      `${expected.lps} / ${expected.eps} / ${expected.singles}`
    ]);
    expect([expected.albums, expected.tracks]).toEqual([1, 1]);
    expect(asked).toEqual({ records: 0, counts: 0 });
  });

  it('the folder card shows the new library counted from what it keeps', async () => {
    const props = $state({ libraryId: 'L1' });
    box.show(LibraryFolderStats, props);
    await vi.waitFor(() => {
      flushSync();
      expect([text('ingest-complete'), text('ingest-failed')]).toEqual(['2', '0']);
    });
    Object.assign(asked, { records: 0, counts: 0 });
    props.libraryId = 'L2';
    flushSync();
    expect([text('folder-active'), text('ingest-pending'), text('ingest-complete'), text('ingest-failed')]).toEqual([
      '3',
      '2',
      '0',
      '1'
    ]);
    expect(box.target.querySelector('[data-testid="ingest-failed"]')?.getAttribute('href')).toBe(
      '/app/browse/ingest-failed/L2'
    );
    expect(asked).toEqual({ records: 0, counts: 0 });
  });
});
