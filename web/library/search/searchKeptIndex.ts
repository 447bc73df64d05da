// The search index as it is kept between starts: the index packed (its terms in a list, its
// postings and document lengths in runs of 32-bit numbers) and the stored fields in columns,
// stamped with what it was made from (the library's revision, the enabled libraries, the database
// schema and the index settings). It lives in a database of its own, so keeping it never holds up
// the library's reads and writes, and losing it costs one build. It is kept in pieces (the
// postings in slices, each list and column apart), all read back in one request.
import Dexie, { type EntityTable } from 'dexie';
import type { PackedIndex } from './searchPackedIndex';

/** Changes whenever what the index holds or how it is packed changes, so older ones are not taken. */
export const KEPT_INDEX_FORMAT = 3;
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
  /** The stored fields of each track, one list per field, one entry per track. */
  columns: Record<string, unknown[]>;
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
export function readKeptIndex(wanted: KeptIndexStamp): Promise<KeptIndex | undefined> {
  return withKeptDatabase((database) =>
    database.transaction('r', database.kept, database.pieces, async () => {
      const head = await database.kept.get(wanted.databaseName);
      if (!head || !sameStamp(head, wanted)) return undefined;
      // one request for every piece: each request is a round trip to the engine's storage,
      // which at start answers the page's reads between them
      const found = await piecesOf(database, wanted.databaseName).toArray();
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
      const columns: Record<string, unknown[]> = {};
      const firstField = INDEX_LISTS.length + head.postingsPieces;
      for (const [i, field] of head.fields.entries()) columns[field] = piece(firstField + i).values ?? [];
      const { figures, postingsLength: _length, postingsPieces: _pieces, fields: _fields, ...stamp } = head;
      return {
        ...stamp,
        index: { ...figures, terms, documentIds, documents, fieldLengths, postings },
        columns
      };
    })
  );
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
  for (const field of fields) pieces.push({ databaseName, piece: pieces.length, values: columns[field] });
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
