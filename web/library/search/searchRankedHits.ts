// The hits of one search in columns: the index's own document numbers and the hits' scores, best
// first, with the match details as the index made them. A search that finds thousands of tracks
// then makes no object of its own per hit: a whole hit is made only for a position asked for, as
// the index's own `search` would have made it. The order and the scores are the index's to the
// last digit: the same sum of the same term scores, the same stable sort by score.
import MiniSearch, { type MatchInfo, type Query, type SearchOptions, type SearchResult } from 'minisearch';

/** What the index found for one document, before it is made into a hit. */
interface RawHit {
  score: number;
  /** The query's terms it matched (a hit's `queryTerms`). */
  terms: string[];
  match: MatchInfo;
}

/** The parts of the index that its `search` is made of: the raw hits, and its document numbers. */
interface IndexInternals {
  executeQuery(query: Query, options: SearchOptions): Map<number, RawHit>;
  /** By document number: a map, or a list of the same (`NumberedIds`). */
  _documentIds: Pick<Map<number, unknown>, 'get' | 'keys'> & Iterable<[number, unknown]>;
  _options: { searchOptions: SearchOptions };
}

/** The index's own parts this module reads; an index without them is refused. */
export function internalsOf(index: MiniSearch<never> | MiniSearch<unknown>): IndexInternals {
  const internals = index as unknown as Partial<IndexInternals>;
  if (
    typeof internals.executeQuery !== 'function' ||
    typeof internals._documentIds?.get !== 'function' ||
    typeof internals._options !== 'object'
  )
    throw new Error('SEARCH INDEX | The index does not have the parts this program searches it by');
  return internals as IndexInternals;
}

export class RankedHits {
  /** The document number of each raw hit, in the order the index found them. */
  readonly #documents: Int32Array;
  readonly #scores: Float64Array;
  readonly #raw: RawHit[];
  /** The raw hit at each position, best first. */
  readonly #order: number[];

  private constructor(documents: Int32Array, scores: Float64Array, raw: RawHit[], order: number[]) {
    this.#documents = documents;
    this.#scores = scores;
    this.#raw = raw;
    this.#order = order;
  }

  get total(): number {
    return this.#order.length;
  }

  /**
   * The hits of a search, ranked as the index's `search` ranks them. Where the options name a
   * filter, it is asked of each hit in the order found, as the index's `search` asks it, with the
   * hit as `withFields` makes it.
   */
  static of(
    index: MiniSearch<never> | MiniSearch<unknown>,
    query: Query,
    options: SearchOptions = {},
    withFields: (document: number, hit: SearchResult) => SearchResult = (_, hit) => hit
  ): RankedHits {
    const internals = internalsOf(index);
    const withDefaults = { ...internals._options.searchOptions, ...options };
    const found = internals.executeQuery(query, options);
    const documents = new Int32Array(found.size);
    const scores = new Float64Array(found.size);
    const raw: RawHit[] = [];
    const { filter } = withDefaults;
    for (const [document, hit] of found) {
      // the quality of a hit: how many of the query's terms it matched
      const score = hit.score * (hit.terms.length || 1);
      if (filter != null && !filter(withFields(document, rawHitAt(internals, document, hit, score)))) continue;
      documents[raw.length] = document;
      scores[raw.length] = score;
      raw.push(hit);
    }
    const order: number[] = [];
    for (let i = 0; i < raw.length; i++) order.push(i);
    // a wildcard without document boosts is left in the order found, all scores alike; else best
    // first, equal scores in the order found, as the index's stable sort leaves them
    if (query !== MiniSearch.wildcard || withDefaults.boostDocument != null)
      order.sort((a, b) => scores[b] - scores[a] || a - b);
    return new RankedHits(documents.subarray(0, raw.length), scores.subarray(0, raw.length), raw, order);
  }

  /** The document number of the hit at a position. */
  documentAt(position: number): number {
    return this.#documents[this.#order[position]];
  }

  /** The hit at a position as the index gives it, without stored fields; nothing past the end. */
  hitAt(index: MiniSearch<never> | MiniSearch<unknown>, position: number): SearchResult | undefined {
    if (!(position >= 0 && position < this.#order.length)) return undefined;
    const at = this.#order[position];
    return rawHitAt(internalsOf(index), this.#documents[at], this.#raw[at], this.#scores[at]);
  }
}

/** A hit as the index's `search` makes it, before its stored fields. */
function rawHitAt(internals: IndexInternals, document: number, hit: RawHit, score: number): SearchResult {
  return {
    id: internals._documentIds.get(document),
    score,
    terms: Object.keys(hit.match),
    queryTerms: hit.terms,
    match: hit.match
  };
}
