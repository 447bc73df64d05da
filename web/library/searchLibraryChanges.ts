// What has been written to the searchable tables (tracks and albums) since the search index last
// took it: the keys of the written records, so the index can be brought up to date by reading
// those alone, and a revision mark of the stored library that a kept index is stamped with. Every
// write of this page bumps the mark before it reaches the database, so an index stamped with an
// older mark is never taken for a current one, even when the program ended before the index was
// updated.
import type Dexie from 'dexie';
import type { DBCore, DBCoreMutateRequest, DBCoreTable, Middleware } from 'dexie';

/** The tables whose records make the index's documents. */
const SEARCHABLE_TABLES = ['tracks', 'albums'] as const;
type SearchableTable = (typeof SEARCHABLE_TABLES)[number];

export interface SearchableChanges {
  trackIds: string[];
  albumIds: string[];
  /** A write whose keys are not known (a table cleared, a range deleted): only a full build is sure. */
  everything: boolean;
}

class PendingChanges {
  tracks = new Set<string>();
  albums = new Set<string>();
  everything = false;
  /** The revision mark; once handed out with the changes, the next write makes a new one. */
  revision: string;
  revisionTaken = true;

  constructor(private readonly storageKey: string) {
    this.revision = readStoredRevision(storageKey) ?? newRevision();
  }

  /** Called before a write goes down: its keys are noted and the revision moves on. */
  noteWrite(table: SearchableTable, keys: readonly unknown[] | undefined): void {
    if (keys === undefined) this.everything = true;
    else {
      const set = table === 'tracks' ? this.tracks : this.albums;
      for (const key of keys)
        if (typeof key === 'string') set.add(key);
        else this.everything = true;
    }
    this.bump();
  }

  bump(): void {
    if (!this.revisionTaken) return;
    this.revision = newRevision();
    this.revisionTaken = false;
    storeRevision(this.storageKey, this.revision);
  }
}

const pendingByDatabase = new Map<string, PendingChanges>();

function pendingOf(databaseName: string): PendingChanges {
  let pending = pendingByDatabase.get(databaseName);
  if (!pending)
    pendingByDatabase.set(databaseName, (pending = new PendingChanges(`searchIndex:revision:${databaseName}`)));
  return pending;
}

function newRevision(): string {
  return typeof crypto !== 'undefined' && 'randomUUID' in crypto
    ? crypto.randomUUID()
    : `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

// The mark lives in web storage where there is one (the page); elsewhere (the index worker, which
// never writes the library) each start has a new one, so nothing kept is ever taken as current.
function readStoredRevision(key: string): string | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : (localStorage.getItem(key) ?? undefined);
  } catch {
    return undefined;
  }
}

function storeRevision(key: string, revision: string): void {
  try {
    if (typeof localStorage !== 'undefined') localStorage.setItem(key, revision);
  } catch (error) {
    console.warn('SEARCH INDEX | Library revision not stored |', error);
  }
}

/** The keys a write request names, or nothing when it names a range or its keys cannot be told. */
function keysOf(request: DBCoreMutateRequest, table: DBCoreTable): readonly unknown[] | undefined {
  switch (request.type) {
    case 'deleteRange':
      return undefined;
    case 'delete':
      return request.keys;
    case 'add':
    case 'put': {
      if (request.keys) return request.keys;
      const extract = table.schema.primaryKey.extractKey;
      if (!extract) return undefined;
      return request.values.map((value) => extract(value));
    }
  }
}

/**
 * Notes every write of `db`'s tracks and albums for the search index. Installed before the
 * database opens; a database made anew (never opened before, or deleted since) also moves the
 * revision on, so an index kept for an earlier one is not taken.
 */
export function recordSearchableChanges(db: Dexie): void {
  const middleware: Middleware<DBCore> = {
    stack: 'dbcore',
    name: 'recordSearchableChanges',
    create: (down) => ({
      ...down,
      table(name: string): DBCoreTable {
        const table = down.table(name);
        if (!(SEARCHABLE_TABLES as readonly string[]).includes(name)) return table;
        return {
          ...table,
          mutate(request: DBCoreMutateRequest) {
            pendingOf(db.name).noteWrite(name as SearchableTable, keysOf(request, table));
            return table.mutate(request);
          }
        };
      }
    })
  };
  db.use(middleware);
  db.on('populate', () => {
    const pending = pendingOf(db.name);
    pending.everything = true;
    pending.revisionTaken = true;
    pending.bump();
  });
}

/** The revision of the stored library as this page knows it; asking for it does not take it. */
export function libraryRevision(databaseName: string): string {
  return pendingOf(databaseName).revision;
}

/**
 * The writes noted since the last call, and the revision they bring the library to; from now on
 * the next write moves the revision on. Give them back with `returnSearchableChanges` when the
 * index could not take them.
 */
export function takeSearchableChanges(databaseName: string): { revision: string; changes: SearchableChanges } {
  const pending = pendingOf(databaseName);
  const changes: SearchableChanges = {
    trackIds: [...pending.tracks],
    albumIds: [...pending.albums],
    everything: pending.everything
  };
  pending.tracks = new Set();
  pending.albums = new Set();
  pending.everything = false;
  pending.revisionTaken = true;
  return { revision: pending.revision, changes };
}

/** Puts back changes that were taken but not applied, so the next update reads them again. */
export function returnSearchableChanges(databaseName: string, changes: SearchableChanges): void {
  const pending = pendingOf(databaseName);
  for (const id of changes.trackIds) pending.tracks.add(id);
  for (const id of changes.albumIds) pending.albums.add(id);
  pending.everything ||= changes.everything;
}
