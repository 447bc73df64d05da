// The search index as it is kept between starts: the index packed (its terms in a list, its
// postings and document lengths in runs of 32-bit numbers) and the stored fields in columns,
// stamped with what it was made from (the library's revision, the enabled libraries, the database
// schema and the index settings). It lives in a database of its own, so keeping it never holds up
// the library's reads and writes, and losing it costs one build. It is kept in pieces (the
// postings in slices, each list and column apart), all read back in one request.
import Dexie, { type EntityTable } from 'dexie';
import type { PackedIndex } from './searchPackedIndex';
import type { KeptColumn } from './searchStoredFields';

/** Changes whenever what the index holds or how it is packed changes, so older ones are not taken. */
export const KEPT_INDEX_FORMAT = 4;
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
  /** The index, packed. */
  index: PackedIndex;
  /** The stored fields of each track, one column per field, one entry per track. */
  columns: Record<string, KeptColumn>;
  tracks: number;
}

/** Numbers of the index's postings per piece (256 KB). */
const POSTINGS_PIECE = 65_536;

/** The lists of the packed index, one piece each, ahead of its postings. */
const INDEX_LISTS = ['terms', 'documentIds', 'documents', 'fieldLengths'] as const;

/** The packed index's own numbers, kept in its record. */
type IndexFigures = Omit<PackedIndex, (typeof INDEX_LISTS)[number] | 'postings'>;

/** What the kept index's record holds: its stamp and how its pieces are laid out. */
interface KeptHead extends KeptIndexStamp {
  tracks: number;
  figures: IndexFigures;
  /** How many numbers the postings hold, and in how many pieces they follow the lists. */
  postingsLength: number;
  postingsPieces: number;
  /** The stored fields, one piece each after the postings. */
  fields: string[];
}

interface KeptPiece {
  databaseName: string;
  piece: number;
  values?: unknown[];
  numbers?: Int32Array;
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
 * The kept index of the database when it carries this stamp, else nothing: its record, then all
 * its pieces in one read, in one read transaction (a write in between cannot mix two indexes).
 */
export async function readKeptIndex(wanted: KeptIndexStamp): Promise<KeptIndex | undefined> {
  return readKeptIndexOf(wanted.databaseName, (head) => sameStamp(head, wanted));
}

/** The kept database's version in IndexedDB's numbering (Dexie's declared version times ten). */
let keptDatabaseVersion: number | undefined;
const keptVersion = () => (keptDatabaseVersion ??= Math.round(new KeptIndexDatabase().verno * 10));

/**
 * The kept database opened as it stands, without Dexie: one round trip, and none of Dexie's own
 * reads of its schema. Nothing when it was never made, or is of another version (the next keeping
 * brings it up to date through Dexie); a database this open would create is not created.
 */
function openKeptAsItStands(): Promise<IDBDatabase | undefined> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(KEPT_DATABASE);
    open.onupgradeneeded = () => open.transaction?.abort();
    open.onsuccess = () => {
      const database = open.result;
      if (database.version === keptVersion()) resolve(database);
      else {
        database.close();
        resolve(undefined);
      }
    };
    // an aborted creation: there was nothing to read
    open.onerror = () => (open.error?.name === 'AbortError' ? resolve(undefined) : reject(open.error));
    open.onblocked = () => resolve(undefined);
  });
}

/** A request's result once it succeeds (not waiting for its transaction to end). */
function resultOf<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/**
 * The index kept for a database, whatever it was made from (its stamp tells), else nothing; with
 * `wanted`, only one whose stamp it accepts. The record and all its pieces are asked for together
 * in one read transaction (a write in between cannot mix two indexes) and taken as they come,
 * without waiting for the transaction's end: in the engine a worker's every request and answer
 * goes through the page's thread, which is busy while the page starts. `step` is told when the
 * kept database is open and when the pieces are in.
 */
