// Ingestion of a generated folder library of 2,000 tracks in 200 albums, from an empty database,
// through the real window; beside it, in the same run, the same files' tags read by
// music-metadata's own parseFile in Node, one file after another and eight at a time. The
// library is the harder one by default (3 s tracks, 96 kHz FLAC, WAV albums, two-disc albums,
// compilations, non-ASCII tags; LIBRARY_KIND=small for 1 s tracks of six formats). Only the files
// the ingestion reads are given to parseFile: audio files with a MIME type, WAV excluded (the
// ingestion makes WAV placeholders without reading them). The rounds turn the order of the
// passes round (Node's, the window's, and BASELINE's window pass when given), so no pass always
// runs on a cache another warmed or on a machine another tired; the medians of both ratios are the
// figures, with the page's main-thread CPU per track. Each round also compares the records stored
// with those of the first round and with BASELINE's.
// Run: bash bench/ingest/run.sh   (BASELINE=<another checkout>: its ingestion code as well, bundled
// from its files and taken in turns with this checkout's in the same window: old and new code)
import { existsSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Profile, Session, stopDisplay } from '../../tests/e2e/harness';
import { buildPageBundle } from '../../tests/e2e/pageBundle';
import { makeBenchLibrary } from '../../tests/fixtures/audioLibrary';
import { extensionOf, files, makeHarderLibrary } from './harderLibrary';

const albums = Number(process.env.ALBUMS ?? 200);
const perAlbum = Number(process.env.TRACKS_PER_ALBUM ?? 10);
const rounds = Number(process.env.ROUNDS ?? 6);
const kind = process.env.LIBRARY_KIND === 'small' ? 'small' : 'harder';
const READ_EXTENSIONS = new Set(['mp3', 'flac', 'ogg', 'opus', 'm4a', 'aac', 'wma']);
const here = fileURLToPath(new URL('.', import.meta.url));

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function inFlight<T>(items: T[], width: number, work: (item: T) => Promise<unknown>): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < items.length) await work(items[next++]);
  };
  await Promise.all(Array.from({ length: width }, lane));
}

/**
 * CPU time, user and system, in ms, of the web process's main thread (the page's event loop, whose
 * thread id is the process id) and of all its other threads together.
 */
function webProcessCpuMs(pid: number): { main: number; others: number } {
  const cpu = { main: 0, others: 0 };
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ms = ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
      if (Number(task) === pid) cpu.main += ms;
      else cpu.others += ms;
    } catch {
      // a thread that ended meanwhile
    }
  }
  return cpu;
}

/** CPU time, user and system, in ms, of a whole process. */
function processCpuMs(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

/** The window's network process, which also serves its IndexedDB. */
function networkProcess(profile: Profile): number {
  const pid = profile
    .windowPids()
    .find((candidate) => readFileSync(`/proc/${candidate}/cmdline`, 'utf8').includes('WebKitNetworkProcess'));
  if (pid === undefined) throw new Error('no network process');
  return pid;
}

async function timed(work: () => Promise<unknown>): Promise<number> {
  const t0 = performance.now();
  await work();
  return (performance.now() - t0) / 1000;
}

/**
 * The same parses as the window's `timeParses` in Node: the same reader class and parser calls
 * over the file's bytes in memory (the windows hold every byte these small files' tags take).
 */
async function timeParsesInNode(paths: string[], times: number): Promise<Record<string, number>> {
  const { parseFromTokenizer } = await import(join(here, '../../web/node_modules/music-metadata/lib/index.js'));
  const { RandomAccessReader, windowsHeldAt } = await import('../../web/library/tags/RandomAccessReader');
  const { completeOggDuration } = await import('../../web/library/tags/oggDuration');
  const { mimeTypeForPath } = await import('../../web/library/tags/extension');
  const perFile: Record<string, number> = {};
  for (const path of paths) {
    const bytes = new Uint8Array(readFileSync(path));
    const parse = async () => {
      const reader = new RandomAccessReader(
        async (position: number, length: number) => bytes.subarray(position, Math.min(position + length, bytes.length)),
        { size: bytes.length, mimeType: mimeTypeForPath(path), path },
        undefined,
        // held in memory, as the window's reader holds a file's windows
        windowsHeldAt({ size: bytes.length, head: bytes, tail: new Uint8Array() })
      );
      const metadata = await parseFromTokenizer(reader, { skipCovers: true });
      await completeOggDuration(metadata.format, reader);
    };
    for (let warm = 0; warm < 20; warm++) await parse();
    const t0 = performance.now();
    for (let at = 0; at < times; at++) await parse();
    perFile[path] = (performance.now() - t0) / times;
  }
  return perFile;
}

/**
 * WINDOW_ENV="NAME=value ...": environment of the window's processes for this run, e.g. the web
 * engine's own options (JSC_useJIT=false) or its allocator's (Malloc=1, the system's malloc).
 */
const windowEnv = () =>
  Object.fromEntries(
    (process.env.WINDOW_ENV ?? '')
      .split(/\s+/)
      .filter(Boolean)
      .map((pair) => [pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1)])
  );

