// The search index as it is kept between starts: the index packed (its terms in a list, its
// postings and document lengths in runs of 32-bit numbers) and the stored fields in columns,
// stamped with what it was made from (the library's revision, the enabled libraries, the database
// schema and the index settings). It lives in a database of its own, so keeping it never holds up
// the library's reads and writes, and losing it costs one build. It is kept in pieces of bounded
// size (the postings and the per-track columns in slices, each list apart), and read back one
// piece per request, each taken into place as it comes: the engine turns a whole answer into
// script values in one stretch in which nothing is collected, so one answer of every piece made
// the worker's heap several times the index it gave before its first collection.
import Dexie, { type EntityTable } from 'dexie';
import type { PackedIndex } from './searchPackedIndex';
import { columnValues, type KeptColumn } from './searchStoredFields';

/** Changes whenever what the index holds or how it is packed changes, so older ones are not taken. */
export const KEPT_INDEX_FORMAT = 5;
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
  /**
   * Read back: the row in the `trackId` column of each of the index's documents, in the order of
   * its `documents`, where the index was kept by rows (its identifiers are then that column's own).
   */
  documentRows?: Int32Array;
}

/** Numbers of the index's postings per piece (256 KB). */
const POSTINGS_PIECE = 65_536;
/** Rows of a column held value by value (a track's path, title, key) per piece. */
export const COLUMN_PIECE = 2048;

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
  /**
   * The stored fields, in order after the postings, each in `fieldPieces` pieces: the values of
   * each row in slices, or for a field of shared values the number of each row's value with the
   * first slice of those values, then the rest of them in slices.
   */
  fields: string[];
  fieldPieces: number[];
  /** Whether the identifiers piece holds each document's row in the `trackId` column instead of its identifier. */
  documentRows: boolean;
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

/**
 * The pieces of the kept index, each asked for on its own, all in the record's read transaction
 * (a write in between cannot mix two indexes): the lists, which every kept index has, together
 * with the record, the rest once the record says how many there are. Each piece is handed to
 * `take` in order as its answer comes, and dropped after, so no more than one piece's answer is
 * held besides what `take` keeps of it. Settles once every piece came: with the record, or
 * nothing when there is none (or `wanted` refuses it, and the lists' answers are let go).
 */
function readPieces(
  database: IDBDatabase,
  databaseName: string,
  wanted: (head: KeptHead) => boolean,
  take: (head: KeptHead, n: number, piece: KeptPiece | undefined) => void
): Promise<KeptHead | undefined> {
  return new Promise((resolve, reject) => {
    const transaction = database.transaction(['kept', 'pieces'], 'readonly');
    transaction.onabort = () => reject(transaction.error ?? new Error('SEARCH INDEX | Kept index read aborted'));
    const pieces = transaction.objectStore('pieces');
    // the record's answer comes before those of the pieces asked for after it
    let head: KeptHead | undefined;
    let count = 0;
    let taken = 0;
    const ask = (n: number) => {
      const request = pieces.get([databaseName, n]);
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        if (!head) return;
        try {
          take(head, n, request.result as KeptPiece | undefined);
        } catch (error) {
          reject(error);
          return transaction.abort();
        }
        if (++taken === count) resolve(head);
      };
    };
    const headRequest = transaction.objectStore('kept').get(databaseName);
    headRequest.onerror = () => reject(headRequest.error);
    // asked for in the answer's own handler, while the transaction takes requests
    headRequest.onsuccess = () => {
      const found = headRequest.result as KeptHead | undefined;
      // an index kept in an older layout is not read: the next build keeps one anew
      if (!found || !Array.isArray(found.fieldPieces) || !wanted(found)) return resolve(undefined);
      head = found;
      count = pieceCount(head);
      try {
        for (let n = INDEX_LISTS.length; n < count; n++) ask(n);
      } catch (error) {
        reject(error);
      }
    };
    for (let n = 0; n < INDEX_LISTS.length; n++) ask(n);
  });
}

const pieceCount = (head: KeptHead) =>
  INDEX_LISTS.length + head.postingsPieces + head.fieldPieces.reduce((sum, pieces) => sum + pieces, 0);

/**
 * The index kept for a database, whatever it was made from (its stamp tells), else nothing; with
 * `wanted`, only one whose stamp it accepts. The record and then its pieces are read in one read
 * transaction, taken as they come without waiting for the transaction's end: in the engine a
 * worker's every request and answer goes through the page's thread, which is busy while the page
 * starts, so the lists are asked for with the record and every other piece at once in its answer.
 * `step` is told when the kept database is open and when the pieces are in.
 */
