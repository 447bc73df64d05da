// Test support: a fresh `korvel` database per test, and databases made at an older schema.

import Dexie from 'dexie';
import { DATABASE_NAME, SCHEMA_STORES, db, openDatabase } from '$library/database';

/** Deletes the database and opens it again, empty, at the current version. */
export async function freshDatabase(): Promise<void> {
  db.close();
  await Dexie.delete(DATABASE_NAME);
  await openDatabase();
}

/** Creates the database at an older schema version and lets `fill` store records in it. */
export async function createDatabaseAt(version: number, fill: (old: Dexie) => Promise<unknown>): Promise<void> {
  db.close();
  await Dexie.delete(DATABASE_NAME);
  const old = new Dexie(DATABASE_NAME);
  for (const declared of Object.keys(SCHEMA_STORES).map(Number)) {
    if (declared <= version) old.version(declared).stores(SCHEMA_STORES[declared]);
  }
  await old.open();
  await fill(old);
  old.close();
}
