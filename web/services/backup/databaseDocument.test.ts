// @vitest-environment happy-dom
import type { CommandArgs } from '$testing/commandArgs';
import 'fake-indexeddb/auto';
import {
  mkdtempSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, posix } from 'node:path';
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';

const DATA = mkdtempSync(join(tmpdir(), 'korvel-backup-test-'));

// The native side over a scratch folder of the real file system.
async function native(cmd: string, a: CommandArgs): Promise<unknown> {
  switch (cmd) {
    case 'plugin:path|resolve_directory':
      return DATA;
    case 'plugin:path|join':
      return posix.join(...a.paths);
    case 'plugin:path|dirname':
      return dirname(a.path);
    case 'plugin:fs|mkdir':
      mkdirSync(a.path, { recursive: true });
      return null;
    case 'plugin:fs|write_file':
      writeFileSync(a.path, a.data);
      return null;
    case 'plugin:fs|read_text_file':
      return readFileSync(a.path, 'utf8');
    case 'plugin:fs|exists':
      return existsSync(a.path);
    case 'plugin:fs|rename':
      renameSync(a.oldPath, a.newPath);
      return null;
    case 'plugin:fs|remove':
      rmSync(a.path);
      return null;
    case 'plugin:log|log':
      return null;
  }
  throw `unexpected ${cmd}`;
}

vi.mock('$shell/native', () => ({ invoke: vi.fn((cmd: string, a: Record<string, unknown>) => native(cmd, a)) }));

import { db, SCHEMA_VERSION } from '$library/database';
import { SEARCH_REVISION_TABLE } from '$library/search/searchLibraryChanges';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import { searchIndex } from '$library/search/search.svelte';
import { freshDatabase } from '$testing/testDatabase';
import { stubByteRoute } from '$testing/byteRoute';
import {
  backupSummary,
  checkBackupDocument,
  clearAllTables,
  composeBackupForm,
  importTables,
  replaceDatabase
} from './databaseDocument';
import {
  backupDatabase,
  backupExists,
  importDocument,
  prepareSyncExport,
  readBackupSummary,
  restoreDatabase,
  writeBackupFile
} from './backupFiles';
import { BackupFolderStore } from './backupFolder.svelte';
import { allTables, backupTables, importableTables, syncTables } from './tableGroups';

stubByteRoute(native);

beforeEach(async () => {
  localStorage.clear();
  clearLibraries();
  await freshDatabase();
});
afterAll(() => rmSync(DATA, { recursive: true, force: true }));

/** A small library over every carried table, all under one prefix. */
async function fillLibrary(prefix: string, libraryIds: string[] = ['dlna-x']) {
  await db.table('artists').bulkPut([{ artistId: `${prefix}-ar` }]);
  await db
    .table('albums')
    .bulkPut([{ albumId: `${prefix}-al`, artistId: `${prefix}-ar`, libraryIds, title: 'Saltmarsh' }]);
  await db
    .table('tracks')
    .bulkPut([1, 2].map((n) => ({ trackId: `${prefix}-t${n}`, albumId: `${prefix}-al`, title: `Tide ${n}` })));
  await db.table('playlists').put({ id: `${prefix}-pl`, name: 'Mornings' });
  await db.table('playlistTracks').put({ playlistId: `${prefix}-pl`, trackId: `${prefix}-t1`, position: 0 });
  await db.table('lyrics').put({ trackId: `${prefix}-t1`, content: 'la' });
  await db.table('likes').put({ itemId: `${prefix}-al`, type: 'album' });
  await db.table('playbackHistory').put({ trackId: `${prefix}-t2`, albumId: `${prefix}-al`, timestamp: 5 });
  await db.table('downloads').bulkPut([
    { itemId: `${prefix}-al`, type: 'album' },
    { itemId: `${prefix}-t1`, type: 'track' }
  ]);
  await db.table('folders').put({ sourceId: `${prefix}-f`, libraryId: 'x' });
  await db.table('covers').put({ albumId: `${prefix}-al`, status: 'available' });
  await db.table('logs').put({ operation: 'ingest', timestamp: 1 });
  await db.table('selections').put({ key: 'home', lastUpdate: 1 });
  await db.table('recommendations').put({ seedItemId: `${prefix}-al`, seedItemType: 'album', date: 1 });
}

