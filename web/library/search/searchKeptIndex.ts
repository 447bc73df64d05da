// The search index as it is kept between starts: the index in its own serialised form and the
// stored fields in columns, stamped with what it was made from (the library's revision, the
// enabled libraries, the database schema and the index settings). It lives in a database of its
// own, so keeping it never holds up the library's reads and writes, and losing it costs one build.
import Dexie, { type EntityTable } from 'dexie';

/** Changes whenever what the index holds or how it is serialised changes, so older ones are not taken. */
export const KEPT_INDEX_FORMAT = 1;
const KEPT_DATABASE = 'korvel-search-index';

export interface KeptIndexStamp {
  /** The library database the index was read from. */
  databaseName: string;
  revision: string;
  libraryIds: string[];
  schema: number;
  /** The index settings and `KEPT_INDEX_FORMAT`, as one text. */
  format: string;
}

export interface KeptIndex extends KeptIndexStamp {
  /** The index's own serialisation (its `toJSON`, as text). */
  index: string;
  /** The stored fields of each track, one list per field, one entry per track. */
  columns: Record<string, unknown[]>;
  tracks: number;
}

class KeptIndexDatabase extends Dexie {
  kept!: EntityTable<KeptIndex, 'databaseName'>;

  constructor() {
    super(KEPT_DATABASE);
    this.version(1).stores({ kept: 'databaseName', revisions: 'databaseName' });
    // the library's revision mark moved into the library database, into its writes' transactions
    this.version(2).stores({ revisions: null });
  }
}

/** The enabled libraries as a stamp holds them: each once, in one order. */
export function stampedLibraries(libraryIds: readonly string[]): string[] {
  return [...new Set(libraryIds)].sort();
}

export function sameStamp(kept: KeptIndexStamp, wanted: KeptIndexStamp): boolean {
  return (
    kept.databaseName === wanted.databaseName &&
    kept.revision === wanted.revision &&
    kept.schema === wanted.schema &&
    kept.format === wanted.format &&
    kept.libraryIds.length === wanted.libraryIds.length &&
    kept.libraryIds.every((id, i) => id === wanted.libraryIds[i])
  );
}

/** Opens the kept database for one read or write and closes it after, as the worker uses it. */
async function withKeptDatabase<T>(use: (database: KeptIndexDatabase) => Promise<T>): Promise<T> {
  const database = new KeptIndexDatabase();
  try {
    return await use(database);
  } finally {
    database.close();
  }
}

/** The kept index of the database when it carries this stamp, else nothing. */
export function readKeptIndex(wanted: KeptIndexStamp): Promise<KeptIndex | undefined> {
  return withKeptDatabase(async (database) => {
    const kept = await database.kept.get(wanted.databaseName);
    return kept && sameStamp(kept, wanted) ? kept : undefined;
  });
}

export function writeKeptIndex(kept: KeptIndex): Promise<void> {
  return withKeptDatabase(async (database) => {
    await database.kept.put(kept);
  });
}

/** Forgets the kept index of a database (its library changed in a way that was not kept). */
export function dropKeptIndex(databaseName: string): Promise<void> {
  return withKeptDatabase(async (database) => {
    await database.kept.delete(databaseName);
  });
}