type StoredRecords = { tracks: Record<string, unknown>[]; albums: Record<string, unknown>[] };

/** Each stored record by its identifier, as text without the times of its writing. */
function recordTexts({ tracks, albums }: StoredRecords): Map<string, string> {
  const texts = new Map<string, string>();
  const timeless = (record: Record<string, unknown>) =>
    JSON.stringify(Object.entries(record).filter(([field]) => field !== 'createdAt' && field !== 'updatedAt'));
  for (const track of tracks) texts.set(`track ${String(track.trackId)}`, timeless(track));
  for (const album of albums) texts.set(`album ${String(album.albumId)}`, timeless(album));
  return texts;
}

/** How many records of two ingestions differ (missing from one, or stored otherwise), and the first of them. */
function recordsDiffer(a: Map<string, string>, b: Map<string, string>): string {
  const keys = new Set([...a.keys(), ...b.keys()]);
  const differing = [...keys].filter((key) => a.get(key) !== b.get(key));
  return differing.length === 0 ? 'identical' : `${differing.length} of ${keys.size} differ (first: ${differing[0]})`;
}

const ratioLine = (figures: { serial: number[]; parallel: number[]; mainMs: number[] }) =>
  `ratio ingestion / parseFile, median of ${rounds}: serial ${median(figures.serial).toFixed(2)}, ` +
  `8 in flight ${median(figures.parallel).toFixed(2)}; the page's main thread ${median(figures.mainMs).toFixed(2)} ms CPU per track`;

