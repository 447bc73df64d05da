// What has been written to the searchable tables (tracks and albums) since the search index last
// took it: the keys of the written records, so the index can be brought up to date by reading
// those alone, and a revision mark of the stored library that a kept index is stamped with. The
// mark is a record of the library database itself, written in the same transaction as the first
// write after the index took the changes: the write and the new mark are stored together or not
// at all, so an index stamped with an older mark is never taken for a current one, even when the
// program ends at once after the write. Each mark names the page that wrote it, so a write made
// through another database object (another page, a script of its own) is seen as one whose keys
// are not known.
import type Dexie from 'dexie';
import type { DBCore, DBCoreMutateRequest, DBCoreTable, DBCoreTransaction, Middleware } from 'dexie';
import type { WrittenSearchables } from './searchDocuments';

/** The library database's table of the revision mark: one record, `SEARCH_REVISION_KEY`. */
export const SEARCH_REVISION_TABLE = 'searchRevision';
const SEARCH_REVISION_KEY = 'library';

export interface SearchRevisionRecord {
  key: typeof SEARCH_REVISION_KEY;
  revision: string;
  /** The page load that stored the mark (`SEARCH_REVISION_WRITER` of that page). */
  writer: string;
}

/** This page load's name in the marks it stores. */
export const SEARCH_REVISION_WRITER = newRevision();

/** The tables whose records make the index's documents. */
const SEARCHABLE_TABLES = ['tracks', 'albums'] as const;
type SearchableTable = (typeof SEARCHABLE_TABLES)[number];

export interface SearchableChanges {
  trackIds: string[];
  albumIds: string[];
  /** A write whose keys are not known (a table cleared, a range deleted): only a full build is sure. */
  everything: boolean;
  /** The records of these changes, handed over by the one write that made them all. */
  written?: WrittenSearchables;
}

class PendingChanges {
  tracks = new Set<string>();
  albums = new Set<string>();
  everything = false;
  /** The records of the one write adopted since the last take, while no other write came. */
  written: WrittenSearchables | undefined;
  /** The mark of the stored library as this page knows it: nothing before the first take or write. */
  revision: string | undefined;
  /** Whether the index has taken `revision`, so the next write must store a new one. */
  revisionTaken = true;

  /** Called before a write goes down: its keys are noted. */
  noteWrite(table: SearchableTable, keys: readonly unknown[] | undefined): void {
    this.written = undefined;
    if (keys === undefined) this.everything = true;
    else {
      const set = table === 'tracks' ? this.tracks : this.albums;
      for (const key of keys)
        if (typeof key === 'string') set.add(key);
        else this.everything = true;
    }
  }

  /**
   * Called in a write's transaction with the mark stored there: answers the mark to store with
   * the write, or nothing when the stored one still holds (this page made it and the index has not
   * taken it). A stored mark this page did not make means that another wrote since: the keys of
   * that write are not known.
   */
  markFor(stored: SearchRevisionRecord | undefined): SearchRevisionRecord | undefined {
    const storedRevision = stored?.revision;
    // no mark at all: a library never marked, or made anew (which its opening tells)
    if (this.revision !== undefined && stored !== undefined && storedRevision !== this.revision) this.everything = true;
    if (!this.revisionTaken && storedRevision === this.revision) return undefined;
    this.revision = newRevision();
    this.revisionTaken = false;
    return { key: SEARCH_REVISION_KEY, revision: this.revision, writer: SEARCH_REVISION_WRITER };
  }
}

const pendingByDatabase = new Map<string, PendingChanges>();

