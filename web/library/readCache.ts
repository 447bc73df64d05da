// Reads kept between navigations. The webview's IndexedDB pays for every entry it reads: the
// 2,000 keys of one album index cost a few hundred milliseconds and a count of 20,000 tracks more
// than a hundred, each time. The key lists and counts that pages and counts are made from are read
// once and kept until a write touches one of their tables, in this page or in any other context
// that writes the same database.

import Dexie, { type DBCore, type DBCoreMutateRequest, type DBCoreTable, type Middleware } from 'dexie';

interface Entry {
  tables: readonly string[];
  value: Promise<unknown>;
}

/** Whether the code runs in a live query's zone (Dexie marks that zone with its subscriber). */
function insideLiveQuery(): boolean {
  return !!(Dexie.Promise as unknown as { PSD?: { subscr?: unknown } }).PSD?.subscr;
}

/**
 * At most this many kept reads; the oldest goes first. A kept read is a list or map of keys, a
 * number, or a few records (at most a couple of hundred albums).
 */
const KEPT_READS = 64;

export class ReadCache {
  readonly #entries = new Map<string, Entry>();
  #connection: unknown = null;

  /** `connection`: the open database connection; a new one (after a close or a deletion) starts empty. */
  constructor(private readonly connection: () => unknown) {}

  /**
   * The kept answer of `read` under `key`, or `read`'s answer, kept until one of `tables` is
   * written. Inside a transaction nothing is kept or answered from memory: the transaction must see
   * its own writes and must not wait on a read made outside it. Nor inside a live query: it
   * re-runs on the changes of what it read from the database, so it must read there.
   */
  read<T>(tables: readonly string[], key: string, read: () => Promise<T>): Promise<T> {
    const connection = this.connection();
    if (connection === null || Dexie.currentTransaction || insideLiveQuery()) return read();
    if (connection !== this.#connection) {
      this.#entries.clear();
      this.#connection = connection;
    }
    const kept = this.#entries.get(key);
    if (kept) {
      // most recently used last
      this.#entries.delete(key);
      this.#entries.set(key, kept);
      return kept.value as Promise<T>;
    }
    const value = read();
    const entry: Entry = { tables, value };
    this.#entries.set(key, entry);
    if (this.#entries.size > KEPT_READS) this.#entries.delete(this.#entries.keys().next().value as string);
    value.catch(() => {
      if (this.#entries.get(key) === entry) this.#entries.delete(key);
    });
    return value;
  }

  /** Drops every kept read of the tables (all of them for `'all'`). */
  forget(tables: Iterable<string> | 'all'): void {
    if (tables === 'all') {
      this.#entries.clear();
      return;
    }
    const written = new Set(tables);
    for (const [key, entry] of this.#entries)
      if (entry.tables.some((table) => written.has(table))) this.#entries.delete(key);
  }

  get size(): number {
    return this.#entries.size;
  }
}

/**
 * The tables of a database named in a set of changed parts (`idb://<database>/<table>/<index>`),
 * or `'all'` when a part names no table.
 */
export function writtenTables(parts: Record<string, unknown>, databaseName: string): Set<string> | 'all' {
  const prefix = `idb://${databaseName}/`;
  const tables = new Set<string>();
  for (const part of Object.keys(parts)) {
    if (!part.startsWith('idb://')) return 'all';
    if (!part.startsWith(prefix)) continue;
    tables.add(part.slice(prefix.length).split('/')[0]);
  }
  return tables;
}

/**
 * Keeps `cache` true to the database: a write request of this connection drops the reads of its
 * table when it is made and when it is done, and every committed change to the database, from
 * this connection or any other in the page or in another context, drops them again.
 */
export function forgetReadsOnWrite(db: Dexie, cache: ReadCache): void {
  const middleware: Middleware<DBCore> = {
    stack: 'dbcore',
    name: 'forgetReadsOnWrite',
    create: (down) => ({
      ...down,
      table(name: string): DBCoreTable {
        const table = down.table(name);
        return {
          ...table,
          mutate(request: DBCoreMutateRequest) {
            cache.forget([name]);
            return table.mutate(request).finally(() => cache.forget([name]));
          }
        };
      }
    })
  };
  db.use(middleware);
  // Heard only while the connection is open: a listener of the page-wide change events keeps its
  // database object reachable, and the search worker opens one for each build and closes it after
  // (each one kept added about 1.5 MB to the worker's heap per import of a large library). Writes
  // made while it was closed are not heard of, so each opening starts from nothing kept.
  const forgetWritten = (parts: Record<string, unknown>) => cache.forget(writtenTables(parts, db.name));
  db.on(
    'ready',
    () => {
      cache.forget('all');
      Dexie.on('storagemutated', forgetWritten);
    },
    true
  );
  db.on('close', () => Dexie.on.storagemutated.unsubscribe(forgetWritten));
}