async function counts(): Promise<Record<string, number>> {
  return Object.fromEntries(await Promise.all(allTables.map(async (name) => [name, await db.table(name).count()])));
}

const BACKUP_LIST = [
  'artists',
  'albums',
  'tracks',
  'playlists',
  'playlistTracks',
  'lyrics',
  'likes',
  'playbackHistory',
  'downloads',
  'folders'
];

describe('table groups', () => {
  it.each([
    ['importable', importableTables, [...BACKUP_LIST.slice(0, 9), 'covers', 'folders']],
    ['backup', backupTables, BACKUP_LIST],
    ['sync', syncTables, ['artists', 'albums', 'tracks', 'playlists', 'playlistTracks']]
  ])('%s tables', (_, group, expected) => expect([...group]).toEqual(expected));

  it("allTables is exactly the schema's library tables", () => {
    const library = db.tables.map((t) => t.name).filter((name) => name !== SEARCH_REVISION_TABLE);
    expect([...allTables].sort()).toEqual(library.sort());
  });
});

describe('document forms', () => {
  it('the backup form: its keys in order, the counts, records in key order, no covers or housekeeping', async () => {
    await fillLibrary('b');
    await db.table('artists').put({ artistId: 'a-first' });
    await backupDatabase({ folderPath: join(DATA, 'keys') });
    const text = readFileSync(join(DATA, 'keys', 'database.json'), 'utf8');
    expect(text).not.toMatch(/\n/);
    const doc = JSON.parse(text);
    expect(Object.keys(doc)).toEqual([
      'version',
      'export_date',
      'total_albums',
      'total_tracks',
      'total_artists',
      'total_likes',
      'total_offline_albums',
      'total_folders',
      ...backupTables,
      'libraries'
    ]);
    expect(doc).toMatchObject({
      version: SCHEMA_VERSION,
      total_albums: 1,
      total_tracks: 2,
      total_artists: 2,
      total_likes: 1,
      total_offline_albums: 2,
      total_folders: 1
    });
    expect(doc.export_date).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(doc.artists.map((a: { artistId: string }) => a.artistId)).toEqual(['a-first', 'b-ar']);
  });

  it('an empty database backs up with zero counts and every table present and empty', async () => {
    const doc = composeBackupForm(Object.fromEntries(backupTables.map((n) => [n, []])));
    expect(backupTables.every((n) => Array.isArray(doc[n]) && (doc[n] as unknown[]).length === 0)).toBe(true);
    expect([
      doc.total_albums,
      doc.total_tracks,
      doc.total_artists,
      doc.total_likes,
      doc.total_offline_albums,
      doc.total_folders
    ]).toEqual([0, 0, 0, 0, 0, 0]);
  });

  it('the sync form keeps no folder album, only named artists and non-folder libraries', async () => {
    addLibrary({ libraryId: 'files-1', type: 'filesystem', enabled: false, friendlyName: 'F', rootPath: '/m' });
    addLibrary({ libraryId: 'smb-1', type: 'smb', enabled: true, friendlyName: 'S', host: 'h', share: 's' });
    await db
      .table('artists')
      .bulkPut([{ artistId: 'ar-kept' }, { artistId: 'ar-folder' }, { artistId: 'ar-track-only' }]);
    await db.table('albums').bulkPut([
      { albumId: 'al-both', artistId: 'ar-folder', libraryIds: ['smb-1', 'files-1'] },
      { albumId: 'al-none', artistId: 'ar-kept', libraryIds: [] },
      { albumId: 'al-smb', artistId: '', libraryIds: ['smb-1'] }
    ]);
    await db.table('tracks').bulkPut([
      { trackId: 't1', albumId: 'al-both', artistId: 'ar-track-only' },
      { trackId: 't2', albumId: 'al-none' },
      { trackId: 't3', albumId: 'al-smb' }
    ]);
    await db.table('playlistTracks').put({ playlistId: 'p', trackId: 't1', position: 0 });
    const plain = await prepareSyncExport();
    expect(Object.keys(plain)).toEqual([
      'version',
      'export_date',
      'total_albums',
      'total_tracks',
      'total_artists',
      'artists',
      'albums',
      'tracks',
      'playlists',
      'playlistTracks',
      'libraries'
    ]);
    const ids = (list: unknown, key: string) => (list as Record<string, unknown>[]).map((r) => r[key]);
    expect(ids(plain.albums, 'albumId')).toEqual(['al-none', 'al-smb']);
    expect(ids(plain.tracks, 'trackId')).toEqual(['t2', 't3']);
    expect(ids(plain.artists, 'artistId')).toEqual(['ar-kept']);
    expect(ids(plain.libraries, 'libraryId')).toEqual(['smb-1']);
    expect([plain.total_albums, plain.total_tracks, plain.total_artists]).toEqual([2, 2, 1]);
    expect((plain.playlistTracks as unknown[]).length).toBe(1);
    const withLyrics = await prepareSyncExport({ includeLyrics: true });
    expect(Object.keys(withLyrics).slice(-2)).toEqual(['lyrics', 'libraries']);
  });

  it('the summary passes counts on, with total_folders 0 when missing and no version', () => {
    const doc = { version: 66, export_date: 'd', total_albums: 3 };
    expect(backupSummary(doc)).toEqual({ export_date: 'd', total_albums: 3, total_folders: 0, rawData: doc });
  });
});

