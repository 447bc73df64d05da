// The search index as it is kept between starts: the index in its own serialised form and the
// stored fields in columns, stamped with what it was made from (the library's revision, the
// enabled libraries, the database schema and the index settings). It lives in a database of its
// own, so keeping it never holds up the library's reads and writes, and losing it costs one build.
// It is kept in pieces (the index's text in slices, each column apart) read one after another: the
// engine answers the page's database reads in turn with the worker's, so reading one record of
// tens of megabytes at start would hold up every read of the first page until it had been read.
import Dexie, { type EntityTable } from 'dexie';

/** Changes whenever what the index holds or how it is serialised changes, so older ones are not taken. */
export const KEPT_INDEX_FORMAT = 2;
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

/** Characters of the index's text per piece. */
const TEXT_PIECE = 256_000;

/** What the kept index's record holds: its stamp and how its pieces are laid out. */
interface KeptHead extends KeptIndexStamp {
  tracks: number;
  /** The number of pieces of the index's text, read before the columns. */
  textPieces: number;
  /** The stored fields, one piece each after the text's. */
  fields: string[];
}

interface KeptPiece {
  databaseName: string;
  piece: number;
  text?: string;
  values?: unknown[];
}

class KeptIndexDatabase extends Dexie {
  kept!: EntityTable<KeptHead, 'databaseName'>;
  pieces!: Dexie.Table<KeptPiece, [string, number]>;

  constructor() {
    super(KEPT_DATABASE);
    this.version(1).stores({ kept: 'databaseName', revisions: 'databaseName' });
    // the library's revision mark moved into the library database, into its writes' transactions
    this.version(2).stores({ revisions: null });
    // kept in pieces: an index kept whole is dropped (the next start builds it once)
    this.version(3)
      .stores({ pieces: '[databaseName+piece]' })
      .upgrade((tx) => tx.table('kept').clear());
  }
}

const piecesOf = (database: KeptIndexDatabase, databaseName: string) =>
  database.pieces.where('[databaseName+piece]').between([databaseName, Dexie.minKey], [databaseName, Dexie.maxKey]);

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

/**
 * The kept index of the database when it carries this stamp, else nothing: its record, then its
 * pieces one at a time, all in one read transaction (a write in between cannot mix two indexes).
 */
export function readKeptIndex(wanted: KeptIndexStamp): Promise<KeptIndex | undefined> {
  return withKeptDatabase((database) =>
    database.transaction('r', database.kept, database.pieces, async () => {
      const head = await database.kept.get(wanted.databaseName);
      if (!head || !sameStamp(head, wanted)) return undefined;
      const piece = async (n: number) => {
        const found = await database.pieces.get([wanted.databaseName, n]);
        if (!found) throw new Error(`SEARCH INDEX | Kept piece ${n} is missing`);
        return found;
      };
      const text: string[] = [];
      for (let n = 0; n < head.textPieces; n++) text.push((await piece(n)).text ?? '');
      const columns: Record<string, unknown[]> = {};
      for (const [i, field] of head.fields.entries()) columns[field] = (await piece(head.textPieces + i)).values ?? [];
      const { textPieces: _text, fields: _fields, ...stamp } = head;
      return { ...stamp, index: text.join(''), columns };
    })
  );
}

/** Keeps the index in place of the one kept before, in one write transaction. */
export function writeKeptIndex(kept: KeptIndex): Promise<void> {
  const { index, columns, ...stamp } = kept;
  const { databaseName } = kept;
  const pieces: KeptPiece[] = [];
  for (let at = 0; at < index.length || at === 0; at += TEXT_PIECE)
    pieces.push({ databaseName, piece: pieces.length, text: index.slice(at, at + TEXT_PIECE) });
  const textPieces = pieces.length;
  const fields = Object.keys(columns);
  for (const field of fields) pieces.push({ databaseName, piece: pieces.length, values: columns[field] });
  return withKeptDatabase((database) =>
    database.transaction('rw', database.kept, database.pieces, async () => {
      await piecesOf(database, databaseName).delete();
      await database.pieces.bulkPut(pieces);
      await database.kept.put({ ...stamp, textPieces, fields });
    })
  );
}

/** Forgets the kept index of a database (its library changed in a way that was not kept). */
export function dropKeptIndex(databaseName: string): Promise<void> {
  return withKeptDatabase((database) =>
    database.transaction('rw', database.kept, database.pieces, async () => {
      await database.kept.delete(databaseName);
      await piecesOf(database, databaseName).delete();
    })
  );
}
