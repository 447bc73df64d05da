// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$shell/native', () => ({
  listen: vi.fn(async () => () => {}),
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === 'plugin:path|resolve_directory') return '/data';
    if (cmd === 'plugin:path|join') return (args.paths as string[]).join('/');
    if (cmd === 'plugin:path|dirname') return String(args.path).replace(/\/[^/]*$/, '');
    throw new Error(`unexpected ${cmd}`);
  })
}));

import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import { backupFolder, importTables } from './index';

beforeEach(async () => {
  localStorage.clear();
  await freshDatabase();
});

describe('services', () => {
  it('importTables stores the known tables by key and ignores the rest', async () => {
    await db.artists.put({ artistId: 'a', name: 'Old' });
    await importTables({
      artists: [{ artistId: 'a', name: 'New' }, { artistId: 'b' }],
      albums: [{ albumId: 'x' }],
      nonsense: [{ id: 1 }]
    });
    expect((await db.artists.get('a'))?.name).toBe('New');
    expect([await db.artists.count(), await db.albums.count()]).toEqual([2, 1]);
  });

  it('the backup folder is the chosen one, else exports of the data folder, and nothing before init', async () => {
    expect(backupFolder.backupFolderPath()).toBeUndefined();
    await backupFolder.init();
    expect(backupFolder.syncExportPath).toEqual({
      fullPath: '/data/exports/sync-database.json',
      folder: '/data/exports'
    });
    expect(backupFolder.backupFolderPath()).toBe('/data/exports');
    backupFolder.setBackupFolderPath('/mnt/backup');
    expect(backupFolder.backupFolderPath()).toBe('/mnt/backup');
  });
});