async function main() {
  // The library is made once and kept (LIBRARY=<folder> to choose the place).
  const root =
    process.env.LIBRARY ??
    resolve(here, `../../.cache/bench-ingest-${kind === 'small' ? '' : 'harder-'}${albums}x${perAlbum}`);
  if (!existsSync(join(root, '.complete')))
    await (kind === 'small' ? makeBenchLibrary : makeHarderLibrary)(root, albums, perAlbum);
  const { parseFile } = await import(join(here, '../../web/node_modules/music-metadata/lib/index.js'));
  const all = files(root);
  const paths = all.filter((path) => READ_EXTENSIONS.has(extensionOf(path)));
  const audio = all.filter((path) => READ_EXTENSIONS.has(extensionOf(path)) || extensionOf(path) === 'wav');
  console.log(
    `${kind} library: ${audio.length} tracks (${paths.length} read by tags) in ${albums} albums, ${all.length - audio.length} other files`
  );

  const profile = new Profile();
  // the library is kept outside the scratch folder the profile's user has chosen: chosen as well
  writeFileSync(
    join(profile.configDir, 'chosen-folders.json'),
    JSON.stringify([realpathSync(tmpdir()), realpathSync(root)]),
    { mode: 0o600 }
  );
  let s: Session | undefined;
  // each side's ratios and main-thread CPU: this checkout's ingestion, and BASELINE's beside it
  const sides = ['ours', ...(process.env.BASELINE ? ['baseline'] : [])] as const;
  const figures = Object.fromEntries(
    sides.map((side) => [side, { serial: [] as number[], parallel: [] as number[], mainMs: [] as number[] }])
  );
  try {
    s = await Session.start(profile, { env: windowEnv() });
    // a whole library's ingestion is one script call: far longer than WebDriver's 30 s default
    await s.call('POST', '/timeouts', { script: 600_000 });
    // BASELINE=<another checkout>: its ingestion code too (bundled from its own files), taken in
    // turns with this one's in the same window, for old and new code in the same run
    if (process.env.BASELINE) {
      const other = resolve(process.env.BASELINE);
      const { buildPageBundle: buildOther } = await import(join(other, 'tests/e2e/pageBundle.ts'));
      const code = await buildOther(join(other, 'bench/ingest/profileEntry.ts'), 'KorvelIngestBaselineBundle');
      await s.execute(`${code}; window.korvelIngestBaseline = window.korvelIngest; return true;`);
    }
    // the ingestion's own page entry, with the database profile beside it
    const bundle = await buildPageBundle(join(here, 'profileEntry.ts'), 'KorvelIngestProfileBundle');
    await s.execute(`${bundle}; window.korvelIngestOurs = window.korvelIngest; return true;`);
    const entryOf = { ours: 'korvelIngestOurs', baseline: 'korvelIngestBaseline' };
    const callOn = <T>(side: (typeof sides)[number], name: string, ...args: unknown[]) =>
      s!.callPage<T>(entryOf[side], name, ...args);
    const call = <T>(name: string, ...args: unknown[]) => callOn<T>('ours', name, ...args);
    for (const side of sides) await callOn(side, 'addFolderLibrary', 'bench', root);
    let firstRecords: Map<string, string> | undefined;
    for (let round = 1; round <= rounds; round++) {
      let serial = 0;
      let parallel = 0;
      const node = async () => {
        serial = await timed(async () => {
          for (const path of paths) await parseFile(path);
        });
        parallel = await timed(() => inFlight(paths, 8, (path) => parseFile(path)));
      };
      const stored: Partial<Record<(typeof sides)[number], Map<string, string>>> = {};
      const runs: Record<
        string,
        { ms: number; warnings: unknown[]; passes: Record<string, number>; cpu: Record<string, number> }
      > = {};
      const window = (side: (typeof sides)[number]) => async () => {
        await callOn(side, 'reset');
        const web = profile.webProcess();
        const network = networkProcess(profile);
        const before = { ...webProcessCpuMs(web), network: processCpuMs(network) };
        const run = await callOn<{ ms: number; warnings: unknown[]; passes: Record<string, number> }>(
          side,
          'scanAndIngest',
          'bench'
        );
        const after = { ...webProcessCpuMs(web), network: processCpuMs(network) };
        const cpu = {
          main: after.main - before.main,
          others: after.others - before.others,
          network: after.network - before.network
        };
        const summary = await callOn<{ tracks: unknown[]; albums: unknown[] }>(side, 'summary');
        stored[side] = recordTexts(await callOn<StoredRecords>(side, 'storedRecords'));
        runs[side] = { ...run, cpu, warnings: run.warnings, passes: run.passes };
        runs[side].passes.stored = summary.tracks.length;
        runs[side].passes.albums = summary.albums.length;
      };
      // the passes in turns: each side first, in the middle and last as often as the others
      const passes: [string, () => Promise<void>][] = [
        ['Node', node],
        ...sides.map((side) => [side, window(side)] as [string, () => Promise<void>])
      ];
      const order = passes.map((_, at) => passes[(at + round - 1) % passes.length]);
      for (const [, pass] of order) await pass();
      // the records stored: the same at every round (stores run in whatever order their reads
      // end), and the same as BASELINE's
      firstRecords ??= stored.ours;
      console.log(
        `round ${round} records: ours against ours of round 1 ${recordsDiffer(stored.ours!, firstRecords!)}` +
          (stored.baseline ? `; baseline against ours ${recordsDiffer(stored.baseline, stored.ours!)}` : '')
      );
      const rate = (seconds: number) => paths.length / seconds;
      for (const side of sides) {
        const run = runs[side];
        const { stored, albums: storedAlbums, ...timing } = run.passes;
        const ingest = run.ms / 1000;
        figures[side].serial.push(rate(ingest) / rate(serial));
        figures[side].parallel.push(rate(ingest) / rate(parallel));
        figures[side].mainMs.push(run.cpu.main / audio.length);
        const passText = Object.entries(timing)
          .map(([name, ms]) => `${name} ${(ms / 1000).toFixed(2)} s`)
          .join(', ');
        console.log(
          `round ${round} ${side} (order ${order.map(([name]) => name).join(', ')}; load ${loadavg()[0].toFixed(1)}): ` +
            `${(run.ms / paths.length).toFixed(2)} ms per track, stored ${storedAlbums} albums, ${stored} tracks, ${run.warnings.length} warnings; ` +
            `parseFile serial ${rate(serial).toFixed(0)}/s, 8 in flight ${rate(parallel).toFixed(0)}/s; ` +
            `ingestion ${rate(ingest).toFixed(0)}/s (${passText}); ` +
            `ratio to serial ${(rate(ingest) / rate(serial)).toFixed(2)}, to 8 in flight ${(rate(ingest) / rate(parallel)).toFixed(2)}; ` +
            `CPU per track: page's main thread ${(run.cpu.main / audio.length).toFixed(2)} ms, the web process's other threads ` +
            `${(run.cpu.others / audio.length).toFixed(2)} ms, the network process (the database) ${(run.cpu.network / audio.length).toFixed(2)} ms`
        );
      }
    }
    const ratioLines = () => {
      for (const side of sides) console.log(`${side}: ${ratioLine(figures[side])}`);
    };
    // PROFILE=0: the rounds alone
    if (process.env.PROFILE === '0') {
      ratioLines();
      return;
    }
    // Where the time goes: the same ingestion with the tags read on the page's main thread, then
    // with those tags kept, which leaves everything beside the tag reading.
    const stages: string[] = [];
    for (const tags of ['main', 'kept']) {
      await call('reset');
      const run = await call<{ ms: number }>('scanAndIngest', 'bench', tags);
      stages.push(
        `tags ${tags === 'main' ? 'on the main thread' : 'kept from it'} ${(run.ms / paths.length).toFixed(2)} ms`
      );
    }
    // the same once more with a page that reads nothing from the database: what the start
    // page's own reading of the records being written costs
    const start = await s.execute<string>('return location.pathname');
    await s.goto('/app/settings');
    await call('reset');
    const quiet = await call<{ ms: number }>('scanAndIngest', 'bench', 'kept');
    stages.push(`kept, with the settings page shown ${(quiet.ms / paths.length).toFixed(2)} ms`);
    await s.goto(start);
    console.log(`per track, whole ingestion: ${stages.join(', ')}`);
    await call('reset');
    const passes = await call<Record<string, number>>('timePasses', 'bench');
    console.log(
      'the ingestion by pass:',
      Object.entries(passes)
        .map(([name, ms]) => `${name} ${(ms / 1000).toFixed(2)} s`)
        .join(', ')
    );
    // every database request of an ingestion with the tags kept, by table and kind
    const requests = await s.callPage<{
      ms: number;
      transactions: number;
      requests: Record<string, { count: number; ms: number }>;
    }>('korvelIngestProfile', 'profileIngestion', 'bench', 'kept');
    console.log(
      `database requests of one ingestion with the tags kept (${(requests.ms / 1000).toFixed(2)} s, ` +
        `${requests.transactions} transactions; summed time of overlapping requests):`
    );
    for (const [name, { count, ms }] of Object.entries(requests.requests).slice(0, 25))
      console.log(`  ${name}: ${count} requests, ${(ms / 1000).toFixed(2)} s, ${(ms / count).toFixed(2)} ms each`);
    const where = await call<Record<string, number>>('profileReads', paths.slice(0, 300));
    console.log(
      'per file in the window, 300 files:',
      Object.entries(where)
        .map(([name, ms]) => `${name} ${ms.toFixed(2)} ms`)
        .join(', ')
    );
    // what the bytes crossing the bridge cost beside the calls: the windows of every read file
    // as the tag workers fetch them, at the sizes the formats take (Ogg's 32+8 KiB, MP4's 8+4,
    // FLAC's and WMA's 4+1), and 1+1 KiB (little more than the calls themselves)
    const sizes: [number, number][] = [
      [32 * 1024, 8 * 1024],
      [8 * 1024, 4 * 1024],
      [4 * 1024, 1024],
      [1024, 1024]
    ];
    const windows = await s.callPage<Record<string, number>>('korvelIngestProfile', 'timeWindows', paths, sizes);
    console.log(
      `the windows of ${paths.length} files over the bridge, 16 a call, 4 calls in flight (load ${loadavg()[0].toFixed(1)}):`,
      Object.entries(windows)
        .map(([name, ms]) => `${name} ${ms.toFixed(2)} ms per file`)
        .join(', ')
    );
    // the parser alone: one file of each format parsed from its windows in memory, again and
    // again, in the window and in Node in the same run
    const samples = [...new Map(paths.map((path) => [extensionOf(path), path])).values()];
    const parses = await s.callPage<Record<string, number>>('korvelIngestProfile', 'timeParses', samples, 100);
    const nodeParses = await timeParsesInNode(samples, 100);
    console.log(
      `one parse of a file's windows in memory, window / Node, ms (load ${loadavg()[0].toFixed(1)}):`,
      samples
        .map(
          (path) =>
            `${extensionOf(path)} ${parses[path].toFixed(2)} / ${nodeParses[path].toFixed(2)} (${(parses[path] / nodeParses[path]).toFixed(1)}x)`
        )
        .join(', ')
    );
    ratioLines();
  } finally {
    await s?.close();
    profile.remove();
    stopDisplay();
  }
}

await main();
