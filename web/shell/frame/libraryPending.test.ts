// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { db } from '$library/database';
import { freshDatabase } from '$library/testDatabase';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import { connectivity } from '$shell/connectivity.svelte';
import { isLibraryReachable, rebuildSearchIndex, searchIndex } from './libraryPending';

beforeEach(async () => {
  clearLibraries();
  await freshDatabase();
  connectivity.override = undefined;
});

describe('search index', () => {
  it('indexes only tracks of albums held by an enabled library, with prefix and typo matches', async () => {
    addLibrary({ libraryId: 'on', type: 'dlna', enabled: true });
    addLibrary({ libraryId: 'off', type: 'dlna', enabled: false });
    await db.albums.bulkPut([
      { albumId: 'a', libraryIds: ['on'] },
      { albumId: 'b', libraryIds: ['off'] }
    ]);
    await db.tracks.bulkPut([
      { trackId: 't1', albumId: 'a', title: 'Neon Dust', artist: 'DJ Solar', album: 'Waves' },
      { trackId: 't2', albumId: 'b', title: 'Neon Lights', artist: 'MC Lunar', album: 'Motion' }
    ]);
    expect(await rebuildSearchIndex()).toEqual({ tracks: 1 });
    expect(searchIndex.search('neo').map((r) => r.id)).toEqual(['t1']);
    expect(searchIndex.search('solr')[0]).toMatchObject({ id: 't1', title: 'Neon Dust', albumId: 'a' });
    expect(searchIndex.search('lunar')).toEqual([]);
  });
});

describe('isLibraryReachable', () => {
  it.each([
    [{ type: 'filesystem', pathAvailable: true }, undefined, true],
    [{ type: 'filesystem', pathAvailable: false }, undefined, false],
    [{ type: 'smb', lanAvailable: true }, undefined, true],
    [{ type: 'smb', lanAvailable: true }, 'offline', false],
    [{ type: 'dlna', lanAvailable: false, tailscaleAvailable: true }, undefined, true],
    [{ type: 'dlna' }, 'online', false]
  ] as const)('%o with override %s', (fields, override, reachable) => {
    addLibrary({ libraryId: 'x', ...fields });
    connectivity.override = override;
    expect(isLibraryReachable('x')).toBe(reachable);
  });

  it('an unknown library fails with the registry text', () => {
    expect(() => isLibraryReachable('nope')).toThrow(/^CRITICAL \| Library not found \| id: nope url: /);
  });
});