describe('checking a document before a restore', () => {
  const good = () => ({ version: SCHEMA_VERSION, albums: [{ albumId: 'n' }] });
  it.each([
    ['not an object', null, /holds no JSON object/],
    ['a list', [good()], /holds no JSON object/],
    ['a text', 'backup', /holds no JSON object/],
    ['no version', { albums: [] }, /no version number/],
    ['a version as text', { ...good(), version: '66' }, /no version number/],
    ['a version above the schema', { ...good(), version: SCHEMA_VERSION + 1 }, /newer than this program/],
    ['a table that is not an array', { ...good(), tracks: { t: {} } }, /"tracks" is not a list of records/],
    ['a housekeeping table that is not an array', { ...good(), logs: 'x' }, /"logs" is not a list of records/],
    ['a record that is not an object', { ...good(), likes: [1] }, /"likes" holds an entry that is not a record/],
    ['an unknown table', { ...good(), songs: [] }, /unknown table "songs"/],
    ['no table at all', { version: SCHEMA_VERSION }, /none of the library's tables/]
  ])('%s is refused and nothing changes', async (_, document, message) => {
    await fillLibrary('old');
    const before = await counts();
    expect(() => checkBackupDocument(document)).toThrow(message);
    await expect(replaceDatabase(document)).rejects.toThrow(message);
    expect(await counts()).toEqual(before);
  });

  it('an older version, document keys and housekeeping tables are accepted', () => {
    expect(() =>
      checkBackupDocument({ version: 60, export_date: 'x', total_albums: 1, libraries: [], logs: [], albums: [] })
    ).not.toThrow();
  });
});

describe('reading a document back', () => {
  it('importTables writes the importable tables, replaces by key and leaves absent or empty ones', async () => {
    await db.table('albums').put({ albumId: 'a', title: 'Old', onlyStored: true });
    await db.table('likes').put({ id: 7, itemId: 'kept', type: 'album' });
    await importTables({
      albums: [{ albumId: 'a', title: 'New' }],
      covers: [{ albumId: 'a', status: 'missing' }],
      likes: [],
      recommendations: [{ seedItemId: 'a' }],
      logs: [{ operation: 'x' }]
    });
    expect(await db.albums.get('a')).toEqual({ albumId: 'a', title: 'New' });
    expect((await db.covers.get('a'))?.status).toBe('missing');
    expect(await db.likes.count()).toBe(1);
    expect([await db.recommendations.count(), await db.logs.count()]).toEqual([0, 0]);
  });

  it('importDocument writes only what a sync document is for', async () => {
    await importDocument({
      albums: [{ albumId: 'p' }],
      lyrics: [{ trackId: 't', content: 'x' }],
      likes: [{ itemId: 'p', type: 'album' }],
      downloads: [{ itemId: 'p', type: 'album' }],
      folders: [{ sourceId: 'f' }]
    });
    expect([await db.albums.count(), await db.lyrics.count()]).toEqual([1, 1]);
    expect([await db.likes.count(), await db.downloads.count(), await db.folders.count()]).toEqual([0, 0, 0]);
  });

  it('a restore whose records the database refuses leaves the old database whole', async () => {
    await fillLibrary('old');
    const before = await counts();
    const broken = { version: SCHEMA_VERSION, albums: [{ albumId: 'new' }], artists: [{ name: 'no key' }] };
    await expect(replaceDatabase(broken)).rejects.toThrow();
    expect(await counts()).toEqual(before);
    expect(await db.albums.get('old-al')).toBeDefined();
  });

  it('clearAllTables empties all fourteen tables and leaves web storage', async () => {
    await fillLibrary('x');
    localStorage.setItem('keep', '1');
    await clearAllTables();
    expect(Object.values(await counts()).every((n) => n === 0)).toBe(true);
    expect(localStorage.getItem('keep')).toBe('1');
  });
});

describe('backup files', () => {
  it('a backup and a restore round-trip every carried table and empty the rest; search sees the tracks', async () => {
    addLibrary({ libraryId: 'dlna-x', type: 'dlna', enabled: true, friendlyName: 'S' });
    await fillLibrary('r');
    const folderPath = join(DATA, 'round', 'nested');
    const written = await backupDatabase({ folderPath });
    expect(written).toEqual({ folder: folderPath, fullPath: join(folderPath, 'database.json') });
    expect(readdirSync(folderPath)).toEqual(['database.json']);
    const carried = await counts();
    await db.albums.clear();
    await db.likes.clear();
    await restoreDatabase(folderPath);
    expect(await counts()).toEqual({ ...carried, covers: 0, logs: 0, selections: 0, recommendations: 0 });
    expect(searchIndex.search('Tide').length).toBe(2);
  });

  it('a second backup replaces the first, and the summary reads the second', async () => {
    const folderPath = join(DATA, 'twice');
    await writeBackupFile({ folderPath, data: { export_date: 'first', total_albums: 1 } });
    await writeBackupFile({ folderPath, data: { export_date: 'second', total_albums: 2 } });
    expect(readdirSync(folderPath)).toEqual(['database.json']);
    expect(await readBackupSummary({ folderPath })).toMatchObject({ export_date: 'second', total_albums: 2 });
  });

  it('without a folder there is no backup and no restore, and nothing changes', async () => {
    await fillLibrary('k');
    const before = await counts();
    await expect(backupDatabase({ folderPath: '' })).rejects.toThrow('folderPath is required for backupDatabase');
    const empty = join(DATA, 'empty');
    mkdirSync(empty, { recursive: true });
    expect(await backupExists({ folderPath: empty })).toBe(false);
    await expect(restoreDatabase(empty)).rejects.toBeTruthy();
    expect(await counts()).toEqual(before);
  });
});

describe('the backup folder store', () => {
  it('is the chosen folder, else exports of the data folder, and nothing before init', async () => {
    localStorage.setItem('backup_folder_path', '');
    const store = new BackupFolderStore();
    expect([store.backupFolderPath(), store.syncExportPath]).toEqual([undefined, undefined]);
    await store.init();
    expect(store.syncExportPath).toEqual({
      fullPath: join(DATA, 'exports/sync-database.json'),
      folder: join(DATA, 'exports')
    });
    expect([store.backupFolderPath(), store.customBackupFolderPath()]).toEqual([join(DATA, 'exports'), '']);
    store.setBackupFolderPath('/mnt/backup');
    expect([store.backupFolderPath(), localStorage.getItem('backup_folder_path')]).toEqual([
      '/mnt/backup',
      '/mnt/backup'
    ]);
    store.setBackupFolderPath(null);
    expect([store.backupFolderPath(), localStorage.getItem('backup_folder_path')]).toEqual([
      join(DATA, 'exports'),
      null
    ]);
  });
});

describe('libraries after a restore', () => {
  const folderAlbum = (albumId: string, libraryId: string, type: string) => ({
    albumId,
    artistId: '',
    libraryIds: [libraryId],
    sourceIds: [`${type}::${libraryId}::/${albumId}`]
  });

  it('a backup carries the library records without passwords; a restore after a reset brings back the network ones and names the rest', async () => {
    addLibrary({
      libraryId: 'uuid:server-1',
      type: 'dlna',
      enabled: true,
      friendlyName: 'Attic Server',
      ip: '10.0.0.5'
    });
    addLibrary({
      libraryId: 'smb-share',
      type: 'smb',
      enabled: true,
      friendlyName: 'Office Share',
      host: 'nas',
      share: 'music',
      username: 'ana',
      password: 'hunter2-secret',
      proxyAvailable: true
    });
    addLibrary({
      libraryId: 'filesystem-home',
      type: 'filesystem',
      enabled: true,
      friendlyName: 'Home',
      rootPath: '/music'
    });
    await db.albums.bulkPut([
      folderAlbum('al-1', 'uuid:server-1', 'dlna'),
      folderAlbum('al-2', 'uuid:server-1', 'dlna'),
      folderAlbum('al-3', 'smb-share', 'smb'),
      folderAlbum('al-4', 'filesystem-home', 'filesystem'),
      folderAlbum('al-5', 'uuid:long-gone', 'dlna')
    ]);
    const folderPath = join(DATA, 'libraries');
    await backupDatabase({ folderPath });
    const text = readFileSync(join(folderPath, 'database.json'), 'utf8');
    expect(text).not.toContain('hunter2-secret');
    expect(text).not.toContain('proxyAvailable');
    expect(
      JSON.parse(text)
        .libraries.map((l: { libraryId: string }) => l.libraryId)
        .sort()
    ).toEqual(['filesystem-home', 'smb-share', 'uuid:server-1']);

    // what a reset leaves: no library records at all
    clearLibraries();
    await clearAllTables();
    const missing = await restoreDatabase(folderPath);
    expect(missing.sort((a, b) => a.libraryId.localeCompare(b.libraryId))).toEqual([
      {
        libraryId: 'filesystem-home',
        type: 'filesystem',
        friendlyName: 'Home',
        rootPath: '/music',
        albums: 1,
        restored: false
      },
      { libraryId: 'smb-share', type: 'smb', friendlyName: 'Office Share', albums: 1, restored: true },
      { libraryId: 'uuid:long-gone', type: 'dlna', albums: 1, restored: false },
      { libraryId: 'uuid:server-1', type: 'dlna', friendlyName: 'Attic Server', albums: 2, restored: true }
    ]);
    const { listLibraries } = await import('$library/registry.svelte');
    expect(listLibraries().map((l) => [l.libraryId, l.enabled, l.ip, l.password])).toEqual(
      expect.arrayContaining([
        ['uuid:server-1', true, '10.0.0.5', undefined],
        ['smb-share', true, undefined, undefined]
      ])
    );
    // a folder is read from disk: it comes back only when the user confirms it
    expect(listLibraries().some((l) => l.libraryId === 'filesystem-home')).toBe(false);
    expect(await db.albums.count()).toBe(5);

    // restoring again on a computer that has them all names nothing new but the folder ones
    expect((await restoreDatabase(folderPath)).map((m) => m.libraryId).sort()).toEqual([
      'filesystem-home',
      'uuid:long-gone'
    ]);
  });

  it('an older backup without library records names every library its albums and folders refer to', async () => {
    const document = {
      version: SCHEMA_VERSION,
      albums: [folderAlbum('al-1', 'smb-old', 'smb'), { albumId: 'al-2', libraryId: 'uuid:plain' }],
      folders: [{ sourceId: 'filesystem::filesystem-x::/a', libraryId: 'filesystem-x' }]
    };
    const { restoreDocument } = await import('./backupFiles');
    expect(await restoreDocument(document)).toEqual([
      { libraryId: 'smb-old', type: 'smb', albums: 1, restored: false },
      { libraryId: 'uuid:plain', type: undefined, albums: 1, restored: false },
      { libraryId: 'filesystem-x', type: 'filesystem', albums: 0, restored: false }
    ]);
  });

  it('library records that are not a list are refused before anything changes', async () => {
    await fillLibrary('z');
    const before = await counts();
    expect(() => checkBackupDocument({ version: 1, albums: [], libraries: { a: 1 } })).toThrow(
      '"libraries" is not a list of records'
    );
    expect(await counts()).toEqual(before);
  });
});
