import { describe, expect, it } from 'vitest';
import type { TrackRecord } from '../records';
import { StoredTrackFields } from './searchStoredFields';

// track numbers as tags give them: alike, alike but for a type, a field absent or left undefined,
// a plain number, and one too deep to be told apart by its fields
const NUMBERS: unknown[] = [
  { no: 3, of: 10 },
  { no: 3, of: 10 },
  { no: '3', of: 10 },
  { no: 3 },
  { no: 3, of: undefined },
  { no: 3, of: null },
  { of: 10, no: 3 },
  3,
  { no: { value: 3 } },
  { no: { value: 3 } },
  undefined
];

const tracks: TrackRecord[] = NUMBERS.map((track, i) => ({
  trackId: `t${i}`,
  title: `Title ${i}`,
  album: 'Amber River',
  ...(track !== undefined && { track: track as TrackRecord['track'] })
}));

describe('the stored fields', () => {
  it('give back each track as it was set, made afresh and read back; equal track numbers are one value', () => {
    const made = new StoredTrackFields();
    for (const track of tracks) made.set(structuredClone(track));
    made.sealed();
    // as the kept columns come back from the database: copies
    const back = StoredTrackFields.fromColumns(structuredClone(made.columns()));
    // an old kept form: the numbers in a plain column
    const columns = made.columns();
    const plain = StoredTrackFields.fromColumns(
      structuredClone({ ...columns, track: tracks.map((track) => track.track) })
    );
    for (const fields of [made, back, plain]) {
      expect(fields.documents()).toStrictEqual(tracks.map((track) => ({ ...track })));
      const number = (i: number) => fields.document(`t${i}`)?.track;
      // alike: one object; any other difference: objects of their own
      expect(number(1)).toBe(number(0));
      for (const other of [2, 3, 4, 5, 6, 8]) expect(number(other)).not.toBe(number(0));
      expect(number(9)).not.toBe(number(8));
    }
  });

  // made in the index's order (descending keys) a track is found by halving the key column,
  // in any other order by a map: both find each track, before and after a change of it, and a
  // track that comes after sealing; so do the fields read back from their kept columns
  it.each([
    ['in descending key order', ['t9', 't5', 't10', 't1'], false],
    ['in another order', ['t1', 't9', 't5', 't10'], false],
    ['with one key twice', ['t9', 't5', 't5', 't1'], false],
    ['in descending key order, read back', ['t9', 't5', 't10', 't1'], true],
    ['in another order, read back', ['t1', 't9', 't5', 't10'], true]
  ])('find every track they hold %s', (_, ids, readBack) => {
    const made = new StoredTrackFields();
    for (const trackId of ids) made.set({ trackId, title: `Title ${trackId}` });
    made.sealed();
    const fields = readBack ? StoredTrackFields.fromColumns(structuredClone(made.columns())) : made;
    const held = [...new Set(ids)];
    expect(fields.size).toBe(held.length);
    const rows = held.map((trackId) => fields.rowOf(trackId));
    expect(rows).toEqual(held.map((_, row) => row));
    fields.set({ trackId: held[1], title: 'Changed' });
    fields.set({ trackId: 't0', title: 'Later' });
    expect([...held, 't0', 't2', 't'].map((trackId) => fields.document(trackId)?.title)).toEqual([
      ...held.map((trackId, i) => (i === 1 ? 'Changed' : `Title ${trackId}`)),
      'Later',
      undefined,
      undefined
    ]);
    expect(fields.documents().map((document) => document.trackId)).toEqual([...held, 't0']);
  });
});