export async function readKeptIndexOf(
  databaseName: string,
  wanted: (stamp: KeptIndexStamp) => boolean = () => true,
  step: (name: string) => void = () => {}
): Promise<KeptIndex | undefined> {
  const database = await openKeptAsItStands();
  step('kept-opened');
  if (!database) return undefined;
  let lists: unknown[] = [];
  let postings = new Int32Array(0);
  let filled = 0;
  const columns: Record<string, KeptColumn> = {};
  // the piece each field begins at, and where each column of values is filled to
  let fieldAt: number[] = [];
  const take = (head: KeptHead, n: number, piece: KeptPiece | undefined) => {
    if (piece?.piece !== n) throw new Error(`SEARCH INDEX | Kept piece ${n} is missing`);
    if (n === 0) {
      postings = new Int32Array(head.postingsLength);
      fieldAt = [];
      let at = INDEX_LISTS.length + head.postingsPieces;
      for (const pieces of head.fieldPieces) {
        fieldAt.push(at);
        at += pieces;
      }
    }
    if (n < INDEX_LISTS.length) {
      lists[n] = piece.values ?? piece.numbers;
      return;
    }
    if (n < INDEX_LISTS.length + head.postingsPieces) {
      const numbers = piece.numbers ?? new Int32Array(0);
      if (filled + numbers.length > postings.length) throw new Error('SEARCH INDEX | Kept postings run long');
      postings.set(numbers, filled);
      filled += numbers.length;
      return;
    }
    let field = fieldAt.length - 1;
    while (fieldAt[field] > n) field--;
    const name = head.fields[field];
    const { values = [], numbers } = piece;
    if (numbers) {
      columns[name] = { values, rows: numbers };
      return;
    }
    // values in slices: each slice's after the one before, in the column or in its list of shared values
    const column = (columns[name] ??= []);
    const list = Array.isArray(column) ? column : column.values;
    for (const value of values) list.push(value);
  };
  let head: KeptHead | undefined;
  try {
    head = await readPieces(database, databaseName, wanted, take);
  } finally {
    // closes once the transaction has ended
    database.close();
  }
  step('kept-pieces');
  if (!head) return undefined;
  if (filled !== postings.length) throw new Error('SEARCH INDEX | Kept postings are short');
  const [terms, kept, documents, fieldLengths] = lists as [string[], unknown[] | Int32Array, Int32Array, Int32Array];
  let documentIds: unknown[];
  if (head.documentRows) {
    // each document's identifier is the one its row of the `trackId` column holds
    const trackIds = columnValues(columns.trackId);
    documentIds = Array.from(kept as Int32Array, (row) => trackIds[row]);
    if (documentIds.some((id) => id === undefined)) throw new Error('SEARCH INDEX | Kept identifiers name no row');
  } else documentIds = kept as unknown[];
  const {
    figures,
    postingsLength: _length,
    postingsPieces: _pieces,
    fields: _fields,
    fieldPieces: _fieldPieces,
    documentRows: _rows,
    ...stamp
  } = head;
  lists = [];
  return {
    ...stamp,
    index: { ...figures, terms, documentIds, documents, fieldLengths, postings },
    columns,
    ...(head.documentRows && { documentRows: kept as Int32Array })
  };
}

/**
 * Each document's row in the `trackId` column, where every identifier is a key of that column
 * (as in every index this program makes), else nothing: the identifiers are then kept as they are.
 */
function rowsOfDocuments(documentIds: readonly unknown[], trackIds: readonly unknown[]): Int32Array | undefined {
  const rowOf = new Map<unknown, number>();
  trackIds.forEach((trackId, row) => rowOf.set(trackId, row));
  const rows = new Int32Array(documentIds.length);
  for (let at = 0; at < documentIds.length; at++) {
    const row = rowOf.get(documentIds[at]);
    if (row === undefined) return undefined;
    rows[at] = row;
  }
  return rows;
}

/** Keeps the index in place of the one kept before, in one write transaction. */
export function writeKeptIndex(kept: KeptIndex): Promise<void> {
  const { index, columns, documentRows: _read, ...stamp } = kept;
  const { databaseName } = kept;
  const { terms, documentIds, documents, fieldLengths, postings, ...figures } = index;
  // each track's key once, in its column: the index's identifiers as rows of that column
  const documentRows = rowsOfDocuments(documentIds, columnValues(columns.trackId));
  const pieces: KeptPiece[] = [
    { databaseName, piece: 0, values: terms },
    documentRows ? { databaseName, piece: 1, numbers: documentRows } : { databaseName, piece: 1, values: documentIds },
    { databaseName, piece: 2, numbers: documents },
    { databaseName, piece: 3, numbers: fieldLengths }
  ];
  for (let at = 0; at < postings.length; at += POSTINGS_PIECE)
    pieces.push({ databaseName, piece: pieces.length, numbers: postings.slice(at, at + POSTINGS_PIECE) });
  const postingsPieces = pieces.length - INDEX_LISTS.length;
  const fields = Object.keys(columns);
  const fieldPieces: number[] = [];
  for (const field of fields) {
    const column = columns[field];
    const first = pieces.length;
    // a column of shared values: the number of each row's value, with the first slice of the values
    const values = Array.isArray(column) ? column : column.values;
    for (let at = 0; at === 0 || at < values.length; at += COLUMN_PIECE) {
      const slice = values.slice(at, at + COLUMN_PIECE);
      pieces.push(
        at === 0 && !Array.isArray(column)
          ? { databaseName, piece: pieces.length, values: slice, numbers: column.rows }
          : { databaseName, piece: pieces.length, values: slice }
      );
    }
    fieldPieces.push(pieces.length - first);
  }
  const head: KeptHead = {
    ...stamp,
    figures,
    postingsLength: postings.length,
    postingsPieces,
    fields,
    fieldPieces,
    documentRows: documentRows !== undefined
  };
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
