// The full-text index packed for keeping between starts: its terms in one list, and the postings
// of every term (field by field, each document with its frequency) in one run of 32-bit numbers.
// Read back, the terms go into the index's own tree and each term's postings stay where they lie
// in the run, behind a map of their own (`PackedFrequencies`): no text of millions of characters to
// parse and no map entry per posting, which is what made taking a kept index back cost several
// times the memory of the index it gave (an index built afresh keeps the index's own maps). The
// postings come back in the order they were held, so the index read back visits its documents as
// the one kept did.
import MiniSearch, { type Options } from 'minisearch';

/** A term's postings: field number to document number to frequency, as the index holds them. */
type TermPostings = Map<number, Map<number, number> | PackedFrequencies>;

/** Each document's field lengths by field number, as the index reads and writes them. */
interface FieldLengths extends Iterable<[number, number[]]> {
  get(document: number): number[] | undefined;
  set(document: number, lengths: number[]): unknown;
  delete(document: number): boolean;
}

/** The parts of the index that make it, beside its options. */
interface IndexParts {
  _documentCount: number;
  _nextId: number;
  _dirtCount: number;
  _fieldIds: Record<string, number>;
  _avgFieldLength: number[];
  _documentIds: Map<number, unknown> | NumberedIds;
  _idToShortId: Map<unknown, number>;
  _fieldLength: FieldLengths;
  _storedFields: Map<number, unknown>;
  _index: Iterable<[string, TermPostings]> & { set(term: string, postings: TermPostings): unknown };
}

function partsOf(index: MiniSearch<never> | MiniSearch<unknown>): IndexParts {
  const parts = index as unknown as Partial<IndexParts>;
  if (
    !(parts._documentIds instanceof Map || parts._documentIds instanceof NumberedIds) ||
    !(parts._fieldLength instanceof Map || parts._fieldLength instanceof PackedFieldLengths) ||
    !(parts._storedFields instanceof Map) ||
    typeof parts._index?.set !== 'function'
  )
    throw new Error('SEARCH INDEX | The index does not have the parts this program packs');
  return parts as IndexParts;
}

export interface PackedIndex {
  documentCount: number;
  nextId: number;
  dirtCount: number;
  fieldIds: Record<string, number>;
  averageFieldLength: number[];
  /** The index's number of each document; its identifier is at the same position of `documentIds`. */
  documents: Int32Array;
  documentIds: unknown[];
  /** For each document of `documents`, the length of each field by field number (-1: the field absent). */
  fieldLengths: Int32Array;
  terms: string[];
  /**
   * For each term of `terms`: its number of fields; for each field its number and its number of
   * documents, then each document's number and frequency.
   */
  postings: Int32Array;
}

/**
 * The frequencies of one term in one field by document, as the index reads them from a map, held
 * where the packed postings hold them: `count` pairs of a document and its frequency from `start`
 * of the run, the documents in ascending order. No array of its own: the run read back is shared
 * by every term's postings.
 * A document is found by halving, or at once when it is the one its iteration has just given (the
 * index reads the frequency of each document as it goes through them). What the index changes
 * (a frequency lowered, a document dropped: its clean-up of documents it no longer holds) changes
 * the run in place; a document added goes to a map beside it, after it in the order, as a map
 * would put it.
 */
export class PackedFrequencies {
  /** Pairs of a document and its frequency; a frequency of 0 for a document dropped. */
  readonly #pairs: Int32Array;
  readonly #start: number;
  readonly #count: number;
  #size: number;
  #added: Map<number, number> | undefined;
  /** Where the last document given by an iteration lies. */
  #at = -1;

  constructor(pairs: Int32Array, start: number, count: number) {
    this.#pairs = pairs;
    this.#start = start;
    this.#count = count;
    this.#size = count;
  }

  /** Whether the `count` documents of the pairs from `start` are in strictly ascending order, as this map needs them. */
  static ordered(pairs: Int32Array, start: number, count: number): boolean {
    for (let i = 1; i < count; i++) if (pairs[start + 2 * i - 2] >= pairs[start + 2 * i]) return false;
    return true;
  }

