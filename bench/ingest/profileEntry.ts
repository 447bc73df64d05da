// The ingestion page entry with a profile of the database side added: every request an
// ingestion makes to the database, counted and timed by table and kind, the transactions it
// opens, and the time its folder listings take. Reached as `window.korvelIngestProfile`.
import type { DBCore, DBCoreTable, Middleware } from 'dexie';
import '../../tests/e2e/ingest/pageEntry';
import { db } from '../../web/library/database';
import { itemReaders } from '../../web/library/ingest/ingestFolder';
import { parseWindowsOfFiles, readWindowsOfFiles } from '../../web/library/tags/byteSources';
import { readTagsFromWindows } from '../../web/library/tags/readTags';
import { asBytes, invokeBytes } from '../../web/shell/plugins';

interface Tally {
  count: number;
  ms: number;
}

const tallies = new Map<string, Tally>();
let transactions = 0;
let counting = false;

function tally(key: string, started: number): void {
  const entry = tallies.get(key) ?? { count: 0, ms: 0 };
  entry.count += 1;
  entry.ms += performance.now() - started;
  tallies.set(key, entry);
}

function timed<T>(key: string, work: () => Promise<T>): Promise<T> {
  if (!counting) return work();
  const started = performance.now();
  return work().finally(() => tally(key, started));
}

const counter: Middleware<DBCore> = {
  stack: 'dbcore',
  name: 'benchRequestCounter',
  // below every other middleware: the requests they add (marks, hooks) are counted too
  level: 0,
  create: (down) => ({
    ...down,
    transaction(stores, mode, options) {
      if (counting) transactions += 1;
      return down.transaction(stores, mode, options);
    },
    table(name) {
      const table = down.table(name);
      const wrapped: DBCoreTable = {
        ...table,
        get: (req) => timed(`${name}.get`, () => table.get(req)),
        getMany: (req) => timed(`${name}.getMany(${req.keys.length})`, () => table.getMany(req)),
        query: (req) =>
          timed(`${name}.query${req.query.index.isPrimaryKey ? '' : ` ${req.query.index.name}`}`, () =>
            table.query(req)
          ),
        count: (req) => timed(`${name}.count`, () => table.count(req)),
        openCursor: (req) => timed(`${name}.openCursor`, () => table.openCursor(req)),
        mutate: (req) => timed(`${name}.${req.type}`, () => table.mutate(req))
      };
      return wrapped;
    }
  })
};

const ingest = (globalThis as Record<string, unknown>).korvelIngest as Record<
  string,
  (...args: unknown[]) => Promise<unknown>
>;

(globalThis as Record<string, unknown>).korvelIngestProfile = {
  /**
   * Mean milliseconds per file of the windows of `paths` fetched over the byte route as the tag
   * workers fetch them (16 files a call, 4 calls in flight), for each pair of window sizes: what
   * the bytes that cross cost beside the calls themselves.
   */
  async timeWindows(paths: string[], sizes: [number, number][]) {
    const perFile: Record<string, number> = {};
    for (const [head, tail] of sizes) {
      const batches: string[][] = [];
      for (let start = 0; start < paths.length; start += 16) batches.push(paths.slice(start, start + 16));
      let next = 0;
      const t0 = performance.now();
      const lane = async () => {
        while (next < batches.length) {
          const answer = await invokeBytes('plugin:fs|read_windows', {
            paths: batches[next++],
            head,
            tail,
            keepOpen: false
          });
          parseWindowsOfFiles(asBytes(answer));
        }
      };
      await Promise.all(Array.from({ length: 4 }, lane));
      perFile[`${head / 1024}+${tail / 1024} KiB`] = (performance.now() - t0) / paths.length;
    }
    return perFile;
  },
  /**
   * Mean milliseconds of one parse of each file's windows already in memory, on the page's main
   * thread, after a few parses to warm the engine: the parser alone in this engine, no bytes
   * crossing the bridge (the same is timed in Node beside it).
   */
  async timeParses(paths: string[], times: number) {
    const perFile: Record<string, number> = {};
    for (const path of paths) {
      const [windows] = await readWindowsOfFiles([path]);
      if (windows instanceof Error) throw windows;
      const parse = () => readTagsFromWindows(`file://${path}`, windows).tags;
      for (let warm = 0; warm < 20; warm++) await parse();
      const t0 = performance.now();
      for (let at = 0; at < times; at++) await parse();
      perFile[path] = (performance.now() - t0) / times;
    }
    return perFile;
  },
  /**
   * One whole ingestion (scan, fast and deep pass) with the requests counted: `tags` as in
   * `scanAndIngest` ('kept' leaves everything beside the tag reading).
   */
  async profileIngestion(libraryId: string, tags = 'kept') {
    db.close();
    db.use(counter);
    await db.open();
    const list = itemReaders.filesystem!;
    itemReaders.filesystem = (folder) => timed('native folder listing', () => list(folder));
    await ingest.reset();
    tallies.clear();
    transactions = 0;
    counting = true;
    try {
      const run = (await ingest.scanAndIngest(libraryId, tags)) as {
        ms: number;
      };
      return {
        ms: run.ms,
        transactions,
        requests: Object.fromEntries([...tallies].sort(([, a], [, b]) => b.ms - a.ms))
      };
    } finally {
      counting = false;
      itemReaders.filesystem = list;
    }
  }
};
