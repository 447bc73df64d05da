// The script engine's own account of its heaps, read from a web process's standard error when it
// runs with JSC_logGC=1 (JSC_useGenerationalGC=0 makes every collection a full one): each collection of each heap (the page's and every worker's, told apart
// by the heap's address) and the size the heap was left at. A collection's lines begin
// "[GC<address>: "; its first says whether it is a full or an eden one ("START M 43550kb =>
// FullCollection, ..."), its last gives the heap after it ("... => 24524kb, p=... END]").
import { readFileSync, statSync } from 'node:fs';
import { waitFor } from '../../tests/e2e/harness';

export interface Collection {
  heap: string;
  full: boolean;
  /** The heap's size after the collection, in kB. */
  afterKb: number;
}

const LINE = /^\[GC<(0x[0-9a-f]+)>: (.*)$/;
const START = /^START \S+ \d+kb => (Full|Eden)Collection/;
const END = / => (\d+)kb, p=.* END\]$/;

/** The collections the log text tells of, in the order they ended. */
export function collectionsIn(text: string): Collection[] {
  const scopes = new Map<string, boolean>();
  const collections: Collection[] = [];
  for (const line of text.split('\n')) {
    const logged = LINE.exec(line);
    if (!logged) continue;
    const [, heap, rest] = logged;
    const start = START.exec(rest);
    if (start) scopes.set(heap, start[1] === 'Full');
    const end = END.exec(rest);
    const full = scopes.get(heap);
    if (end && full !== undefined) {
      collections.push({ heap, full, afterKb: Number(end[1]) });
      scopes.delete(heap);
    }
  }
  return collections;
}

/** A web process's log of collections, read on from where the last read ended. */
export class EngineHeapLog {
  #offset = 0;
  #pageHeap: string | undefined;
  /** The last full collection of each heap since `workerHeaps` was last asked. */
  #lastFull = new Map<string, number>();

  constructor(private readonly file: string) {}

  /** The collections that ended since the last read (a collection still running is read next time). */
  #readOn(): Collection[] {
    const size = statSync(this.file).size;
    const text = readFileSync(this.file).subarray(this.#offset, size).toString('utf8');
    // up to the last whole collection: its END line and the line break after it
    const lastEnd = text.lastIndexOf(' END]\n');
    if (lastEnd < 0) return [];
    const whole = text.slice(0, lastEnd + ' END]\n'.length);
    this.#offset += Buffer.byteLength(whole);
    const collections = collectionsIn(whole);
    for (const { heap, full, afterKb } of collections) if (full) this.#lastFull.set(heap, afterKb);
    return collections;
  }

  /**
   * The page's heap after the collections that `allocate` sets off (it makes garbage on the page
   * until the engine collects), in kB: the smallest of them, what the page still held throughout.
   * With JSC_useGenerationalGC=0 every collection is a full one. The page's heap is the one that
   * collects most while the page allocates; a worker's collection meanwhile is told apart by its
   * address.
   */
  async pageHeapAfterCollections(allocate: () => Promise<unknown>): Promise<number> {
    this.#readOn();
    await allocate();
    const collected = await waitFor('the collections of the page', () => {
      const full = this.#readOn().filter((collection) => collection.full);
      if (this.#pageHeap === undefined) {
        const counts = new Map<string, number>();
        for (const { heap } of full) counts.set(heap, (counts.get(heap) ?? 0) + 1);
        this.#pageHeap = [...counts].sort(([, x], [, y]) => y - x)[0]?.[0];
      }
      const page = full.filter((collection) => collection.heap === this.#pageHeap);
      return page.length > 0 ? page : undefined;
    });
    return Math.min(...collected.map((collection) => collection.afterKb));
  }

  /**
   * Each worker's heap (every heap but the page's) after its last full collection since the last
   * ask, in kB: a worker that made none meanwhile (or has ended) is not among them.
   */
  workerHeaps(): [string, number][] {
    this.#readOn();
    const workers = [...this.#lastFull].filter(([heap]) => heap !== this.#pageHeap);
    this.#lastFull = new Map();
    return workers;
  }
}
