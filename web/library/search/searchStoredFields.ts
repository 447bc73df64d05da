// The fields a search hit gives back, held apart from the full-text index in columns: a value
// that many tracks share (an album's title, artist and identifiers, a track number such as
// "3 of 10") is held once, and a track costs a slot per field instead of an object of its own. Hits take their fields from here only
// when they are sent, so a search that finds thousands of tracks copies the fields of those the
// page shows.
import type { TrackRecord } from '../records';

/** The fields given back with each hit, in the order a hit carries them. */
export const STORED_FIELDS = [
  'href',
  'title',
  'album',
  'artist',
  'track',
  'trackId',
  'albumId',
  'artistId',
  'offline'
] as const;

type StoredField = (typeof STORED_FIELDS)[number];

/**
 * A column as it is kept between starts: the values in row order, or, for a field whose values
 * repeat across an album's tracks, each value once and the number of each row's value in that
 * list (-1: no value), which is read back without a text per track or a look-up per row.
 */
export type KeptColumn = unknown[] | { values: unknown[]; rows: Int32Array };

/**
 * Fields whose values repeat across tracks (across an album's, or, for the track's number and
 * count, across albums): one copy of each value is kept, and the tracks that have it share it.
 */
const SHARED_FIELDS: ReadonlySet<StoredField> = new Set(['album', 'artist', 'albumId', 'artistId', 'track']);

/**
 * The text that tells a plain object of texts and numbers (a track's number and count) from every
 * other such object: each own field in order with its type. Nothing for any other value.
 */
function objectKeyOf(value: unknown): string | undefined {
  if (typeof value !== 'object' || value === null || Object.getPrototypeOf(value) !== Object.prototype)
    return undefined;
  let key = '\u0001';
  for (const [field, fieldValue] of Object.entries(value)) {
    if (fieldValue !== null && typeof fieldValue === 'object') return undefined;
    key += `${field}\u0000${typeof fieldValue}\u0000${String(fieldValue)}\u0001`;
  }
  return key;
}

export class StoredTrackFields {
  /**
   * The row of each track, while tracks are added, or after they were added in a row order other
   * than descending `trackId`; in that order (the one the index is made in) a row is found by
   * halving the `trackId` column instead, and no map is kept.
   */
  #rows: Map<unknown, number> | undefined = new Map();
  #size = 0;
  #columns = new Map<StoredField, unknown[]>(STORED_FIELDS.map((field) => [field, []]));
  /** One copy of each shared text, and of each shared object by its key (`objectKeyOf`), while tracks are added. */
  #texts = new Map<string, string>();
  #objects = new Map<string, unknown>();

  get size(): number {
    return this.#size;
  }

  /** The row of a track, or nothing for a track not held. */
  #rowOf(trackId: unknown): number | undefined {
    if (this.#rows) return this.#rows.get(trackId);
    if (typeof trackId !== 'string') return undefined;
    const ids = this.#columns.get('trackId')! as string[];
    let low = 0;
    let high = this.#size - 1;
    while (low <= high) {
      const middle = (low + high) >>> 1;
      const id = ids[middle];
      if (id === trackId) return middle;
      if (id > trackId) low = middle + 1;
      else high = middle - 1;
    }
    return undefined;
  }

