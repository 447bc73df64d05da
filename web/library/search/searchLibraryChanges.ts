// What has been written to the searchable tables (tracks and albums) since the search index last
// took it: the keys of the written records, so the index can be brought up to date by reading
// those alone, and a revision mark of the stored library that a kept index is stamped with. The
// first write after the index took the changes stores a new mark (beside the kept index) before it
// goes down to the database, so an index stamped with an older mark is never taken for a current
// one, even when the program ended before the index was updated.
import type Dexie from 'dexie';
import type { DBCore, DBCoreMutateRequest, DBCoreTable, Middleware } from 'dexie';
import { readLibraryRevision, writeLibraryRevision } from './searchKeptIndex';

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
  /** The revision mark made in this page load; nothing while the stored one holds. */
  revision: string | undefined;
  revisionTaken = true;
  /** Settles once the last mark made is stored. */
  stored: Promise<void> = Promise.resolve();

  constructor(private readonly databaseName: string) {}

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
    const revision = newRevision();
    this.revision = revision;
    this.revisionTaken = false;
    this.stored = this.stored.then(() =>
      writeLibraryRevision(this.databaseName, revision).catch((error: unknown) =>
        console.warn('SEARCH INDEX | Library revision not stored |', error)
      )
    );
  }
}

const pendingByDatabase = new Map<string, PendingChanges>();

function pendingOf(databaseName: string): PendingChanges {
  let pending = pendingByDatabase.get(databaseName);
  if (!pending) pendingByDatabase.set(databaseName, (pending = new PendingChanges(databaseName)));
  return pending;
}

function newRevision(): string {
  return typeof crypto !== 'undefined' && 'randomUUID' in crypto
    ? crypto.randomUUID()
    : `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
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

/** The revision of the stored library as this page knows it: nothing before the first take or write. */
export function libraryRevision(databaseName: string): string | undefined {
  return pendingOf(databaseName).revision;
}

/**
 * Makes the stored revision this page's, once per page load: read back, or made for a library
 * never marked. A write meanwhile makes a newer one, which holds.
 */
export async function knowLibraryRevision(databaseName: string): Promise<string> {
  const pending = pendingOf(databaseName);
  if (pending.revision === undefined) {
    const stored = await readLibraryRevision(databaseName).catch((error: unknown) => {
      console.warn('SEARCH INDEX | Library revision not read |', error);
      return undefined;
    });
    if (pending.revision === undefined) {
      if (stored !== undefined) pending.revision = stored;
      else {
        pending.revisionTaken = true;
        pending.bump();
      }
    }
  }
  return pending.revision!;
}

/**
 * The writes noted since the last call, and the revision they bring the library to (call
 * `knowLibraryRevision` first); from now on the next write moves the revision on. A mark is used
 * before it is stored: should its storing fail, a start finds the older one and builds afresh.
 * Give the changes back with `returnSearchableChanges` when the index could not take them.
 */
export function takeSearchableChanges(databaseName: string): { revision: string; changes: SearchableChanges } {
  const pending = pendingOf(databaseName);
  if (pending.revision === undefined) throw new Error('SEARCH INDEX | The library revision is not known yet');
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

/** Settles once the marks made so far are stored (or failed to be). */
export function libraryRevisionStored(databaseName: string): Promise<void> {
  return pendingOf(databaseName).stored;
}

/** Puts back changes that were taken but not applied, so the next update reads them again. */
export function returnSearchableChanges(databaseName: string, changes: SearchableChanges): void {
  const pending = pendingOf(databaseName);
  for (const id of changes.trackIds) pending.tracks.add(id);
  for (const id of changes.albumIds) pending.albums.add(id);
  pending.everything ||= changes.everything;
}
