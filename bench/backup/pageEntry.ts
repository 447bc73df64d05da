// The backup benchmark's side in the real window: the interface's own backup and restore, and
// beside them the floor, JSON.stringify / JSON.parse and Dexie bulkPut of the same records.
// Reached from the benchmark through `window.korvelBackupBench`.
import { db } from '../../web/library/database';
import { backupDatabase, restoreDatabase } from '../../web/services/backup/backupFiles';
import { backupTables } from '../../web/services/backup/tableGroups';
import { largeBackup } from '../../tests/e2e/backup/document';

let floorText = '';

async function fill(albums: number, perAlbum: number, version: number): Promise<number> {
  const doc = largeBackup('bench', albums, perAlbum, version) as unknown as Record<string, unknown[]>;
  await Promise.all(backupTables.map((name) => db.table(name).clear()));
  for (const name of backupTables) await db.table(name).bulkPut(doc[name]);
  return db.tracks.count();
}

async function timed(run: () => Promise<unknown>): Promise<number> {
  const started = performance.now();
  await run();
  return (performance.now() - started) / 1000;
}

const backup = (folderPath: string) => timed(() => backupDatabase({ folderPath }));
const restore = (folderPath: string) => timed(() => restoreDatabase(folderPath));

/** The floor of a backup: every table read and the whole object serialised. */
const floorBackup = () =>
  timed(async () => {
    const tables = await Promise.all(backupTables.map((name) => db.table(name).toArray()));
    floorText = JSON.stringify(Object.fromEntries(backupTables.map((name, i) => [name, tables[i]])));
  });

/** The floor of a restore: the text parsed and every table put back. */
const floorRestore = () =>
  timed(async () => {
    const doc = JSON.parse(floorText) as Record<string, unknown[]>;
    await Promise.all(backupTables.map((name) => db.table(name).bulkPut(doc[name])));
  });

(window as unknown as Record<string, unknown>).korvelBackupBench = { fill, backup, restore, floorBackup, floorRestore };