  /** The copy held of a value equal to this one, which becomes that copy if none is held. */
  #share<T>(value: T): T {
    if (typeof value === 'string') {
      const copy = this.#texts.get(value);
      if (copy !== undefined) return copy as T;
      this.#texts.set(value, value);
      return value;
    }
    const key = objectKeyOf(value);
    if (key === undefined) return value;
    const copy = this.#objects.get(key);
    if (copy !== undefined) return copy as T;
    this.#objects.set(key, value);
    return value;
  }

  /** Keeps the fields of a track under its `trackId`, in place of any kept before. */
  set(track: TrackRecord): void {
    let row = this.#rowOf(track.trackId);
    if (row === undefined) {
      // a new track after sealing: found by the map from now on
      this.#rows ??= new Map(this.#columns.get('trackId')!.map((trackId, at) => [trackId, at]));
      this.#rows.set(track.trackId, (row = this.#size++));
    }
    for (const [field, column] of this.#columns) {
      const value = track[field];
      column[row] = SHARED_FIELDS.has(field) ? this.#share(value) : value;
    }
  }

  /** Ends adding: the table of shared texts is needed only to find copies while tracks come. */
  sealed(): this {
    this.#texts = new Map();
    this.#objects = new Map();
    const ids = this.#columns.get('trackId')!;
    let descending = true;
    for (let row = 1; row < this.#size && descending; row++)
      descending = typeof ids[row] === 'string' && (ids[row - 1] as string) > (ids[row] as string);
    if (descending && (this.#size === 0 || typeof ids[0] === 'string')) this.#rows = undefined;
    else this.#rows ??= new Map(ids.slice(0, this.#size).map((trackId, at) => [trackId, at]));
    return this;
  }

  /** The stored fields, one column per field with one entry per track, to be kept between starts. */
  columns(): Record<StoredField, KeptColumn> {
    const kept = {} as Record<StoredField, KeptColumn>;
    const size = this.#size;
    for (const [field, column] of this.#columns) {
      if (!SHARED_FIELDS.has(field)) {
        kept[field] = column.slice(0, size);
        continue;
      }
      const values: unknown[] = [];
      const numbers = new Map<unknown, number>();
      const rows = new Int32Array(size);
      for (let row = 0; row < size; row++) {
        const value = column[row];
        if (value === undefined) {
          rows[row] = -1;
          continue;
        }
        let number = numbers.get(value);
        if (number === undefined) numbers.set(value, (number = values.push(value) - 1));
        rows[row] = number;
      }
      kept[field] = { values, rows };
    }
    return kept;
  }

  /** Fields kept by `columns`, shared texts held once again. */
  static fromColumns(columns: Record<string, KeptColumn | undefined>): StoredTrackFields {
    const fields = new StoredTrackFields();
    const trackIds = columnValues(columns.trackId);
    // the map of rows is made by `sealed` only where the keys are not in descending order
    fields.#rows = undefined;
    fields.#size = trackIds.length;
    for (const field of STORED_FIELDS) {
      const kept = columns[field] ?? [];
      let column: unknown[];
      // a column of values read back is taken as it is: it is the reader's own
      if (Array.isArray(kept))
        column = SHARED_FIELDS.has(field) ? Array.from(kept, (value) => fields.#share(value)) : kept;
      else {
        const { values, rows } = kept;
        column = new Array<unknown>(rows.length);
        for (let row = 0; row < rows.length; row++) column[row] = rows[row] < 0 ? undefined : values[rows[row]];
      }
      column.length = trackIds.length;
      fields.#columns.set(field, column);
    }
    return fields.sealed();
  }

  /** A track's fields as the document it was made from, or nothing for a track not held. */
  document(trackId: unknown): TrackRecord | undefined {
    const row = this.#rowOf(trackId);
    return row === undefined ? undefined : this.#documentAt(row);
  }

  #documentAt(row: number): TrackRecord {
    const document: Record<string, unknown> = {};
    for (const [field, column] of this.#columns) if (column[row] !== undefined) document[field] = column[row];
    return document as TrackRecord;
  }

  /** Each track's fields as the document it was made from (absent fields left out), in the order added. */
  documents(): TrackRecord[] {
    const documents: TrackRecord[] = [];
    for (let row = 0; row < this.#size; row++) documents.push(this.#documentAt(row));
    return documents;
  }

  /** The row of a track's fields, or nothing for a track not held. */
  rowOf(trackId: unknown): number | undefined {
    return this.#rowOf(trackId);
  }

  /** A stored field of the track in a row, as it was given. */
  fieldAt(row: number, field: StoredField): unknown {
    return this.#columns.get(field)![row];
  }

  /**
   * The hit with the stored fields of the track in a row after its own, as the index would give
   * it; absent fields are left out (no row: a track not held, no fields).
   */
  withFieldsAt<T extends object>(hit: T, row: number | undefined): T & Partial<TrackRecord> {
    const result = hit as Record<string, unknown>;
    if (row === undefined) return result as T & Partial<TrackRecord>;
    // one slot per field, in the order a hit carries them
    for (let i = 0; i < STORED_FIELDS.length; i++) {
      const field = STORED_FIELDS[i];
      const value = this.#columns.get(field)![row];
      if (value !== undefined) result[field] = value;
    }
    return result as T & Partial<TrackRecord>;
  }
}

/** A kept column's values in row order (a column of shared values: the value of each row). */
export function columnValues(column: KeptColumn | undefined): unknown[] {
  if (column === undefined) return [];
  if (Array.isArray(column)) return column;
  return Array.from(column.rows, (number) => (number < 0 ? undefined : column.values[number]));
}