function pendingOf(databaseName: string): PendingChanges {
  let pending = pendingByDatabase.get(databaseName);
  if (!pending) pendingByDatabase.set(databaseName, (pending = new PendingChanges()));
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

/** Whether a transaction covers the mark's table (an upgrade that has not made it yet does not). */
function holdsMark(trans: DBCoreTransaction): boolean {
  const names = (trans as { objectStoreNames?: DOMStringList }).objectStoreNames;
  return names !== undefined && names.contains(SEARCH_REVISION_TABLE);
}

/** The mark stored in each read-write transaction as its writes left it, once read. */
const marksOfTransactions = new WeakMap<DBCoreTransaction, Promise<SearchRevisionRecord | undefined>>();

/**
 * Notes every write of `db`'s tracks and albums for the search index, and stores the revision
 * mark in the write's own transaction (every read-write transaction over tracks or albums also
 * covers the mark's table). Installed before the database opens.
 */
export function recordSearchableChanges(db: Dexie): void {
  const middleware: Middleware<DBCore> = {
    stack: 'dbcore',
    name: 'recordSearchableChanges',
    create: (down) => {
      const hasMarkTable = down.schema.tables.some((table) => table.name === SEARCH_REVISION_TABLE);
      return {
        ...down,
        transaction(stores, mode, options) {
          const searchable = stores.some((store) => (SEARCHABLE_TABLES as readonly string[]).includes(store));
          const widened =
            mode === 'readwrite' && searchable && hasMarkTable && !stores.includes(SEARCH_REVISION_TABLE)
              ? [...stores, SEARCH_REVISION_TABLE]
              : stores;
          return down.transaction(widened, mode, options);
        },
        table(name: string): DBCoreTable {
          const table = down.table(name);
          if (name === SEARCH_REVISION_TABLE) {
            // a write of the mark's table by anything but the writes below (a restore clearing
            // it, say): the transaction's mark is read again at its next searchable write
            return {
              ...table,
              mutate(request: DBCoreMutateRequest) {
                marksOfTransactions.delete(request.trans);
                return table.mutate(request);
              }
            };
          }
          if (!(SEARCHABLE_TABLES as readonly string[]).includes(name)) return table;
          const marks = hasMarkTable ? down.table(SEARCH_REVISION_TABLE) : undefined;
          return {
            ...table,
            mutate(request: DBCoreMutateRequest) {
              const pending = pendingOf(db.name);
              pending.noteWrite(name as SearchableTable, keysOf(request, table));
              const { trans } = request;
              if (!marks || !holdsMark(trans)) {
                // a database made anew or upgraded from before the mark: no mark is stored, so
                // no kept index is taken for it
                return table.mutate(request);
              }
              // The mark is read once per transaction: inside it nothing else writes the mark's
              // table, so the stored mark is the one read first or the last one stored here. Each
              // write decides on the mark after the one before it has, so writes made together
              // (an album and its tracks) see the mark the first of them stored.
              const before =
                marksOfTransactions.get(trans) ??
                marks
                  .get({ trans, key: SEARCH_REVISION_KEY })
                  .then((stored) => stored as SearchRevisionRecord | undefined);
              const marked = before.then((stored) => {
                const mark = pending.markFor(stored);
                return mark ? marks.mutate({ type: 'put', trans, values: [mark] }).then(() => mark) : stored;
              });
              marksOfTransactions.set(trans, marked);
              const written = table.mutate(request);
              return Promise.all([written, marked]).then(([result]) => result);
            }
          };
        }
      };
    }
  };
  db.use(middleware);
  // a database made anew (never opened before, or deleted since) holds no mark, so no kept index
  // is taken for it; what this page held of an earlier one is read again in full
  db.on('populate', () => {
    const pending = pendingOf(db.name);
    pending.everything = true;
    if (pending.revision !== undefined) pending.revision = newRevision();
    pending.revisionTaken = true;
  });
}

/** The revision of the stored library as this page knows it: nothing before the first take or write. */
export function libraryRevision(databaseName: string): string | undefined {
  return pendingOf(databaseName).revision;
}

/** The mark stored in the library database, or nothing when none is. */
export async function storedLibraryRevision(database: Dexie): Promise<SearchRevisionRecord | undefined> {
  return database.table<SearchRevisionRecord, string>(SEARCH_REVISION_TABLE).get(SEARCH_REVISION_KEY);
}

/**
 * The stored mark, or, for a library never marked (made anew, or upgraded from before the mark),
 * a new one stored now: without it every start would make a revision of its own, and a kept index
 * would never be taken until the next write. One read-write transaction, so a mark stored meanwhile
 * by a write is the one answered.
 */
function storedOrNewMark(database: Dexie): Promise<SearchRevisionRecord> {
  const marks = database.table<SearchRevisionRecord, string>(SEARCH_REVISION_TABLE);
  return database.transaction('rw', marks, async () => {
    const stored = await marks.get(SEARCH_REVISION_KEY);
    if (stored) return stored;
    const mark: SearchRevisionRecord = {
      key: SEARCH_REVISION_KEY,
      revision: newRevision(),
      writer: SEARCH_REVISION_WRITER
    };
    await marks.put(mark);
    return mark;
  });
}

/**
 * Makes the stored revision this page's, once per page load: read back, or, for a library never
 * marked, made and stored. A write meanwhile makes a newer one, which holds. Where the mark cannot
 * be stored, the revision made is this page's alone: no kept index is taken for it.
 */
export async function knowLibraryRevision(database: Dexie): Promise<string> {
  const pending = pendingOf(database.name);
  if (pending.revision === undefined) {
    const stored = await storedOrNewMark(database).catch((error: unknown) => {
      console.warn('SEARCH INDEX | Library revision not read |', error);
      return undefined;
    });
    if (pending.revision === undefined) {
      pending.revision = stored?.revision ?? newRevision();
      pending.revisionTaken = stored === undefined;
    }
  }
  return pending.revision!;
}

/**
 * The writes noted since the last call, and the revision they bring the library to (call
 * `knowLibraryRevision` first); from now on the next write moves the revision on. Give the
 * changes back with `returnSearchableChanges` when the index could not take them.
 */
export function takeSearchableChanges(databaseName: string): { revision: string; changes: SearchableChanges } {
  const pending = pendingOf(databaseName);
  if (pending.revision === undefined) throw new Error('SEARCH INDEX | The library revision is not known yet');
  const changes: SearchableChanges = {
    trackIds: [...pending.tracks],
    albumIds: [...pending.albums],
    everything: pending.everything
  };
  if (pending.written && !pending.everything) changes.written = pending.written;
  pending.written = undefined;
  pending.tracks = new Set();
  pending.albums = new Set();
  pending.everything = false;
  pending.revisionTaken = true;
  return { revision: pending.revision, changes };
}

/** Puts back changes that were taken but not applied, so the next update reads them again. */
export function returnSearchableChanges(databaseName: string, changes: SearchableChanges): void {
  const pending = pendingOf(databaseName);
  pending.written = undefined;
  for (const id of changes.trackIds) pending.tracks.add(id);
  for (const id of changes.albumIds) pending.albums.add(id);
  pending.everything ||= changes.everything;
}

/**
 * Takes a write made for this page through a database object of its own (the import's worker) as
 * the page's, its keys known: when the mark before it is the one this page knows and the mark it
 * left is still the stored one, the next update reads only those keys and the index it makes is
 * kept under that mark. Where the write handed over its records and no other write is waiting for
 * the index, the update takes those records instead of reading them back. Otherwise nothing
 * changes here: the next update finds a mark this page did not make and reads every track.
 * Answers whether the write was taken.
 */
export async function adoptSearchableWrite(
  database: Dexie,
  write: {
    before?: SearchRevisionRecord;
    after?: SearchRevisionRecord;
    trackIds: string[];
    albumIds: string[];
    written?: WrittenSearchables;
  }
): Promise<boolean> {
  const stored = await storedLibraryRevision(database).catch(() => undefined);
  const pending = pendingOf(database.name);
  const { before, after } = write;
  if (pending.revision === undefined || before?.revision !== pending.revision || after === undefined) return false;
  // no searchable record written: no mark was moved, and the one in force keeps its meaning
  if (after.revision === before.revision) return false;
  if (stored?.revision !== after.revision || stored.writer !== after.writer) return false;
  const alone = pending.tracks.size === 0 && pending.albums.size === 0 && !pending.everything;
  pending.written = alone ? write.written : undefined;
  for (const id of write.trackIds) pending.tracks.add(id);
  for (const id of write.albumIds) pending.albums.add(id);
  pending.revision = after.revision;
  pending.revisionTaken = false;
  return true;
}
