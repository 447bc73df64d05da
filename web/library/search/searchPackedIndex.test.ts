import MiniSearch from 'minisearch';
import { describe, expect, it } from 'vitest';
import { inKeyOrder } from './searchIndexHolder';
import { DocumentNumbers, NumberedIds, PackedFieldLengths, packIndex, unpackIndex } from './searchPackedIndex';

interface Doc {
  id: string;
  title?: string;
  artist?: string;
}

const OPTIONS = { fields: ['title', 'artist'] };

/** An index that has seen what a held one sees: a replaced document (its old postings left), a field absent. */
function indexOf(docs: Doc[], replaced: Doc[] = []): MiniSearch<Doc> {
  const index = new MiniSearch<Doc>({ ...OPTIONS, autoVacuum: false });
  index.addAll(docs);
  for (const doc of replaced) index.replace(doc);
  return index;
}

describe('the packed index', () => {
  it.each<[string, Doc[], Doc[]]>([
    ['empty', [], []],
    [
      'with a document replaced and fields absent',
      [
        { id: 'a', title: 'Amber River', artist: 'Glass' },
        { id: 'b', title: 'Amber' },
        { id: 'c', artist: 'River River Stone' }
      ],
      [{ id: 'a', title: 'Night Harbor' }]
    ]
  ])('%s: read back, the same index to the last posting, answering alike, changed alike', async (_, docs, replaced) => {
    const index = indexOf(docs, replaced);
    const back = unpackIndex<Doc>(packIndex(index), OPTIONS);
    // the term tree's branches come in the order terms were set: compared in key order
    const same = (i: MiniSearch<Doc>) => JSON.stringify(inKeyOrder(i as never));
    const searches = (i: MiniSearch<Doc>) =>
      ['amber', 'riv', 'harbr', 'stone glass'].map((query) => i.search(query, { prefix: true, fuzzy: 0.2 }));
    expect(same(back)).toBe(same(index));
    // a search drops the postings of documents no longer held, a clean-up all of them
    expect(searches(back)).toEqual(searches(index));
    await Promise.all([index.vacuum(), back.vacuum()]);
    for (const i of [index, back]) {
      i.add({ id: 'd', title: 'Amber Amber Glass' });
      if (i.has('b')) i.remove({ id: 'b', title: 'Amber' });
    }
    expect(same(back)).toBe(same(index));
    expect(searches(back)).toEqual(searches(index));
  });

  it.each([
    [
      'postings cut short',
      (p: ReturnType<typeof packIndex>) => ({ ...p, postings: p.postings.subarray(0, p.postings.length - 1) })
    ],
    [
      'a document without its lengths',
      (p: ReturnType<typeof packIndex>) => ({ ...p, documentIds: p.documentIds.slice(1) })
    ]
  ])('refuses a packed index with %s', (_, damage) => {
    const packed = packIndex(indexOf([{ id: 'a', title: 'Amber River' }]));
    expect(() => unpackIndex(damage(packed), OPTIONS)).toThrow(/SEARCH INDEX/);
  });
});

describe('the packed field lengths', () => {
  // what the index does with its lengths: reads a document's at once, adds a document and fills
  // the array it set, drops documents (of the run and added), and lists them all
  it('answer every read, write and listing as the map of arrays they were packed from', () => {
    // document 5 lacks its first field: a hole, as the index leaves it
    const lacking: number[] = [];
    lacking[1] = 3;
    const map = new Map<number, number[]>([
      [0, [2, 1]],
      [3, [4]],
      [5, lacking]
    ]);
    const packed = PackedFieldLengths.of(map, 2);
    const both = <T>(use: (lengths: Map<number, number[]> | PackedFieldLengths) => T) => [use(map), use(packed)];
    const read = (document: number) => both((l) => (l.get(document) ? [...l.get(document)!.entries()] : undefined));
    const same = () => {
      for (const document of [0, 1, 3, 5, 6, 7, -1]) {
        const [fromMap, fromPacked] = read(document);
        expect(fromPacked).toEqual(fromMap);
      }
      const [listed, listedPacked] = both((l) => [...l].map(([d, fields]) => [d, [...fields.entries()]]));
      expect(listedPacked).toEqual(listed);
      expect(packed.size).toBe(map.size);
    };
    same();
    // a read holds until the next: a document's holes are not filled by the one read before
    expect(packed.get(0)).toEqual([2, 1]);
    expect(Object.keys(packed.get(5)!)).toEqual(['1']);
    for (const l of [map, packed]) {
      const added: number[] = [];
      l.set(6, added);
      added[0] = 7;
      added[1] = 2;
    }
    same();
    expect(both((l) => [l.delete(3), l.delete(6), l.delete(3), l.delete(9)])).toEqual([
      [true, true, false, false],
      [true, true, false, false]
    ]);
    for (const l of [map, packed]) l.set(1, [1, 1]);
    same();
  });
});

describe('the numbered identifiers', () => {
  // as the index numbers its documents: from 0 up, each new one next, some dropped
  it('answer every read, write and listing as the map they were made from', () => {
    const map = new Map<number, unknown>([
      [0, 'a'],
      [1, 'b'],
      [3, 'd']
    ]);
    const numbered = NumberedIds.of(map);
    const same = () => {
      for (const document of [0, 1, 2, 3, 4, 9, -1])
        expect([numbered.get(document), numbered.has(document)]).toEqual([map.get(document), map.has(document)]);
      expect([[...numbered], [...numbered.keys()], [...numbered.values()], numbered.size]).toEqual([
        [...map],
        [...map.keys()],
        [...map.values()],
        map.size
      ]);
    };
    same();
    expect([numbered.delete(1), numbered.delete(1), numbered.delete(7)]).toEqual([
      map.delete(1),
      map.delete(1),
      map.delete(7)
    ]);
    same();
    for (const ids of [map, numbered]) ids.set(4, 'e').set(6, 'g');
    same();
    expect(() => numbered.set(-1, 'x')).toThrow(/SEARCH INDEX/);
  });
});

describe('the document numbers', () => {
  // made from the numbered identifiers only when first asked: every kind of first ask answers as
  // the map made at once would, and so does all that follows it
  const numbered = () =>
    NumberedIds.of([
      [0, 'a'],
      [2, 'c'],
      [3, 'd']
    ]);
  const eager = () => new Map<unknown, number>([...numbered()].map(([document, id]) => [id, document]));
  const listing = (m: Map<unknown, number>) => [m.size, [...m], [...m.keys()], [...m.values()], [...m.entries()]];
  it.each<[string, (m: Map<unknown, number>) => unknown]>([
    ['get', (m) => [m.get('c'), m.get('x'), m.get(2)]],
    ['has', (m) => [m.has('a'), m.has('b')]],
    ['size', (m) => m.size],
    ['set', (m) => m.set('e', 4).get('e')],
    ['delete', (m) => [m.delete('a'), m.delete('a'), m.has('a')]],
    [
      'forEach',
      (m) => {
        const seen: unknown[] = [];
        m.forEach((document, id) => seen.push([id, document]));
        return seen;
      }
    ],
    ['listing', listing],
    ['clear', (m) => (m.clear(), m.size)]
  ])('first asked by %s, answer as the map of the identifiers', (_, first) => {
    const [lazy, map] = [new DocumentNumbers(numbered()), eager()];
    expect(first(lazy)).toEqual(first(map));
    for (const m of [lazy, map]) m.set('f', 5).delete('d');
    expect(listing(lazy)).toEqual(listing(map));
  });
});