  get size(): number {
    return this.#size + (this.#added?.size ?? 0);
  }

  #documentAt(i: number): number {
    return this.#pairs[this.#start + 2 * i];
  }

  #frequencyAt(i: number): number {
    return this.#pairs[this.#start + 2 * i + 1];
  }

  #find(document: number): number {
    const at = this.#at;
    if (at >= 0 && at < this.#count && this.#documentAt(at) === document) return this.#frequencyAt(at) > 0 ? at : -1;
    let [low, high] = [0, this.#count - 1];
    while (low <= high) {
      const middle = (low + high) >>> 1;
      const found = this.#documentAt(middle);
      if (found === document) return this.#frequencyAt(middle) > 0 ? middle : -1;
      if (found < document) low = middle + 1;
      else high = middle - 1;
    }
    return -1;
  }

  get(document: number): number | undefined {
    const at = this.#find(document);
    return at >= 0 ? this.#frequencyAt(at) : this.#added?.get(document);
  }

  has(document: number): boolean {
    return this.get(document) !== undefined;
  }

  set(document: number, frequency: number): this {
    const at = this.#find(document);
    // a frequency of 0 marks a dropped document: such a one is kept beside the run
    if (at >= 0 && frequency > 0) this.#pairs[this.#start + 2 * at + 1] = frequency;
    else {
      if (at >= 0) this.delete(document);
      (this.#added ??= new Map()).set(document, frequency);
    }
    return this;
  }

  delete(document: number): boolean {
    const at = this.#find(document);
    if (at < 0) return this.#added?.delete(document) ?? false;
    this.#pairs[this.#start + 2 * at + 1] = 0;
    this.#size -= 1;
    return true;
  }

  *entries(): IterableIterator<[number, number]> {
    for (let i = 0; i < this.#count; i++)
      if (this.#frequencyAt(i) > 0) {
        this.#at = i;
        yield [this.#documentAt(i), this.#frequencyAt(i)];
      }
    if (this.#added) yield* this.#added.entries();
  }

  keys(): IterableIterator<number> {
    return new PackedKeys(this.#pairs, this.#start, this.#count, (at) => (this.#at = at), this.#added);
  }

  [Symbol.iterator](): IterableIterator<[number, number]> {
    return this.entries();
  }
}

/** The documents of a `PackedFrequencies` in order, the hot path of every search: no generator. */
class PackedKeys implements IterableIterator<number> {
  #next = 0;
  #added: Iterator<number> | undefined;

  constructor(
    private readonly pairs: Int32Array,
    private readonly start: number,
    private readonly count: number,
    private readonly visit: (at: number) => void,
    private readonly added: Map<number, number> | undefined
  ) {}

  next(): IteratorResult<number> {
    while (this.#next < this.count) {
      const at = this.#next++;
      const pair = this.start + 2 * at;
      if (this.pairs[pair + 1] > 0) {
        this.visit(at);
        return { value: this.pairs[pair], done: false };
      }
    }
    if (!this.added) return { value: undefined, done: true };
    this.#added ??= this.added.keys();
    return this.#added.next();
  }

  [Symbol.iterator](): IterableIterator<number> {
    return this;
  }
}

/**
 * Each document's field lengths, held in one run of numbers (a row of `fieldCount` per document,
 * -1 for a field it lacks) instead of a map entry and an array per document, which cost several
 * times the numbers they hold. The index reads a document's lengths as an array and at once takes
 * what it needs from it (its scores, the averages it keeps when a document goes), so the lengths
 * of a document of the run are given in one array kept for that and filled again at each read: no
 * array per document read. A document the index adds gets the array the index gives it and fills,
 * beside the run, as a map keeps it.
 */
export class PackedFieldLengths {
  readonly #lengths: Int32Array;
  readonly #fieldCount: number;
  /** The row of each document number in the run (-1: none, or gone). */
  readonly #rowOf: Int32Array;
  #size: number;
  #added: Map<number, number[]> | undefined;
  readonly #read: number[] = [];

  /** `documents[i]`'s lengths are row `i` of `lengths`, which this takes for its own. */
  constructor(documents: Int32Array, lengths: Int32Array, fieldCount: number) {
    if (lengths.length !== documents.length * fieldCount)
      throw new Error('SEARCH INDEX | The field lengths are not one row per document');
    let size = 0;
    for (const document of documents) size = Math.max(size, document + 1);
    this.#rowOf = new Int32Array(size).fill(-1);
    documents.forEach((document, row) => (this.#rowOf[document] = row));
    this.#lengths = lengths;
    this.#fieldCount = fieldCount;
    this.#size = documents.length;
  }

  /** The lengths an index holds in a map of arrays, packed; a document's absent fields stay absent. */
  static of(lengths: Iterable<[number, number[]]>, fieldCount: number): PackedFieldLengths {
    const entries = [...lengths];
    const documents = new Int32Array(entries.length);
    const run = new Int32Array(entries.length * fieldCount).fill(-1);
    entries.forEach(([document, fields], row) => {
      documents[row] = document;
      for (let field = 0; field < fieldCount; field++)
        if (fields[field] !== undefined) run[row * fieldCount + field] = fields[field];
    });
    return new PackedFieldLengths(documents, run, fieldCount);
  }

  get size(): number {
    return this.#size + (this.#added?.size ?? 0);
  }

  #row(document: number): number {
    return document >= 0 && document < this.#rowOf.length ? this.#rowOf[document] : -1;
  }

  /** The lengths of a row in `into` (emptied first), absent fields left as holes. */
  #fill(row: number, into: number[]): number[] {
    into.length = 0;
    for (let field = 0; field < this.#fieldCount; field++) {
      const length = this.#lengths[row * this.#fieldCount + field];
      if (length >= 0) into[field] = length;
    }
    return into;
  }

  /**
   * A document's lengths by field number. For a document of the run, the array is this store's
   * own and holds them only until the next read: to be read at once, not kept or written to.
   */
  get(document: number): number[] | undefined {
    const row = this.#row(document);
    return row >= 0 ? this.#fill(row, this.#read) : this.#added?.get(document);
  }

  has(document: number): boolean {
    return this.#row(document) >= 0 || (this.#added?.has(document) ?? false);
  }

  set(document: number, lengths: number[]): this {
    this.delete(document);
    (this.#added ??= new Map()).set(document, lengths);
    return this;
  }

  delete(document: number): boolean {
    const row = this.#row(document);
    if (row < 0) return this.#added?.delete(document) ?? false;
    this.#rowOf[document] = -1;
    this.#size -= 1;
    return true;
  }

  /** Each document's lengths in an array of its own: the run's in document order, then those added. */
  *entries(): IterableIterator<[number, number[]]> {
    for (let document = 0; document < this.#rowOf.length; document++) {
      const row = this.#rowOf[document];
      if (row >= 0) yield [document, this.#fill(row, [])];
    }
    if (this.#added) yield* this.#added.entries();
  }

  [Symbol.iterator](): IterableIterator<[number, number[]]> {
    return this.entries();
  }
}

/**
 * The index's identifier of each of its document numbers, by number: the numbers run from 0 with
 * few gaps (those of documents dropped), so a list holds them where a map would give each an entry
 * of its own. Listed in ascending number, which is the order the index gave them in.
 */
export class NumberedIds {
  readonly #ids: unknown[] = [];
  #size = 0;

  /** The identifiers of a map of them (or the index's pairs) by number. */
  static of(ids: Iterable<[number, unknown]>): NumberedIds {
    const numbered = new NumberedIds();
    for (const [document, id] of ids) numbered.set(document, id);
    return numbered;
  }

  get size(): number {
    return this.#size;
  }

  get(document: number): unknown {
    return this.#ids[document];
  }

  has(document: number): boolean {
    return this.#ids[document] !== undefined;
  }

  set(document: number, id: unknown): this {
    if (!Number.isInteger(document) || document < 0)
      throw new RangeError(`SEARCH INDEX | No document number ${document}`);
    if (id === undefined) throw new TypeError('SEARCH INDEX | A document without an identifier');
    if (this.#ids[document] === undefined) this.#size += 1;
    // a number past the end leaves the numbers between without identifiers
    while (this.#ids.length < document) this.#ids.push(undefined);
    this.#ids[document] = id;
    return this;
  }

  delete(document: number): boolean {
    if (this.#ids[document] === undefined) return false;
    this.#ids[document] = undefined;
    this.#size -= 1;
    return true;
  }

  *entries(): IterableIterator<[number, unknown]> {
    for (let document = 0; document < this.#ids.length; document++) {
      const id = this.#ids[document];
      if (id !== undefined) yield [document, id];
    }
  }

  *keys(): IterableIterator<number> {
    for (const [document] of this.entries()) yield document;
  }

  *values(): IterableIterator<unknown> {
    for (const [, id] of this.entries()) yield id;
  }

  [Symbol.iterator](): IterableIterator<[number, unknown]> {
    return this.entries();
  }
}

/**
 * The index's map from identifiers to document numbers, made from its numbered identifiers on
 * first use: a search never asks it (only adding, replacing and removing documents do), so an index
 * read back that is only searched never makes a map of every identifier.
 */
export class DocumentNumbers extends Map<unknown, number> {
  #numbered: NumberedIds | undefined;

  constructor(numbered?: NumberedIds) {
    super();
    this.#numbered = numbered;
  }

  #filled(): this {
    const numbered = this.#numbered;
    if (numbered) {
      this.#numbered = undefined;
      for (const [document, id] of numbered) super.set(id, document);
    }
    return this;
  }

  override get size(): number {
    return this.#numbered ? this.#numbered.size : super.size;
  }

  override get(id: unknown): number | undefined {
    this.#filled();
    return super.get(id);
  }

  override has(id: unknown): boolean {
    this.#filled();
    return super.has(id);
  }

  override set(id: unknown, document: number): this {
    this.#filled();
    return super.set(id, document);
  }

  override delete(id: unknown): boolean {
    this.#filled();
    return super.delete(id);
  }

  override clear(): void {
    this.#numbered = undefined;
    super.clear();
  }

  override forEach(each: (document: number, id: unknown, map: Map<unknown, number>) => void, self?: unknown): void {
    this.#filled();
    super.forEach(each, self);
  }

  override entries(): MapIterator<[unknown, number]> {
    this.#filled();
    return super.entries();
  }

  override keys(): MapIterator<unknown> {
    this.#filled();
    return super.keys();
  }

  override values(): MapIterator<number> {
    this.#filled();
    return super.values();
  }

  override [Symbol.iterator](): MapIterator<[unknown, number]> {
    return this.entries();
  }
}

/** A run of 32-bit numbers that grows as it is written. */
class NumberRun {
  #numbers = new Int32Array(1024);
  #length = 0;

  push(value: number): void {
    if (this.#length === this.#numbers.length) {
      const grown = new Int32Array(this.#numbers.length * 2);
      grown.set(this.#numbers);
      this.#numbers = grown;
    }
    this.#numbers[this.#length++] = value;
  }

  /** The numbers written, in an array of their own length. */
  done(): Int32Array {
    return this.#numbers.slice(0, this.#length);
  }
}

/** The index packed; an index whose stored fields it holds itself is refused (this program keeps them apart). */
export function packIndex(index: MiniSearch<never> | MiniSearch<unknown>): PackedIndex {
  const parts = partsOf(index);
  if (parts._storedFields.size > 0) throw new Error('SEARCH INDEX | The index holds stored fields of its own');
  const fieldCount = Object.keys(parts._fieldIds).length;
  const documents = new Int32Array(parts._documentIds.size);
  const documentIds: unknown[] = [];
  const fieldLengths = new Int32Array(documents.length * fieldCount).fill(-1);
  for (const [document, id] of parts._documentIds) {
    const at = documentIds.push(id) - 1;
    documents[at] = document;
    const lengths = parts._fieldLength.get(document) ?? [];
    for (let field = 0; field < fieldCount; field++)
      if (lengths[field] !== undefined) fieldLengths[at * fieldCount + field] = lengths[field];
  }
  const terms: string[] = [];
  const postings = new NumberRun();
  for (const [term, fields] of parts._index) {
    terms.push(term);
    postings.push(fields.size);
    for (const [field, frequencies] of fields) {
      postings.push(field);
      postings.push(frequencies.size);
      for (const [document, frequency] of frequencies) {
        postings.push(document);
        postings.push(frequency);
      }
    }
  }
  return {
    documentCount: parts._documentCount,
    nextId: parts._nextId,
    dirtCount: parts._dirtCount,
    fieldIds: { ...parts._fieldIds },
    averageFieldLength: [...parts._avgFieldLength],
    documents,
    documentIds,
    fieldLengths,
    terms,
    postings: postings.done()
  };
}

/**
 * The index with its document identifiers by number in a list (`NumberedIds`) and its documents'
 * field lengths in a run (`PackedFieldLengths`), as an index read back holds them.
 */
export function compactIndex<T>(index: MiniSearch<T>): MiniSearch<T> {
  const parts = partsOf(index as MiniSearch<unknown>);
  if (parts._documentIds instanceof Map) parts._documentIds = NumberedIds.of(parts._documentIds);
  if (parts._fieldLength instanceof Map)
    parts._fieldLength = PackedFieldLengths.of(parts._fieldLength, Object.keys(parts._fieldIds).length);
  return index;
}

/**
 * The index a packed one was made from, with the options it was made with. The index takes the
 * packed postings for its own: they change as it changes.
 */
export function unpackIndex<T>(packed: PackedIndex, options: Options<T>): MiniSearch<T> {
  const index = new MiniSearch<T>(options);
  const parts = partsOf(index as MiniSearch<unknown>);
  const fieldCount = Object.keys(packed.fieldIds).length;
  if (
    packed.documents.length !== packed.documentIds.length ||
    packed.fieldLengths.length !== packed.documents.length * fieldCount
  )
    throw new Error('SEARCH INDEX | The packed index is not whole');
  parts._documentCount = packed.documentCount;
  parts._nextId = packed.nextId;
  parts._dirtCount = packed.dirtCount;
  parts._fieldIds = { ...packed.fieldIds };
  parts._avgFieldLength = [...packed.averageFieldLength];
  const documentIds = new NumberedIds();
  packed.documents.forEach((document, at) => documentIds.set(document, packed.documentIds[at]));
  parts._documentIds = documentIds;
  parts._idToShortId = new DocumentNumbers(documentIds);
  // the lengths stay in the run they were read in, which the index then owns
  parts._fieldLength = new PackedFieldLengths(packed.documents, packed.fieldLengths, fieldCount);
  const { postings } = packed;
  let at = 0;
  const next = () => {
    if (at >= postings.length) throw new Error('SEARCH INDEX | The packed postings end early');
    return postings[at++];
  };
  for (const term of packed.terms) {
    const fields: TermPostings = new Map();
    for (let f = next(); f > 0; f--) {
      const field = next();
      const count = next();
      if (count < 0 || at + 2 * count > postings.length)
        throw new Error('SEARCH INDEX | The packed postings end early');
      // the pairs stay where they lie in the run, which the index then owns
      if (PackedFrequencies.ordered(postings, at, count)) fields.set(field, new PackedFrequencies(postings, at, count));
      else {
        const frequencies = new Map<number, number>();
        for (let d = 0; d < count; d++) frequencies.set(postings[at + 2 * d], postings[at + 2 * d + 1]);
        fields.set(field, frequencies);
      }
      at += 2 * count;
    }
    parts._index.set(term, fields);
  }
  if (at !== postings.length) throw new Error('SEARCH INDEX | The packed postings run past their terms');
  return index;
}