export async function readKeptIndexOf(
  databaseName: string,
  wanted: (stamp: KeptIndexStamp) => boolean = () => true,
  step: (name: string) => void = () => {}
): Promise<KeptIndex | undefined> {
  const database = await openKeptAsItStands();
  step('kept-opened');
  if (!database) return undefined;
  let head: KeptHead | undefined;
  let found: KeptPiece[];
  try {
    const transaction = database.transaction(['kept', 'pieces'], 'readonly');
    const range = IDBKeyRange.bound([databaseName, -Infinity], [databaseName, Infinity]);
    [head, found] = await Promise.all([
      resultOf<KeptHead | undefined>(transaction.objectStore('kept').get(databaseName)),
      resultOf<KeptPiece[]>(transaction.objectStore('pieces').getAll(range))
    ]);
  } finally {
    // closes once the transaction has ended
    database.close();
  }
  step('kept-pieces');
  if (!head || !wanted(head)) return undefined;
  const pieceCount = INDEX_LISTS.length + head.postingsPieces + head.fields.length;
  // in key order, piece n is the n-th unless one before it is missing
  for (let n = 0; n < pieceCount; n++)
    if (found[n]?.piece !== n) throw new Error(`SEARCH INDEX | Kept piece ${n} is missing`);
  const piece = (n: number) => found[n];
  const lists = INDEX_LISTS.map((_, n) => piece(n).values ?? piece(n).numbers);
  const [terms, documentIds, documents, fieldLengths] = lists as [string[], unknown[], Int32Array, Int32Array];
  const postings = new Int32Array(head.postingsLength);
  let filled = 0;
  for (let n = 0; n < head.postingsPieces; n++) {
    const numbers = piece(INDEX_LISTS.length + n).numbers ?? new Int32Array(0);
    if (filled + numbers.length > postings.length) throw new Error('SEARCH INDEX | Kept postings run long');
    postings.set(numbers, filled);
    filled += numbers.length;
  }
  if (filled !== postings.length) throw new Error('SEARCH INDEX | Kept postings are short');
  const columns: Record<string, KeptColumn> = {};
  const firstField = INDEX_LISTS.length + head.postingsPieces;
  for (const [i, field] of head.fields.entries()) {
    const { values = [], numbers } = piece(firstField + i);
    columns[field] = numbers ? { values, rows: numbers } : values;
  }
  const { figures, postingsLength: _length, postingsPieces: _pieces, fields: _fields, ...stamp } = head;
  return {
    ...stamp,
    index: { ...figures, terms, documentIds, documents, fieldLengths, postings },
    columns
  };
}

/** Keeps the index in place of the one kept before, in one write transaction. */
export function writeKeptIndex(kept: KeptIndex): Promise<void> {
  const { index, columns, ...stamp } = kept;
  const { databaseName } = kept;
  const { terms, documentIds, documents, fieldLengths, postings, ...figures } = index;
  const pieces: KeptPiece[] = [
    { databaseName, piece: 0, values: terms },
    { databaseName, piece: 1, values: documentIds },
    { databaseName, piece: 2, numbers: documents },
    { databaseName, piece: 3, numbers: fieldLengths }
  ];
  for (let at = 0; at < postings.length; at += POSTINGS_PIECE)
    pieces.push({ databaseName, piece: pieces.length, numbers: postings.slice(at, at + POSTINGS_PIECE) });
  const postingsPieces = pieces.length - INDEX_LISTS.length;
  const fields = Object.keys(columns);
  for (const field of fields) {
    const column = columns[field];
    pieces.push(
      Array.isArray(column)
        ? { databaseName, piece: pieces.length, values: column }
        : { databaseName, piece: pieces.length, values: column.values, numbers: column.rows }
    );
  }
  const head: KeptHead = { ...stamp, figures, postingsLength: postings.length, postingsPieces, fields };
  return withKeptDatabase((database) =>
    database.transaction('rw', database.kept, database.pieces, async () => {
      await piecesOf(database, databaseName).delete();
      await database.pieces.bulkPut(pieces);
      await database.kept.put(head);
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
