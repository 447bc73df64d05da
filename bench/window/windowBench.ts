// The real window with a generated 20,000-track library: the resident memory of every process of
// the program idle and after 20 pages, navigation to painted frame for the pages a user opens
// first, launch to first usable page quiet and under load, and beside them, in the same run, the
// same queries in the window and in Node (fake-indexeddb holding the window's own records).
//
// The library (2,000 albums of 10 tracks, six formats) and the profile it was ingested into are
// kept under $KORVEL_BENCH_CACHE (default ~/.cache/korvel-bench/window), so ingestion runs once.
// Run: bash bench/window/run.sh
import 'fake-indexeddb/auto';
import './nodeStorage';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  realpathSync,
  rmSync,
  statSync,
  writeFileSync
} from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Profile, Session, stopDisplay, waitFor } from '../../tests/e2e/harness';
import { buildIngestBundle } from '../../tests/e2e/ingest/bundle';
import { buildPageBundle } from '../../tests/e2e/pageBundle';
import { ALBUMS, keptCache } from './keptWindow';
import { makeWindowLibrary } from './library';
import { db, openDatabase } from '../../web/library/database';
import { timeQueries, type QuerySubjects, type QueryTime } from './queryTimes';
import { accountOf, describeAccount } from './memoryAccount';
import { engineFloor, processStartEpoch } from './engineFloor';
import type { SearchTimes } from './pageEntry';
import { PAGE_THREAD, threadCpuMs, threadsOf } from './threadCpu';
import {
  describeFrameSamples,
  lastSamplesFile,
  monotonicLessEpoch,
  PROFILER_DUMP,
  PROFILER_START,
  SAMPLING_ENV
} from './frameSamples';

const TRACK_COUNT = (ALBUMS * 10).toLocaleString('en');
/**
 * `MEMORY_ONLY=1`: the memory figures alone (idle, after the visits, back home, 30 s later); with
 * `KORVEL_BINARY_BEFORE`, an earlier build and this one by turns (memoryRounds).
 */
const MEMORY_ONLY = process.env.MEMORY_ONLY === '1';
/** `LAUNCH_ONLY=1`: the launch figures alone, quiet and under load, `LAUNCHES` times each (default 3). */
const LAUNCH_ONLY = process.env.LAUNCH_ONLY === '1';
/** `SEARCH_ONLY=1`: the search figures alone, after a quiet launch (no memory, pages or load). */
const SEARCH_ONLY = process.env.SEARCH_ONLY === '1';
/** `PAGES_ONLY=1`: memory idle, the queue page and the search figures, after a quiet launch (no visits, no load). */
const PAGES_ONLY = process.env.PAGES_ONLY === '1';
/**
 * `INGEST_FRAMES=1`: the frames of the pages shown while a second, small library is ingested
 * beside the large one (its import started from its page, as a person starts it), alone.
 * `KORVEL_BINARY_BEFORE`: a build of an earlier commit (a program named `korvel`), measured by
 * turns with this one in the same run. `EXTRA_ALBUMS`: the small library's albums (200).
 */
const INGEST_FRAMES = process.env.INGEST_FRAMES === '1';
/**
 * `FRAMES_PROFILE=1` (with `INGEST_FRAMES=1`): the script engine's sampling profiler runs beside
 * the frame probe, and each long frame is followed by the functions its samples ran (frameSamples.ts).
 */
const FRAMES_PROFILE = process.env.FRAMES_PROFILE === '1';
/**
 * `MEMORY_GC_LOG=1`: the measured launches write the script engine's log of every collection
 * (JSC_logGC) to a file beside the kept profile, and each memory figure after the visits is
 * followed by the collections of each script heap (the page's, the search worker's) up to then.
 */
const GC_LOG = process.env.MEMORY_GC_LOG === '1';
const BINARY_BEFORE = process.env.KORVEL_BINARY_BEFORE;
const EXTRA_ALBUMS = Number(process.env.EXTRA_ALBUMS ?? 200);
const PER_ALBUM = 10;
const LIBRARY_ID = 'bench';
const cache = keptCache;
const libraryRoot = join(cache, 'library');
const profileHome = join(cache, 'profile');
const ingestedMark = join(cache, 'ingested.json');
const EXTRA_ID = 'bench-extra';
const extraRoot = join(cache, `extra-${EXTRA_ALBUMS}`);
// the kept profile with the small library added, not yet imported; each run takes a copy of it
const extraProfileHome = join(cache, `profile-with-extra-${EXTRA_ALBUMS}`);
const scratchProfileHome = join(cache, 'profile-scratch');

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs: number[], p: number) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const mb = (kb: number) => (kb / 1024).toFixed(0);
/** The machine's load over the last minute, as `uptime` gives it. */
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];

interface ProcessMemory {
  name: string;
  rssKb: number;
  pssKb: number;
  anonKb: number;
  fileKb: number;
}

function smapsField(text: string, field: string): number {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text);
  return match ? Number(match[1]) : 0;
}

/** Resident memory of each process of the window: RSS, and PSS (shared pages split between sharers). */
function memoryOf(profile: Profile): ProcessMemory[] {
  return profile.windowPids().map((pid) => {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const exe = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
    return {
      name: basename(exe),
      rssKb: smapsField(rollup, 'Rss'),
      pssKb: smapsField(rollup, 'Pss'),
      anonKb: smapsField(rollup, 'Pss_Anon'),
      fileKb: smapsField(rollup, 'Pss_File')
    };
  });
}

/**
 * The memory figure of the window's processes: summed RSS and PSS per process, and the program's
 * resident memory with each page counted once (summed RSS counts a library page once per process
 * that maps it; PSS shares it with whatever else on the machine maps it). With `table`, the
 * account by kind (memoryAccount.ts) follows.
 */
function describeMemory(label: string, profile: Profile, table = false): { rss: number; pss: number; once: number } {
  const memory = memoryOf(profile);
  const account = accountOf(profile.windowPids());
  const rss = memory.reduce((sum, p) => sum + p.rssKb, 0);
  const pss = memory.reduce((sum, p) => sum + p.pssKb, 0);
  const parts = memory
    .sort((a, b) => b.rssKb - a.rssKb)
    .map((p) => `${p.name} ${mb(p.rssKb)} (PSS ${mb(p.pssKb)}: anon ${mb(p.anonKb)}, files ${mb(p.fileKb)})`)
    .join('; ');
  console.log(
    `memory ${label}: RSS ${mb(rss)} MB, PSS ${mb(pss)} MB, counted once ${mb(account.onceKb)} MB — ${parts}`
  );
  if (table) console.log(describeAccount(label, account));
  return { rss, pss, once: account.onceKb };
}

/**
 * Where the web process's anonymous memory lies: the resident anonymous kB of its mappings,
 * summed by mapping name ("[anon]" for unnamed ones), the largest first.
 */
function webProcessAnonymous(profile: Profile): string {
  const pid = profile.windowPids().find((p) => readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('WebKitWebProcess'));
  if (pid === undefined) return 'no web process';
  const byName = new Map<string, { kb: number; mappings: number }>();
  let name = '';
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      name = header[1] ? basename(header[1]) : '[anon]';
      continue;
    }
    const anonymous = /^Anonymous:\s+(\d+) kB/.exec(line);
    if (!anonymous || anonymous[1] === '0') continue;
    const entry = byName.get(name) ?? { kb: 0, mappings: 0 };
    entry.kb += Number(anonymous[1]);
    entry.mappings += 1;
    byName.set(name, entry);
  }
  return [...byName]
    .sort((a, b) => b[1].kb - a[1].kb)
    .slice(0, 5)
    .map(([n, { kb, mappings }]) => `${n} ${mb(kb)} MB in ${mappings}`)
    .join(', ');
}

/**
 * Counts of what the page holds alive: elements in the document, object URLs made and not
 * released, intersection observers not disconnected. Installed once before the visits (the
 * wrappers count from then on); asked again at each memory figure.
 */
const LIVE_COUNTS = `
  if (!window.__benchLive) {
    const live = { urls: 0, observers: 0 };
    const make = URL.createObjectURL.bind(URL), release = URL.revokeObjectURL.bind(URL);
    const made = new Set();
    URL.createObjectURL = (o) => { const url = make(o); made.add(url); live.urls = made.size; return url; };
    URL.revokeObjectURL = (url) => { made.delete(url); live.urls = made.size; release(url); };
    const Observer = window.IntersectionObserver;
    window.IntersectionObserver = class extends Observer {
      constructor(...args) { super(...args); this.benchLive = true; live.observers++; }
      disconnect() { if (this.benchLive) { this.benchLive = false; live.observers--; } super.disconnect(); }
    };
    window.__benchLive = live;
  }
  return { elements: document.getElementsByTagName('*').length, ...window.__benchLive };`;

async function logLiveCounts(s: Session, label: string): Promise<void> {
  const c = await s.execute<{
    elements: number;
    urls: number;
    observers: number;
  }>(LIVE_COUNTS);
  console.log(`live in the page ${label}: ${c.elements} elements, ${c.urls} object URLs, ${c.observers} observers`);
}

/**
 * The kept profile: its HOME lives in the cache folder and is never removed. Its user has chosen
 * the library's folder in the folder dialog (it lies outside the scratch folder a test profile
 * chooses), so the ingestion may read it.
 */
function keptProfile(): Profile {
  const profile = new Profile(profileHome);
  mkdirSync(libraryRoot, { recursive: true });
  writeFileSync(
    join(profile.configDir, 'chosen-folders.json'),
    JSON.stringify([realpathSync(tmpdir()), realpathSync(libraryRoot)]),
    { mode: 0o600 }
  );
  return profile;
}

async function ingestOnce(): Promise<void> {
  if (existsSync(ingestedMark)) return;
  if (!existsSync(join(libraryRoot, '.complete'))) {
    console.log(`making the library: ${ALBUMS} albums of ${PER_ALBUM} tracks in ${libraryRoot}`);
    await makeWindowLibrary(libraryRoot, ALBUMS, PER_ALBUM);
  }
  const profile = keptProfile();
  const s = await Session.start(profile);
  try {
    await s.call('POST', '/timeouts', { script: 1_800_000 });
    await s.execute(`${await buildIngestBundle()}; return true;`);
    const call = <T>(name: string, ...args: unknown[]) => s.callPage<T>('korvelIngest', name, ...args);
    await call('reset');
    await call('addFolderLibrary', LIBRARY_ID, libraryRoot);
    // started in the page and polled: one call that long outlives the HTTP client's time-outs
    await s.execute(
      `window.__benchIngest = korvelIngest.scanAndIngest(arguments[0]).then(
      (run) => (window.__benchIngestDone = { ms: run.ms }), (e) => (window.__benchIngestDone = { error: String(e) }));
      return true;`,
      LIBRARY_ID
    );
    await s.execute(FRAMES_START);
    const gaps: number[] = [];
    let run: { ms: number; error?: string } | null = null;
    while (!run) {
      await new Promise((r) => setTimeout(r, 5000));
      run = await s.execute<{ ms: number; error?: string } | null>('return window.__benchIngestDone ?? null');
      gaps.push(...(await s.execute<number[]>(FRAMES_READ, run !== null)));
    }
    if (run.error) throw new Error(run.error);
    console.log(
      `frames of the page during the ingestion (load ${loadAverage()}): ${describeFrames(frameFigures(gaps))}`
    );
    const summary = await call<{
      tracks: unknown[];
      albums: unknown[];
      failed: unknown[];
    }>('summary');
    console.log(
      `ingested once: ${summary.tracks.length} tracks, ${summary.albums.length} albums in ${(run.ms / 1000).toFixed(0)} s; ` +
        `the library holds ${ALBUMS * PER_ALBUM} tracks in ${ALBUMS} albums (all stored: ${summary.tracks.length === ALBUMS * PER_ALBUM && summary.albums.length === ALBUMS}); ` +
        `failed folders ${JSON.stringify(summary.failed)}`
    );
    writeFileSync(
      ingestedMark,
      JSON.stringify({
        tracks: summary.tracks.length,
        albums: summary.albums.length
      })
    );
  } finally {
    await s.close();
    profile.endProcesses();
  }
}

/**
 * One launch left to make and keep its search index, so that the launches measured start as a
 * user's start does when the library has not changed since the last one: nothing is read again.
 */
async function keepIndex(profile: Profile, binary?: string): Promise<void> {
  try {
    const s = await Session.start(profile, { binary });
    const made = await waitFor(
      'the search index',
      () =>
        s
          .execute<string | null>(
            `return performance.getEntriesByType('mark').map((m) => m.name).find((n) => n.startsWith('korvel-search-index-') && n !== 'korvel-search-index-start') ?? null`
          )
          .then((name) => name ?? undefined),
      45_000
    );
    console.log(`launch to keep the search index (not counted): ${made.slice('korvel-search-index-'.length)}`);
    // A home page shown while the library was still empty (the ingestion's own window) keeps its
    // empty pick of albums for an hour: dropped, so the launches measured show albums.
    await s.executeAsync(
      `const done = arguments[0];
       const open = indexedDB.open('korvel');
       open.onsuccess = () => {
         const db = open.result;
         const tx = db.transaction('selections', 'readwrite');
         tx.objectStore('selections').clear();
         tx.oncomplete = () => { db.close(); done(true); };
         tx.onerror = () => done(false);
       };
       open.onerror = () => done(false);`
    );
    // the index is written after the search box is enabled; the window stays until it is
    await new Promise((r) => setTimeout(r, ALBUMS * 3));
    await s.close();
  } finally {
    profile.endProcesses();
  }
}

/** The kept profile copied, with the small library registered (enabled, nothing of it read yet). */
async function prepareExtraProfile(): Promise<void> {
  const ready = join(extraProfileHome, '.ready');
  if (existsSync(ready)) return;
  if (!existsSync(join(extraRoot, '.complete'))) {
    console.log(`making the small library: ${EXTRA_ALBUMS} albums of ${PER_ALBUM} tracks in ${extraRoot}`);
    await makeWindowLibrary(extraRoot, EXTRA_ALBUMS, PER_ALBUM, ALBUMS);
  }
  rmSync(extraProfileHome, { recursive: true, force: true });
  execFileSync('cp', ['-a', profileHome, extraProfileHome]);
  const profile = new Profile(extraProfileHome);
  writeFileSync(
    join(profile.configDir, 'chosen-folders.json'),
    JSON.stringify([realpathSync(tmpdir()), realpathSync(libraryRoot), realpathSync(extraRoot)]),
    { mode: 0o600 }
  );
  const s = await Session.start(profile);
  try {
    await s.execute(`${await buildIngestBundle()}; return true;`);
    await s.callPage('korvelIngest', 'addFolderLibrary', EXTRA_ID, extraRoot);
    // web storage reaches the disk a moment after it is written
    await new Promise((r) => setTimeout(r, 3000));
  } finally {
    await s.close();
    profile.endProcesses();
  }
  // one more launch, so that the index of the libraries as they now stand is kept
  await keepIndex(profile);
  writeFileSync(ready, '');
}

/** Where the frames are watched while the small library is ingested, and what shows each page. */
const WATCHED_PAGES: [string, string][] = [
  [`/app/library/${LIBRARY_ID}`, '[data-testid=library-page]'],
  ['/app', '[data-testid=random-album-shelf] [data-testid=album-title-link]'],
  [`/app/library/${EXTRA_ID}`, '[data-testid=library-page]'],
  ['/app/libraries', '[data-testid=libraries-list]']
];

/** One thread's scheduler totals, every 5 ms: [ms since 1970, ms it ran, ms it waited for a CPU]. */
type ThreadSamples = [number, number, number][];

/** The threads a frame passes through, as they are sampled. */
interface FrameThreads {
  /** The web process's main thread: the page's script, style, layout and painting. */
  page: ThreadSamples;
  /** The web process's other thread of its own name, which composites the page's layers. */
  compositor: ThreadSamples;
  /** The main thread of Korvel's own process: it shows each frame in the window and answers the page's calls. */
  window: ThreadSamples;
}

/**
 * The threads a frame passes through as the kernel's scheduler counts them, every 5 ms until
 * `stop`. The window's web process is the one that has run longest (a spare one may stand beside
 * it); of its other threads named as it is, the one that has run longest.
 */
function sampleFrameThreads(profile: Profile): { stop: () => FrameThreads } {
  const threads: FrameThreads = { page: [], compositor: [], window: [] };
  const stat = (path: string) => readFileSync(path, 'utf8').split(') ')[1].split(' ');
  const cpu = (path: string) => {
    const fields = stat(path);
    return Number(fields[11]) + Number(fields[12]);
  };
  const comm = (path: string) => readFileSync(`${path}/comm`, 'utf8').trim();
  const web = profile
    .windowPids()
    .filter((pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess'))
    .sort((a, b) => cpu(`/proc/${b}/stat`) - cpu(`/proc/${a}/stat`))[0];
  const ui = profile.korvelPids()[0];
  const paths: [keyof FrameThreads, string][] = [];
  if (web !== undefined) {
    paths.push(['page', `/proc/${web}/task/${web}`]);
    const own = comm(`/proc/${web}/task/${web}`);
    const other = readdirSync(`/proc/${web}/task`)
      .filter((tid) => Number(tid) !== web)
      .map((tid) => `/proc/${web}/task/${tid}`)
      .filter((path) => comm(path) === own)
      .sort((a, b) => cpu(`${b}/stat`) - cpu(`${a}/stat`))[0];
    if (other) paths.push(['compositor', other]);
  }
  if (ui !== undefined) paths.push(['window', `/proc/${ui}/task/${ui}`]);
  const timer = setInterval(() => {
    for (const [name, path] of paths)
      try {
        const [ran, waited] = readFileSync(`${path}/schedstat`, 'utf8').split(' ').map(Number);
        threads[name].push([Date.now(), ran / 1e6, waited / 1e6]);
      } catch {
        // the window has closed
      }
  }, 5);
  return {
    stop: () => {
      clearInterval(timer);
      return threads;
    }
  };
}

/** What a long frame's threads did: of each, the ms it ran and the ms it waited for a CPU. */
type FrameThreadTimes = Record<keyof FrameThreads, [ran: number, waited: number]>;

/**
 * Of the frames above 100 ms (`long`: FRAMES_LONG's rows), how many the page's main thread spent
 * mostly waiting for a CPU (the machine's load) and how many mostly running (the page's own work);
 * how many of the others had the compositor or the window's thread waiting for a CPU for a third
 * of the frame or more; each frame's times by thread, and each thread's over the whole run.
 */
function longFrameCauses(
  long: [number, number, number, string, number][],
  threads: FrameThreads
): {
  waited: number;
  ran: number;
  compositorWaited: number;
  windowWaited: number;
  times: FrameThreadTimes[];
  totals: FrameThreadTimes;
} {
  const within = (samples: ThreadSamples, epoch: number, gap: number): [number, number] => {
    const at = (t: number) => samples.find(([when]) => when >= t) ?? samples[samples.length - 1];
    const [from, to] = [at(epoch), at(epoch + gap)];
    return from && to ? [to[1] - from[1], to[2] - from[2]] : [0, 0];
  };
  const whole = (samples: ThreadSamples): [number, number] =>
    samples.length < 2
      ? [0, 0]
      : [samples[samples.length - 1][1] - samples[0][1], samples[samples.length - 1][2] - samples[0][2]];
  const causes = {
    waited: 0,
    ran: 0,
    compositorWaited: 0,
    windowWaited: 0,
    times: [] as FrameThreadTimes[],
    // from the probe's start to the library's import: the ms each thread ran and waited for a CPU
    totals: { page: whole(threads.page), compositor: whole(threads.compositor), window: whole(threads.window) }
  };
  for (const [, gap, , , epoch] of long) {
    const times: FrameThreadTimes = {
      page: within(threads.page, epoch, gap),
      compositor: within(threads.compositor, epoch, gap),
      window: within(threads.window, epoch, gap)
    };
    causes.times.push(times);
    if (times.page[1] > gap / 2) causes.waited += 1;
    else if (times.page[0] > gap / 2) causes.ran += 1;
    else if (times.compositor[1] > gap / 3) causes.compositorWaited += 1;
    else if (times.window[1] > gap / 3) causes.windowWaited += 1;
  }
  return causes;
}

/** Of each process of the window and each of its thread names: the ms its threads have run, and their nice values. */
type ThreadsByName = Map<string, { ms: number; nice: Set<number> }>;

function threadsByName(profile: Profile): ThreadsByName {
  const byName: ThreadsByName = new Map();
  for (const pid of profile.windowPids()) {
    let process: string;
    try {
      process = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      continue; // the process has ended
    }
    for (const { name, ms, nice } of threadsOf(pid)) {
      const key = `${process}/${name}`;
      const entry = byName.get(key) ?? { ms: 0, nice: new Set<number>() };
      entry.ms += ms;
      entry.nice.add(nice);
      byName.set(key, entry);
    }
  }
  return byName;
}

/** The thread names that ran most from `before` to `after`: "process/thread ms (nice n)", the busiest first. */
function describeThreadsByName(before: ThreadsByName, after: ThreadsByName, most = 8): string {
  return [...after]
    .map(([name, { ms, nice }]) => ({
      name,
      ms: ms - (before.get(name)?.ms ?? 0),
      nice: [...nice].sort((a, b) => a - b)
    }))
    .filter(({ ms }) => ms > 0)
    .sort((a, b) => b.ms - a.ms)
    .slice(0, most)
    .map(({ name, ms, nice }) => `${name} ${ms.toFixed(0)} ms (nice ${nice.join('/')})`)
    .join(', ');
}

/**
 * One ingestion of the small library in a copy of the profile: launched (with `binary`), on the
 * small library's page its import is clicked, then `watched` is shown until the library is
 * imported. Answers the frames meanwhile (those of the navigation to `watched` left out) and the
 * time from the click to the library's import stamp.
 */
async function ingestionFrames(
  binary: string | undefined,
  watched: [string, string]
): Promise<{
  frames: FrameFigures;
  ms: number;
  navigation: number;
  startupMs: number;
  byStage: Record<string, [number, number, number]>;
  causes: ReturnType<typeof longFrameCauses>;
  threads: string;
}> {
  rmSync(scratchProfileHome, { recursive: true, force: true });
  execFileSync('cp', ['-a', extraProfileHome, scratchProfileHome]);
  const profile = new Profile(scratchProfileHome);
  try {
    // the script engine's own options (JSC_logGC=1, say) reach the window's processes
    const engineOptions = Object.entries(process.env).filter(([k]) => k.startsWith('JSC_')) as [string, string][];
    if (FRAMES_PROFILE) engineOptions.push(...Object.entries(SAMPLING_ENV));
    const stderr = FRAMES_PROFILE ? join(cache, 'frames-profile.err') : undefined;
    if (stderr) writeFileSync(stderr, '');
    const { s } = await launch(
      profile,
      binary,
      engineOptions.length ? Object.fromEntries(engineOptions) : undefined,
      stderr
    );
    try {
      await s.call('POST', '/timeouts', { script: 120_000 });
      const own = `/app/library/${EXTRA_ID}`;
      // the first import, or a refresh once the start-up ingestion of the library (which has no
      // folders yet) has stamped it imported: both scan and then ingest it
      const button = '[data-testid=library-import], [data-testid=library-refresh]';
      await navigate(s, own, button);
      // enabled once the start-up jobs of the libraries (nothing to read, but a large library's
      // folders and albums are looked through) have ended
      const startupMs = await waitFor(
        'the import button',
        () =>
          s
            .execute<number | null>(
              `return document.querySelector(${JSON.stringify(`[data-testid=library-import]:not([disabled]), [data-testid=library-refresh]:not([disabled])`)}) ? performance.now() : null`
            )
            .then((now) => now ?? undefined),
        600_000
      );
      await s.execute(FRAMES_START);
      if (FRAMES_PROFILE && !(await s.execute<boolean>(PROFILER_START)))
        console.warn('the script engine does not expose its sampling profiler: no samples');
      const thread = sampleFrameThreads(profile);
      const threadsBefore = threadsByName(profile);
      let threads = '';
      const started = Date.now();
      const gaps: number[] = [];
      let navigation = 0;
      let ms = 0;
      const polled = process.env.FRAMES_POLLED === '1';
      if (polled) {
        // the earlier form: clicked by a script call, then asked every 2 s whether the library is in
        await s.execute(
          `window.__benchFrames.stages.push([performance.now(), 'the click']); document.querySelector(${JSON.stringify(button)}).click(); return true;`
        );
      } else {
        // The click comes from the page's own timer, after the call that set it has returned, and
        // the page itself tells when the library is in: a script call of the driver now and then
        // costs the page a long frame by itself (five calls on an idle page brought one of 95-127
        // ms), which the earlier form's calls every 2 s could add to the figures.
        await s.call('POST', '/timeouts', { script: 900_000 });
        await s.execute(CLICK_LATER, button, watched[0] === own ? 1000 : 500);
      }
      if (watched[0] !== own) {
        await new Promise((r) => setTimeout(r, polled ? 1000 : 1500));
        gaps.push(...(await s.execute<number[]>(FRAMES_READ, false)));
        const navigationFrom = await s.execute<number>('return performance.now()');
        navigation = await navigate(s, watched[0], watched[1]);
        // the frames of the navigation are its own figure, not the ingestion's: its long ones
        // leave the stages and the causes too
        await s.execute<number[]>(FRAMES_READ, false);
        await s.execute(
          'const probe = window.__benchFrames; probe.long = probe.long.filter(([start]) => start < arguments[0]); return true;',
          navigationFrom
        );
      }
      let byStage: Record<string, [number, number, number]> = {};
      let long: [number, number, number, string, number][] = [];
      let causes = longFrameCauses([], { page: [], compositor: [], window: [] });
      for (;;) {
        let done: boolean;
        if (polled) {
          await new Promise((r) => setTimeout(r, 2000));
          done = await s.executeAsync<boolean>(INGESTED, EXTRA_ID, EXTRA_ALBUMS);
          ms = Date.now() - started;
        } else {
          const after = await s.executeAsync<number | null>(WAIT_INGESTED, EXTRA_ID, EXTRA_ALBUMS, 840_000);
          if (after === null) throw new Error('the small library was not imported in 14 minutes');
          done = true;
          ms = after;
        }
        gaps.push(...(await s.execute<number[]>(FRAMES_READ, done)));
        if (done) {
          byStage = await s.execute<Record<string, [number, number, number]>>(FRAMES_BY_STAGE);
          long = await s.execute<[number, number, number, string, number][]>(FRAMES_LONG);
          causes = longFrameCauses(long, thread.stop());
          threads = describeThreadsByName(threadsBefore, threadsByName(profile));
          if (process.env.FRAMES_DETAIL === '1')
            console.log(
              `long frames [ms after the first stage, ms, script held, stage, epoch ms, ` +
                `{thread: [ms ran, ms waited for a CPU]}]: ${JSON.stringify(
                  long.map((frame, i) => [
                    ...frame,
                    Object.fromEntries(
                      Object.entries(causes.times[i]).map(([name, t]) => [name, t.map((ms) => Math.round(ms))])
                    )
                  ])
                )}`
            );
          if (stderr) {
            await s.execute(PROFILER_DUMP);
            // the web process writes the file's name a moment after the call returns
            const file = await waitFor('the samples file', async () => lastSamplesFile(stderr), 30_000);
            for (const line of describeFrameSamples(
              file,
              long.map(([, gap, , , epoch]) => [epoch, gap]),
              monotonicLessEpoch()
            ))
              console.log(`  ${line}`);
            // kept for a closer look (the samples of the whole run, by time)
            const kept = join(cache, `frames-samples-${basename(watched[0])}.json`);
            execFileSync('mv', [file, kept]);
            console.log(
              `  the samples: ${kept}; the monotonic clock less the wall clock ${monotonicLessEpoch().toFixed(0)} ms`
            );
          }
          break;
        }
        if (Date.now() - started > 900_000) throw new Error('the small library was not imported in 15 minutes');
      }
      return {
        frames: frameFigures(gaps),
        ms,
        navigation,
        startupMs,
        byStage,
        causes,
        threads
      };
    } finally {
      await s.close();
    }
  } finally {
    profile.endProcesses();
    rmSync(scratchProfileHome, { recursive: true, force: true });
  }
}

/**
 * Whether the library (`arguments[0]`) is ingested: stamped imported, scanned, and each of its
 * `arguments[1]` folders read in full. Read from the database itself, so it holds on any page.
 */
const INGESTED = `
  const [libraryId, folders, done] = arguments;
  const record = JSON.parse(localStorage.getItem('library:' + libraryId) ?? '{}');
  if (!record.importedAt || !record.lastScannedAt) return done(false);
  const open = indexedDB.open('korvel');
  open.onerror = () => done(false);
  open.onsuccess = () => {
    const db = open.result;
    const read = db.transaction('folders').objectStore('folders').index('libraryId').getAll(libraryId);
    read.onsuccess = () => {
      db.close();
      done(read.result.length === folders && read.result.every((folder) => folder.synced === 2));
    };
    read.onerror = () => { db.close(); done(false); };
  };`;

/** Clicks `arguments[0]` from a timer of the page's own, `arguments[1]` ms after the call, noting the click as a stage. */
const CLICK_LATER = `
  const [button, delay] = arguments;
  setTimeout(() => {
    window.__benchFrames.stages.push([performance.now(), 'the click']);
    document.querySelector(button).click();
  }, delay);
  return true;`;

/**
 * Answers once the library (`arguments[0]`) is ingested as `INGESTED` tells, looked at by the
 * page itself every 500 ms: the ms from the click, the frame probe stopped at once; null after
 * `arguments[2]` ms.
 */
const WAIT_INGESTED = `
  const [libraryId, folders, longest, done] = arguments;
  const check = () => new Promise((answer) => {
    const record = JSON.parse(localStorage.getItem('library:' + libraryId) ?? '{}');
    if (!record.importedAt || !record.lastScannedAt) return answer(false);
    const open = indexedDB.open('korvel');
    open.onerror = () => answer(false);
    open.onsuccess = () => {
      const db = open.result;
      const read = db.transaction('folders').objectStore('folders').index('libraryId').getAll(libraryId);
      read.onsuccess = () => {
        db.close();
        answer(read.result.length === folders && read.result.every((folder) => folder.synced === 2));
      };
      read.onerror = () => { db.close(); answer(false); };
    };
  });
  const until = performance.now() + longest;
  const look = async () => {
    if (await check()) {
      const probe = window.__benchFrames;
      probe.running = false;
      const click = probe.stages.find(([, name]) => name === 'the click');
      return done(click ? performance.now() - click[0] : 0);
    }
    if (performance.now() > until) return done(null);
    setTimeout(look, 500);
  };
  look();`;

/** Runs `work` in a window of a scratch copy of the profile with the extra library, with the bench's page bundle loaded. */
async function inScratchWindow(name: string, work: (s: Session) => Promise<void>): Promise<void> {
  const home = join(cache, `profile-scratch-${name}`);
  rmSync(home, { recursive: true, force: true });
  execFileSync('cp', ['-a', extraProfileHome, home]);
  const profile = new Profile(home);
  const { s } = await launch(profile);
  try {
    await s.call('POST', '/timeouts', { script: 300_000 });
    const bundle = await buildPageBundle(
      fileURLToPath(new URL('./pageEntry.ts', import.meta.url)),
      'KorvelWindowBench'
    );
    await s.execute(`${bundle}; return true;`);
    await work(s);
  } finally {
    await s.close();
    profile.endProcesses();
    rmSync(home, { recursive: true, force: true });
  }
}

function describeTimes(times: Record<string, { ms: number; longestFrameMs: number }>): string {
  return Object.entries(times)
    .map(([name, t]) => `${name} ${t.ms.toFixed(0)} ms (longest frame ${t.longestFrameMs.toFixed(0)} ms)`)
    .join(', ');
}

/** The insights panel's counts as its live query runs them after each write, for the large library and for all. */
async function insightsFigures(): Promise<void> {
  await inScratchWindow('insights', async (s) => {
    for (const libraryId of [LIBRARY_ID, undefined]) {
      const times = await s.callPage<Record<string, { ms: number; longestFrameMs: number }>>(
        'korvelWindowBench',
        'insightsTimes',
        libraryId
      );
      console.log(
        `insights counts of ${libraryId ? `library ${libraryId}` : 'all libraries'}, ${TRACK_COUNT} tracks (load ${loadAverage()}): ` +
          describeTimes(times)
      );
    }
  });
}

/** The large library's folder records written as a first scan writes them: in one write, and in parts. */
async function folderWriteFigures(): Promise<void> {
  await inScratchWindow('folders', async (s) => {
    const { folders, times } = await s.callPage<{
      folders: number;
      times: Record<string, { ms: number; longestFrameMs: number }>;
    }>('korvelWindowBench', 'folderWrites', LIBRARY_ID);
    console.log(`a first scan's ${folders} folder records written (load ${loadAverage()}): ` + describeTimes(times));
  });
}

/** The ingestion frames on every watched page, with this build and (by turns) the earlier one. */
async function ingestionFramesOnly(): Promise<void> {
  await prepareExtraProfile();
  if (process.env.INSIGHTS !== '0') await insightsFigures();
  const builds: [string, string | undefined][] = BINARY_BEFORE
    ? [
        ['before', BINARY_BEFORE],
        ['now', undefined]
      ]
    : [['now', undefined]];
  const only = process.env.INGEST_PAGES?.split(',');
  for (const watched of WATCHED_PAGES.filter(([path]) => !only || only.includes(path)))
    for (const [name, binary] of builds) {
      const run = await ingestionFrames(binary, watched);
      console.log(
        `frames while ${EXTRA_ALBUMS * PER_ALBUM} tracks are ingested beside ${TRACK_COUNT}, on ${watched[0]}, ${name} (load ${loadAverage()}): ${describeFrames(run.frames)} (goal: none above 100 ms), of which the page's main thread mostly waited for a CPU in ${run.causes.waited} and mostly ran in ${run.causes.ran}, and of the others the compositor waited for a CPU a third of the frame or more in ${run.causes.compositorWaited} and the window's thread in ${run.causes.windowWaited}; meanwhile the page's thread ran ${run.causes.totals.page[0].toFixed(0)} ms (waited ${run.causes.totals.page[1].toFixed(0)} ms for a CPU), the compositor ${run.causes.totals.compositor[0].toFixed(0)} ms (${run.causes.totals.compositor[1].toFixed(0)}), the window's thread ${run.causes.totals.window[0].toFixed(0)} ms (${run.causes.totals.window[1].toFixed(0)}); imported ${(run.ms / 1000).toFixed(1)} s after the click${run.navigation ? `; navigation to the page ${run.navigation.toFixed(0)} ms` : ''}; start-up jobs ended ${(run.startupMs / 1000).toFixed(1)} s after the page's start; frames above 100 ms by stage: ${
          Object.entries(run.byStage)
            .map(
              ([stage, [count, longest, held]]) =>
                `${stage} ${count} (longest ${longest.toFixed(0)} ms, script held ${held.toFixed(0)} ms)`
            )
            .join(', ') || 'none'
        }; the busiest threads of the window's processes meanwhile: ${run.threads}`
      );
    }
}

/** Busy loops on every core, for the launch under load; ended by their PIDs. */
function startLoad(): ChildProcess[] {
  return cpus().map(() => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
}

/** Whether the home page is usable now: albums shown, search box enabled, the first frame drawn. */
const USABLE_NOW = `
  const shelf = document.querySelector('[data-testid=random-album-shelf][data-last-update]');
  const cards = document.querySelectorAll('[data-testid=random-album-shelf] [data-testid=album-title-link]').length;
  const input = document.querySelector('[data-testid=search-input]');
  const frame = performance.getEntriesByName('korvel-first-frame')[0];
  const usable = !!(shelf && cards > 0 && input && !input.disabled && frame);`;

const USABLE = `${USABLE_NOW}
  return usable
    ? { now: performance.timeOrigin + performance.now(), frame: performance.timeOrigin + frame.startTime, drawn: window.__benchUsable ?? null }
    : null;`;

/**
 * Watches every animation frame from now on for the first one that shows a usable home page, and
 * keeps its start (in ms since 1970) in \`window.__benchUsable\`: the frame that draws it, where
 * polling sees it up to a poll and a driver round trip later. Nothing kept when it was usable
 * already (the poll's time is taken then).
 */
const USABLE_WATCH = `
  ${USABLE_NOW.replaceAll('const ', 'let ')}
  if (usable) return false;
  const watch = (at) => {
    ${USABLE_NOW.replaceAll('const ', 'let ').replace(/\n/g, '\n  ')}
    if (usable) window.__benchUsable = performance.timeOrigin + at;
    else requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
  return true;`;

/** When the search index was in (the box's spinner gone), in ms since 1970; null before. */
const SEARCH_READY = `
  const input = document.querySelector('[data-testid=search-input][data-ready=true]');
  const made = performance.getEntriesByType('mark').find((m) => /^korvel-search-index-(built|kept|updated)$/.test(m.name));
  return input && made ? performance.timeOrigin + made.startTime : null;`;

/**
 * The page's side of the launch, in ms since 1970: the document's request and answer, the
 * scripts' loading, and the marks the interface sets on its way to the first usable page.
 */
const PAGE_STEPS = `
  const at = (t) => performance.timeOrigin + t;
  const nav = performance.getEntriesByType('navigation')[0];
  const scripts = performance.getEntriesByType('resource').filter((r) => r.initiatorType === 'script' || r.name.endsWith('.js'));
  const styles = performance.getEntriesByType('resource').filter((r) => r.name.endsWith('.css'));
  const steps = [['page: navigation starts', at(0)]];
  if (nav) steps.push(['page: document answered', at(nav.responseEnd)], ['page: document parsed', at(nav.domInteractive)]);
  if (styles.length) steps.push([\`page: \${styles.length} style sheets loaded\`, at(Math.max(...styles.map((r) => r.responseEnd)))]);
  if (scripts.length) steps.push(
    [\`page: first of \${scripts.length} scripts asked for\`, at(Math.min(...scripts.map((r) => r.startTime)))],
    ['page: last script loaded', at(Math.max(...scripts.map((r) => r.responseEnd)))]);
  for (const m of performance.getEntriesByType('mark'))
    if (m.name.startsWith('korvel-')) steps.push(['page: ' + m.name.slice(7), at(m.startTime)]);
  return steps;`;

/**
 * A probe of the page's frames: every gap between two animation frames is kept until `FRAMES_READ`
 * answers them (and starts a new list). A gap above 100 ms is a frame the page could not draw.
 */
const FRAMES_START = `
  const probe = (window.__benchFrames = { gaps: [], long: [], stages: [], busy: [], last: performance.now(), running: true });
  // a timer ticking beside the frames: a late tick is a task of the page's own that held its thread,
  // a long frame without one was held up outside the page's script (layout, paint, the compositor)
  let tickAt = performance.now();
  const tick = () => {
    const now = performance.now();
    if (now - tickAt > 40) probe.busy.push([tickAt, now - tickAt]);
    tickAt = now;
    if (probe.running) setTimeout(tick, 5);
  };
  setTimeout(tick, 5);
  const frame = (now) => {
    const gap = now - probe.last;
    probe.gaps.push(gap);
    if (gap > 100) probe.long.push([probe.last, gap]);
    probe.last = now;
    if (probe.running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  // the stages of the library work, as its log lines name them, to tell where the long frames fall
  if (!window.__benchStages) {
    window.__benchStages = true;
    for (const level of ['info', 'debug', 'log']) {
      const write = console[level].bind(console);
      console[level] = (...args) => {
        const text = typeof args[0] === 'string' ? args[0] : '';
        if (/^(IMPORT LIBRARY \\| (Stage|Run in memory|Completed|Report)|INGESTED FOLDERS|ENRICH LIBRARY \\| Started|SEARCH INDEX)/.test(text))
          window.__benchFrames?.stages.push([performance.now(), (text + ' ' + (typeof args[1] === 'string' ? args[1] : '')).slice(0, 60).trim()]);
        write(...args);
      };
    }
  }
  return true;`;
/** The long frames of the probe by the stage of the library work they fell in: "stage: count (longest ms)". */
const FRAMES_BY_STAGE = `
  const probe = window.__benchFrames;
  if (!probe) return {};
  const byStage = {};
  for (const [start, gap] of probe.long) {
    let stage = 'before the click';
    for (const [at, name] of probe.stages) if (at <= start + gap) stage = name;
    // the longest late tick within the frame: how much of it the page's script held
    let held = 0;
    for (const [at, late] of probe.busy) held = Math.max(held, Math.min(at + late, start + gap) - Math.max(at, start));
    const entry = (byStage[stage] ??= [0, 0, 0]);
    entry[0] += 1;
    entry[1] = Math.max(entry[1], gap);
    entry[2] = Math.max(entry[2], held);
  }
  return byStage;`;

/**
 * Each frame above 100 ms: its start after the first stage's, its length, the page's script hold
 * in it, its stage, and its start in ms since 1970 (to set beside the main thread's sampling).
 */
const FRAMES_LONG = `
  const probe = window.__benchFrames;
  if (!probe) return [];
  const first = probe.stages[0]?.[0] ?? 0;
  return probe.long.map(([start, gap]) => {
    let stage = '-';
    for (const [at, name] of probe.stages) if (at <= start + gap) stage = name;
    let held = 0;
    for (const [at, late] of probe.busy) held = Math.max(held, Math.min(at + late, start + gap) - Math.max(at, start));
    return [Math.round(start - first), Math.round(gap), Math.round(held), stage, Math.round(performance.timeOrigin + start)];
  });`;
const FRAMES_READ = `
  const probe = window.__benchFrames;
  if (!probe) return [];
  const gaps = probe.gaps;
  probe.gaps = [];
  if (arguments[0]) probe.running = false;
  return gaps;`;

interface FrameFigures {
  frames: number;
  longest: number;
  over100: number;
  over50: number;
  p99: number;
}

function frameFigures(gaps: number[]): FrameFigures {
  return {
    frames: gaps.length,
    longest: gaps.length ? Math.max(...gaps) : 0,
    over100: gaps.filter((g) => g > 100).length,
    over50: gaps.filter((g) => g > 50).length,
    p99: gaps.length ? percentile(gaps, 0.99) : 0
  };
}

const describeFrames = (f: FrameFigures) =>
  `${f.frames} frames, longest ${f.longest.toFixed(0)} ms, p99 ${f.p99.toFixed(0)} ms, ${f.over100} above 100 ms, ${f.over50} above 50 ms`;

const logFile = (profile: Profile) => join(profile.localData, 'logs/Korvel.log');
const logSize = (profile: Profile) => (existsSync(logFile(profile)) ? statSync(logFile(profile)).size : 0);

/** The native side's launch steps written after `from` bytes of the log: "LAUNCH | step | n ms since process start". */
function nativeSteps(profile: Profile, from: number): [string, number][] {
  const text = existsSync(logFile(profile)) ? readFileSync(logFile(profile)) : Buffer.alloc(0);
  // the log starts anew when it is full: then the whole file is this start's
  const lines = text
    .subarray(text.length >= from ? from : 0)
    .toString('utf8')
    .split('\n');
  return lines
    .map((l) => /LAUNCH \| (.+) \| (\d+) ms since process start/.exec(l))
    .filter((m): m is RegExpExecArray => m !== null)
    .map((m) => [`native: ${m[1]}`, Number(m[2])]);
}

/** Each step of a launch in ms since the process started, in time order, as one line. */
function describeLaunch(steps: [string, number][]): string {
  return [...steps]
    .sort((a, b) => a[1] - b[1])
    .map(([name, ms]) => `${name} ${ms}`)
    .join('; ');
}

/**
 * Launch to first usable home page (albums shown, search box enabled), and to the first frame,
 * with every step on the way in ms since the process started (`steps`).
 */
async function launch(
  profile: Profile,
  binary?: string,
  env?: Record<string, string>,
  stderr?: string
): Promise<{
  s: Session;
  usable: number;
  frame: number;
  searchReady: number;
  steps: string;
}> {
  const logFrom = logSize(profile);
  if (GC_LOG) writeFileSync(gcLogFile, '');
  // the script engine's options in the benchmark's environment (JSC_collectionTimerMaxPercentCPU=..., say) reach
  // every build measured, so an option is tried on the old build and this one alike
  const engineOptions = Object.entries(process.env).filter(([k]) => k.startsWith('JSC_')) as [string, string][];
  if (engineOptions.length) env = { ...Object.fromEntries(engineOptions), ...env };
  const s = await Session.start(
    profile,
    GC_LOG ? { binary, env: { ...env, JSC_logGC: '1' }, stderr: gcLogFile } : { binary, env, stderr }
  );
  const started = processStartEpoch(profile.korvelPids()[0]);
  const watched = await s.execute<boolean>(USABLE_WATCH).catch(() => false);
  const seen = await waitFor(
    'a usable home page',
    () => s.execute<{ now: number; frame: number; drawn: number | null } | null>(USABLE).then((v) => v ?? undefined),
    // scaled by the harness: a launch that reads the whole library on a loaded machine takes minutes
    45_000
  ).catch(async (error: unknown) => {
    // which part of a usable page is missing
    const parts = await s.execute<unknown>(`return {
      path: location.pathname,
      shelf: !!document.querySelector('[data-testid=random-album-shelf]'),
      shelfUpdated: !!document.querySelector('[data-testid=random-album-shelf][data-last-update]'),
      cards: document.querySelectorAll('[data-testid=random-album-shelf] [data-testid=album-title-link]').length,
      input: !!document.querySelector('[data-testid=search-input]'),
      enabled: !document.querySelector('[data-testid=search-input]')?.disabled,
      frame: performance.getEntriesByName('korvel-first-frame').length,
      marks: performance.getEntriesByType('mark').map((m) => m.name)
    };`);
    throw new Error(`${String(error)}: ${JSON.stringify(parts)}`);
  });
  // the frame that shows it runs its watch a moment after a poll may have seen it
  if (watched && seen.drawn === null)
    seen.drawn = await waitFor('the frame of the usable home page', () =>
      s.execute<number | null>('return window.__benchUsable ?? null').then((v) => v ?? undefined)
    ).catch(() => null);
  const since = (epoch: number) => Math.round(epoch - started);
  const ready = await waitFor(
    'the search index',
    () => s.execute<number | null>(SEARCH_READY).then((v) => v ?? undefined),
    45_000
  );
  const page = await s.execute<[string, number][]>(PAGE_STEPS);
  const helpers = profile
    .windowPids()
    .filter((pid) => !profile.korvelPids().includes(pid))
    .map((pid): [string, number] => [
      `${basename(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0])} started`,
      since(processStartEpoch(pid))
    ]);
  const steps = describeLaunch([
    ...nativeSteps(profile, logFrom),
    ...helpers,
    ...page.map(([name, epoch]): [string, number] => [name, since(epoch)]),
    ['usable home page seen', since(seen.now)],
    ...(seen.drawn !== null ? [['usable home page drawn', since(seen.drawn)] as [string, number]] : [])
  ]);
  return {
    s,
    // the frame that first drew it where it was watched for, else when a poll saw it
    usable: since(watched && seen.drawn !== null ? seen.drawn : seen.now),
    frame: since(seen.frame),
    searchReady: since(ready),
    steps
  };
}

/**
 * Navigation by a link click to the frame that first shows `selector` at least `count` times. The
 * page left behind settles first (no change to the document for 300 ms and no transition or
 * animation running, at most 3 s), so that its covers and fades do not draw into the next
 * navigation's time. The time is taken when the next frame starts, which follows the drawing of
 * the frame that showed the selector.
 */
function navigate(s: Session, path: string, selector: string, count = 1): Promise<number> {
  return s.executeAsync<number>(
    `const [path, selector, count, done] = arguments;
     let changed = performance.now();
     const observer = new MutationObserver(() => (changed = performance.now()));
     observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
     const settleStarted = performance.now();
     const moving = () => document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
     const go = () => {
       observer.disconnect();
       const started = performance.now();
       const a = document.createElement('a'); a.href = path; document.body.appendChild(a); a.click(); a.remove();
       const check = () => {
         const here = location.pathname + location.search === path;
         if (here && document.querySelectorAll(selector).length >= count) requestAnimationFrame(() => done(performance.now() - started));
         else requestAnimationFrame(check);
       };
       requestAnimationFrame(check);
     };
     const settle = () => {
       const now = performance.now();
       if ((now - changed >= 300 && !moving()) || now - settleStarted > 3000) go();
       else setTimeout(settle, 50);
     };
     settle();
     setTimeout(() => done(-1), 30000);`,
    path,
    selector,
    count
  );
}

/** The stages of a visit to the search page, in ms from its start; -1 for a mark not made. */
interface SearchVisit {
  /** The task right after the frame that first shows the new rows. */
  painted: number;
  /** The task right after the frame after that one (where earlier runs of this benchmark took the time). */
  nextFrame: number;
  page: number;
  albums: number;
  asked: number;
  /** The worker's search began and ended (on the page's clock), and its answer reached the page. */
  began: number;
  ended: number;
  received: number;
  answered: number;
  rows: number;
  /** The new rows first in the document (a mutation observer's callback after the page's update). */
  inDocument: number;
  /** The frame that first shows them began (its animation frame callbacks ran). */
  frame: number;
  /** The worker's own time for this visit's search, as its timing line tells it; -1 without one. */
  worker: number;
}

/**
 * A search made on the search page, to the frame that first shows its rows, the time taken once
 * the rows differ from those shown before (a word different from the last one has other hits),
 * in the task right after that frame. `link`: a link to the page with the word is clicked, the
 * time taken from the click (the router waits for a frame before it navigates on a click);
 * `typed`: the word is typed into the search box, the time taken from the moment the box hands
 * the text over (after its pause for more keys). Beside it the page's own marks of its stages in
 * that visit: the page's script started (only when it was not shown before), the album-to-library
 * map read, the search asked, begun and ended in the worker, its answer arrived and taken, the
 * rows given their hits.
 */
function searchVisit(s: Session, word: string, how: 'link' | 'typed'): Promise<SearchVisit> {
  return s.executeAsync<SearchVisit>(
    `const [path, word, how, done] = arguments;
     for (const name of ['page', 'albums', 'asked', 'list-began', 'list-ended', 'received', 'answered', 'rows']) performance.clearMarks('korvel-search-' + name);
     // the worker's own time of this visit's search, from the timing line the page logs
     let worker = -1;
     const info = console.info;
     const noting = (...args) => { if (args[0] === 'TELEMETRY |') worker = Number(args[1]); return info.apply(console, args); };
     console.info = noting;
     const rows = () => [...document.querySelectorAll('[data-testid=track-card]')].map((row) => row.textContent).join('|');
     const before = rows();
     const mark = (name) => performance.getEntriesByName('korvel-search-' + name).at(-1);
     let started = performance.now();
     if (how === 'typed') {
       const input = document.querySelector('[data-testid=search-input]');
       input.focus();
       input.value = word;
       input.dispatchEvent(new Event('input', { bubbles: true }));
     } else {
       const a = document.createElement('a'); a.href = path; document.body.appendChild(a); a.click(); a.remove();
     }
     // typed: the time runs from the hand-over, which asks for the search
     const from = () => (how === 'typed' ? mark('asked')?.startTime ?? started : started);
     const at = (name) => { const m = mark(name); return m ? m.startTime - from() : -1; };
     let painted = -1;
     let inDocument = -1;
     let frame = -1;
     // looked at only once the page has given the rows their hits: the navigation's own changes come before
     const observer = new MutationObserver(() => {
       if (inDocument < 0 && mark('rows') && location.pathname + location.search === path && rows() !== before) inDocument = performance.now() - from();
     });
     observer.observe(document.body, { childList: true, subtree: true, characterData: true });
     const finish = (nextFrame) => { observer.disconnect(); if (console.info === noting) console.info = info; done({ painted, nextFrame, page: at('page'), albums: at('albums'), asked: at('asked'), began: at('list-began'), ended: at('list-ended'), received: at('received'), answered: at('answered'), rows: at('rows'), inDocument, frame, worker }); };
     const check = () => {
       const here = location.pathname + location.search === path;
       const now = here ? rows() : before;
       if (now && now !== before) {
         frame = performance.now() - from();
         // seen in this frame's callbacks: this frame draws them, and a task posted now runs after it
         const c = new MessageChannel(); c.port1.onmessage = () => (painted = performance.now() - from()); c.port2.postMessage(0);
         requestAnimationFrame(() => { const n = new MessageChannel(); n.port1.onmessage = () => finish(performance.now() - from()); n.port2.postMessage(0); });
       } else requestAnimationFrame(check);
     };
     requestAnimationFrame(check);
     setTimeout(() => finish(-1), 30000);`,
    `/app/search?q=${encodeURIComponent(word)}`,
    word,
    how
  );
}

/**
 * Scrolls a paged grid to its end until it has read `pages` pages; answers each page's time to
 * the painted frame that holds its first card, and how many cards the page then holds beside
 * the number of albums read (the grid draws only the rows in view).
 */
function scrollPages(s: Session, pages: number): Promise<{ times: number[]; drawn: number; loaded: number }> {
  return s.executeAsync<{ times: number[]; drawn: number; loaded: number }>(
    `const [pages, done] = arguments;
     const main = document.querySelector('[data-testid=main-page-content]');
     const grid = document.querySelector('[data-testid=browse-album-grid]');
     const loaded = () => Number(grid.dataset.loadedCount ?? 0);
     const finish = () => done({ times, drawn: grid.querySelectorAll('[data-testid=album-title-link]').length, loaded: loaded() });
     const times = [];
     const next = (page) => {
       if (page > pages) return finish();
       const started = performance.now();
       main.scrollTop = main.scrollHeight;
       const afterFrame = () => { const c = new MessageChannel(); c.port1.onmessage = () => { times.push(performance.now() - started); next(page + 1); }; c.port2.postMessage(0); };
       const reached = () => loaded() >= page * 20 && grid.querySelector('[data-position="' + (page - 1) * 20 + '"]');
       const check = () => (reached() ? requestAnimationFrame(afterFrame) : requestAnimationFrame(check));
       requestAnimationFrame(check);
     };
     next(2);
     setTimeout(finish, 60000);`,
    pages
  );
}

function wordsOf(titles: string[], count: number): string[] {
  const words = [
    ...new Set(titles.flatMap((title) => title.toLowerCase().split(/[^\p{L}\p{N}]+/u)).filter((w) => w.length >= 3))
  ];
  let seed = 7;
  const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
  return Array.from({ length: count }, () => words[Math.floor(random() * words.length)]);
}

async function nodeQueryTimes(
  records: {
    albums: never[];
    tracks: never[];
    artists: never[];
    selections: never[];
  },
  subjects: QuerySubjects
) {
  await openDatabase();
  await Promise.all([
    db.albums.bulkPut(records.albums),
    db.tracks.bulkPut(records.tracks),
    db.artists.bulkPut(records.artists)
  ]);
  await db.selections.bulkPut(records.selections);
  localStorage.setItem(
    `library:${LIBRARY_ID}`,
    JSON.stringify({
      libraryId: LIBRARY_ID,
      type: 'filesystem',
      enabled: true
    })
  );
  return timeQueries(subjects);
}

/** A launch's figures against their goals: first frame against the bare web view's, usable home against the first frame. */
function launchFigures(run: { frame: number; usable: number; searchReady: number }, bareFrame: number): string {
  return (
    `first frame ${run.frame} ms against the bare web view's ${bareFrame} ms (ratio ${(run.frame / bareFrame).toFixed(2)}, goal 1.5); ` +
    `first usable home page ${run.usable} ms (ratio usable / first frame ${(run.usable / run.frame).toFixed(2)}, goal 1.3); ` +
    `search answering from ${run.searchReady} ms (ratio to first frame ${(run.searchReady / run.frame).toFixed(2)})`
  );
}

/**
 * Launches alone: Korvel and the bare web view, quiet and under load by turns, each figure and the
 * medians. With `KORVEL_BINARY_BEFORE`, that build is launched by turns with this one, from a
 * copy of the kept profile of its own (each keeps its search index in its own form).
 */
async function launchesOnly(): Promise<void> {
  const rounds = Number(process.env.LAUNCHES ?? 3);
  const builds: { name: string; binary?: string; profile: Profile }[] = [{ name: 'now', profile: keptProfile() }];
  if (BINARY_BEFORE) {
    const home = join(cache, 'profile-before');
    rmSync(home, { recursive: true, force: true });
    execFileSync('cp', ['-a', profileHome, home]);
    builds.unshift({
      name: 'before',
      binary: BINARY_BEFORE,
      profile: new Profile(home)
    });
  }
  for (const { binary, profile } of builds) await keepIndex(profile, binary);
  type Runs = {
    usable: number[];
    frame: number[];
    searchReady: number[];
    bare: number[];
  };
  const runs = new Map<string, Runs>();
  for (let round = 0; round < rounds; round++)
    for (const kind of ['quiet', 'loaded'] as const)
      for (const { name, binary, profile } of builds) {
        const load = kind === 'loaded' ? startLoad() : [];
        const label = builds.length > 1 ? `${kind}, ${name}` : kind;
        try {
          const bare = (await engineFloor(0)).firstFrameMs;
          const run = await launch(profile, binary);
          await run.s.close();
          if (!runs.has(label))
            runs.set(label, {
              usable: [],
              frame: [],
              searchReady: [],
              bare: []
            });
          const r = runs.get(label)!;
          r.usable.push(run.usable);
          r.frame.push(run.frame);
          r.searchReady.push(run.searchReady);
          r.bare.push(bare);
          console.log(`launch ${label} (load ${loadAverage()}): ${launchFigures(run, bare)}; ${run.steps}`);
        } finally {
          for (const child of load) child.kill('SIGKILL');
          profile.endProcesses();
        }
      }
  // on a busy machine each launch's own pair (Korvel beside the bare view launched just before it)
  // says more than the ratio of the medians: the median of the pairs' ratios follows
  const ratioMedian = (a: number[], b: number[]) => median(a.map((x, i) => x / b[i])).toFixed(2);
  for (const [label, r] of runs)
    console.log(
      `launch ${label}, median of ${rounds}: ${launchFigures({ frame: median(r.frame), usable: median(r.usable), searchReady: median(r.searchReady) }, median(r.bare))}; ` +
        `median of each launch's own ratios: first frame / bare web view ${ratioMedian(r.frame, r.bare)} (goal 1.5), usable / first frame ${ratioMedian(r.usable, r.frame)} (goal 1.3)`
    );
  // with an earlier build: this build's first frame against the earlier one's of the same round and kind
  for (const kind of ['quiet', 'loaded'])
    if (runs.has(`${kind}, before`) && runs.has(`${kind}, now`))
      console.log(
        `launch ${kind}: first frame now / before, median of the rounds' ratios ${ratioMedian(runs.get(`${kind}, now`)!.frame, runs.get(`${kind}, before`)!.frame)}`
      );
  for (const { name, profile } of builds) if (name === 'before') rmSync(profile.home, { recursive: true, force: true });
}

/**
 * Words of the library's titles typed on the search page, each visit timed to its painted rows,
 * and the same words searched by the worker's index and by a bare index on the page.
 */
async function searchFigures(s: Session, titles: string[]) {
  // search made in the window over its own index: words of the library's titles
  const words = wordsOf(titles, 40);
  // a word made again shows the rows it showed: nothing to wait for
  const visitsBy = async (how: 'link' | 'typed') => {
    const visits: SearchVisit[] = [];
    for (const [i, word] of words.entries()) if (word !== words[i - 1]) visits.push(await searchVisit(s, word, how));
    return visits.filter((v) => v.painted >= 0);
  };
  const figures = (xs: number[]) => `median ${median(xs).toFixed(1)} ms, p95 ${percentile(xs, 0.95).toFixed(1)} ms`;
  const ratios = (xs: number[], ys: number[]) =>
    `median ${(median(xs) / median(ys)).toFixed(2)}, p95 ${(percentile(xs, 0.95) / percentile(ys, 0.95)).toFixed(2)}`;
  const describeVisits = (found: SearchVisit[], how: string, from: string) => {
    const painted = found.map((v) => v.painted);
    // a stage between two marks, or none where either was not made (an older build makes fewer)
    const between = (from: number, to: number) => (from < 0 || to < 0 ? -1 : to - from);
    const stage = (of: (v: SearchVisit) => number) => {
      const times = found.filter((v) => of(v) >= 0 && v.asked >= 0).map(of);
      return times.length ? median(times).toFixed(0) : '-';
    };
    const stages = [
      `page started ${stage((v) => v.page)}`,
      `album map read ${stage((v) => v.albums)}`,
      `search asked ${stage((v) => v.asked)}`,
      `answered ${stage((v) => v.answered)} (round trip ${stage((v) => between(v.asked, v.answered))}: to the worker's start ${stage((v) => between(v.asked, v.began))}, its search ${stage((v) => between(v.began, v.ended))}, its end to the answer's arrival ${stage((v) => between(v.ended, v.received))}, arrival to the page's taking it ${stage((v) => between(v.received, v.answered))})`,
      `rows given their hits ${stage((v) => v.rows)}`,
      `rows to painted ${stage((v) => between(v.rows, v.painted))} (to the rows in the document ${stage((v) => between(v.rows, v.inDocument))}, then to the frame that shows them ${stage((v) => between(v.inDocument, v.frame))}, that frame's drawing ${stage((v) => between(v.frame, v.painted))})`
    ].join(', ');
    console.log(
      `search page ${how} to painted frame, ${found.length} random words of the library (load ${loadAverage()}): median ${median(painted).toFixed(0)} ms, p95 ${percentile(painted, 0.95).toFixed(0)} ms (goal 100 ms); taken a frame later as earlier runs took it: median ${median(found.map((v) => v.nextFrame)).toFixed(0)} ms; medians ${from}: ${stages}`
    );
    console.log(
      `search page ${how}, each visit's painted frame in ms, in order: ${painted.map((x) => x.toFixed(0)).join(' ')}`
    );
    // the visits against the worker's time for their own search: the words searched again
    // below find a warmer engine than the visits did
    const timed = found.filter((v) => v.worker > 0);
    console.log(
      `search page ${how} to painted rows against the worker's own time in the same visit, ${timed.length} visits: ${ratios(
        timed.map((v) => v.painted),
        timed.map((v) => v.worker)
      )} (goal 1.5); a frame later ${ratios(
        timed.map((v) => v.nextFrame),
        timed.map((v) => v.worker)
      )}; the worker's time in the visits ${figures(timed.map((v) => v.worker))}`
    );
    return painted;
  };
  const painted = describeVisits(await visitsBy('link'), 'link clicked', 'from the click');
  // the page's main thread's CPU over the typed visits (the box's pause and the frames of the
  // wait included, alike for every build): the page's own work, hardly swayed by the load
  const web = s.profile.webProcess();
  const cpuBefore = threadCpuMs(web).get(PAGE_THREAD) ?? 0;
  const typedVisits = await visitsBy('typed');
  const cpuPerVisit = ((threadCpuMs(web).get(PAGE_THREAD) ?? 0) - cpuBefore) / Math.max(1, typedVisits.length);
  const typedPainted = describeVisits(typedVisits, 'typed', "from the search box's hand-over");
  console.log(
    `search page typed: the page's main thread ran ${cpuPerVisit.toFixed(1)} ms of CPU per visit (${typedVisits.length} visits, load ${loadAverage()})`
  );

  // the same words searched by the worker's index and, beside it, by an index the page holds
  const searched = await s.callPage<SearchTimes>('korvelWindowBench', 'searchTimes', words, [LIBRARY_ID]);
  const inWorker = searched.inWorker.map((w) => w.searchMs);
  const listed = searched.listed.map((w) => w.searchMs);
  const onPage = searched.onPage.map((p) => p.ms);
  console.log(
    `one-word search, ${words.length} words (load ${loadAverage()}): in the worker ${figures(inWorker)} (asked to hits on the page ${figures(searched.inWorker.map((w) => w.roundTripMs))}, longest frame meanwhile ${searched.longestFrameMs.toFixed(0)} ms); as the search page asks ${figures(listed)} (asked to answer on the page ${figures(searched.listed.map((w) => w.roundTripMs))}, then the page's choice of the hits it shows ${figures(searched.listed.map((w) => w.viewMs))}; the answer copied both ways on one thread with each hit's album by its identifier ${figures(searched.listed.map((w) => w.copyMs))}, by the kept numbering ${figures(searched.listed.map((w) => w.copyWithoutAlbumIdsMs))}, albums per word median ${median(searched.listed.map((w) => w.albums))}); the bare index in the same engine ${figures(onPage)}, all of it holding up the page (longest frame meanwhile ${searched.onPageLongestFrameMs.toFixed(0)} ms); hits per word median ${median(searched.onPage.map((p) => p.hits))}; same hits ${searched.sameHits}`
  );
  console.log(
    `the worker's own time against the bare index: every hit with its fields ${ratios(inWorker, onPage)}; as the search page asks ${ratios(listed, onPage)} (goal 1.2)`
  );
  // in the order searched: a slow first few tell of the engine warming up, slow ones later of other work
  const inOrder = (xs: number[]) => xs.map((x) => x.toFixed(0)).join(' ');
  console.log(
    `each word in ms, in the order searched: as the search page asks ${inOrder(listed)}; the bare index ${inOrder(onPage)}`
  );
  console.log(
    `search page to painted rows against the worker's own time as the page asks (the same words): link clicked ${ratios(painted, listed)}, typed ${ratios(typedPainted, listed)} (goal 1.5)`
  );
}

/**
 * The figures of a large library that need no visits: memory idle against the empty library and
 * the engine alone, the queue page beside the settings page, and the search figures.
 */
async function pagesOnly(
  s: Session,
  floor: { onceKb: number },
  empty: { once: number },
  idle: { once: number }
): Promise<void> {
  console.log(
    `counted once (load ${loadAverage()}): engine alone ${mb(floor.onceKb)} MB, empty library ${mb(empty.once)}, ${TRACK_COUNT} tracks idle ${mb(idle.once)} MB; ratio idle / engine alone ${(idle.once / floor.onceKb).toFixed(2)}; above the empty library ${((idle.once - empty.once) / (ALBUMS * PER_ALBUM)).toFixed(2)} KB per track idle (goal 3 KB at 100,000 tracks)`
  );
  const bundle = await buildPageBundle(fileURLToPath(new URL('./pageEntry.ts', import.meta.url)), 'KorvelWindowBench');
  await s.execute(`${bundle}; return true;`);
  const records = await s.callPage<{ tracks: { title?: string }[] }>('korvelWindowBench', 'records');
  await searchFigures(
    s,
    records.tracks.map((t) => t.title ?? '')
  );
  const nav: Record<string, number[]> = { queue: [], settings: [] };
  for (let round = 0; round < 4; round++) {
    nav.queue.push(await navigate(s, '/app/queue', '[data-testid=queue-page]'));
    nav.settings.push(await navigate(s, '/app/settings', '[data-testid=settings-page]'));
  }
  for (const [name, times] of Object.entries(nav))
    console.log(
      `navigation to painted frame, ${name}: median ${median(times).toFixed(0)} ms of ${times.map((t) => t.toFixed(0)).join(', ')} (goal 100 ms)`
    );
  console.log(
    `queue page / settings page (load ${loadAverage()}): ${(median(nav.queue) / median(nav.settings)).toFixed(2)}`
  );
}

/** The search figures alone, after a quiet launch of the kept profile (its index kept by an earlier run). */
async function searchOnly() {
  const profile = keptProfile();
  const { s } = await launch(profile);
  try {
    await s.call('POST', '/timeouts', { script: 120_000 });
    await new Promise((r) => setTimeout(r, 5000));
    const bundle = await buildPageBundle(
      fileURLToPath(new URL('./pageEntry.ts', import.meta.url)),
      'KorvelWindowBench'
    );
    await s.execute(`${bundle}; return true;`);
    const records = await s.callPage<{ tracks: { title?: string }[] }>('korvelWindowBench', 'records');
    await searchFigures(
      s,
      records.tracks.map((t) => t.title ?? '')
    );
  } finally {
    await s.close();
  }
}

const gcLogFile = join(cache, 'gc.log');

/**
 * The collections of each script heap in the engine's log (one heap per VM address, in the order
 * they first collect): how many of each kind, and for the last ten the heap's size before and
 * after (E eden, F full, in MB). A heap that only ever collects its young objects keeps every
 * object that lived through one collection, garbage or not, until its next full collection.
 */
function describeCollections(): string {
  return [...collectionsByHeap()]
    .filter(([, h]) => h.eden + h.full > 0)
    .map(([vm, h]) => `heap ${vm}: ${h.eden} eden, ${h.full} full; last ${h.steps.slice(-10).join(', ')}`)
    .join('; ');
}

/**
 * The page's script heap (the one that collects most often) and the largest of the others (the
 * search worker's) after their last full collections, in MB: what their objects held then, the
 * garbage of the young ones apart. The worker's heap collects fully about once, as it takes its
 * index, and seldom again. Nothing for a heap never fully collected.
 */
function heapsAfterFullCollection(): { page?: number; worker?: number } {
  const heaps = [...collectionsByHeap().values()].sort((a, b) => b.eden + b.full - (a.eden + a.full));
  const [page, ...others] = heaps;
  const worker = others
    .map((h) => h.afterFull)
    .filter((mb): mb is number => mb !== undefined)
    .sort((a, b) => b - a)[0];
  return { page: page?.afterFull, worker };
}

function collectionsByHeap(): Map<string, { eden: number; full: number; steps: string[]; afterFull?: number }> {
  const heaps = new Map<string, { eden: number; full: number; steps: string[]; afterFull?: number }>();
  if (!GC_LOG || !existsSync(gcLogFile)) return heaps;
  for (const line of readFileSync(gcLogFile, 'utf8').split('\n')) {
    const vm = /^\[GC<(0x[0-9a-f]+)>/.exec(line)?.[1];
    if (!vm) continue;
    const heap = heaps.get(vm) ?? { eden: 0, full: 0, steps: [] };
    heaps.set(vm, heap);
    const start = /START \w+ (\d+)kb => (Eden|Full)Collection/.exec(line);
    if (start) {
      if (start[2] === 'Eden') heap.eden++;
      else heap.full++;
      heap.steps.push(`${start[2][0]} ${(Number(start[1]) / 1024).toFixed(0)}`);
    }
    const end = /=> (\d+)kb, p=/.exec(line);
    if (end && heap.steps.length) {
      heap.steps[heap.steps.length - 1] += `->${(Number(end[1]) / 1024).toFixed(0)}`;
      if (heap.steps[heap.steps.length - 1].startsWith('F')) heap.afterFull = Number(end[1]) / 1024;
    }
  }
  return heaps;
}

/**
 * The visits of the memory figures from home: 20 pages (each of four rounds: a category grid, the
 * library's albums, an album, a search, home), then 30 pages of the library's grid, home again and
 * 30 s left alone; the memory after each step, with the navigation times.
 */
async function visitsAndMemory(
  s: Session,
  profile: Profile,
  floor: { onceKb: number },
  emptyMemory: { rss: number; once: number },
  idle: { rss: number; once: number }
) {
  const subjectsFromPage = await s.execute<{ homeIds: string[] }>(
    `return { homeIds: [...document.querySelectorAll('[data-testid=random-album-shelf] [data-testid=album-title-link]')].map((a) => decodeURIComponent(a.getAttribute('href').split('/').pop())) }`
  );
  const albumIds = await s.execute<string[]>(
    `return [...document.querySelectorAll('[data-testid=album-title-link]')].map((a) => decodeURIComponent(a.getAttribute('href').split('/').pop()))`
  );

  const nav: Record<string, number[]> = {};
  const record = (name: string, ms: number) => (nav[name] ??= []).push(ms);
  const libraryPath = `/app/browse/library/${LIBRARY_ID}`;
  const cards = '[data-testid=album-title-link]';
  // a grid draws only the cards in view: its first page is there once it has read albums and drawn one
  const firstGridPage = `[data-testid=browse-album-grid]:not([data-loaded-count="0"]) ${cards}`;
  // words for the search, from the library's own titles (read by the bundle after the memory figures)
  const searchWords = ['amber', 'river', 'night', 'glass'];
  let pagesVisited = 0;
  for (let round = 0; round < 4; round++) {
    record('browse category lps', await navigate(s, '/app/browse/lps', firstGridPage));
    record('library albums, page 1', await navigate(s, libraryPath, firstGridPage));
    const albumId = albumIds[round % albumIds.length];
    record(
      'album',
      await navigate(
        s,
        `/app/album/${encodeURIComponent(albumId)}`,
        '[data-testid=album-page] [data-testid=track-card]'
      )
    );
    record('search', await navigate(s, `/app/search?q=${searchWords[round]}`, '[data-testid=track-card]'));
    record('home', await navigate(s, '/app', `[data-testid=random-album-shelf] ${cards}`));
    pagesVisited += 5;
  }
  describeMemory(`after ${pagesVisited} pages`, profile);
  console.log(`web process anonymous memory after ${pagesVisited} pages: ${webProcessAnonymous(profile)}`);
  await logLiveCounts(s, `after ${pagesVisited} pages`);
  await navigate(s, libraryPath, firstGridPage);
  const scrolled = await scrollPages(s, 30);
  await new Promise((r) => setTimeout(r, 3000));
  const after = describeMemory(`after ${pagesVisited} pages and 30 pages of one grid`, profile, true);
  if (GC_LOG) console.log(`script heaps' collections after the visits: ${describeCollections()}`);
  console.log(`web process anonymous memory after the visits: ${webProcessAnonymous(profile)}`);
  await logLiveCounts(s, 'with the grid scrolled');
  // back on home, the 600 cards of the grid are gone: what stays is kept, not shown
  await navigate(s, '/app', `[data-testid=random-album-shelf] ${cards}`);
  await new Promise((r) => setTimeout(r, 3000));
  describeMemory('back on home after the visits', profile);
  console.log(`web process anonymous memory back on home: ${webProcessAnonymous(profile)}`);
  await logLiveCounts(s, 'back on home');
  // what the engine gives back by itself once the window is left alone: garbage, not live objects
  await new Promise((r) => setTimeout(r, 30_000));
  const rested = describeMemory('30 s after the visits', profile, true);
  if (GC_LOG) console.log(`script heaps' collections 30 s after the visits: ${describeCollections()}`);
  console.log(
    `web process anonymous memory 30 s after the visits: ${webProcessAnonymous(profile)}; given back ${mb(after.rss - rested.rss)} MB RSS`
  );
  await logLiveCounts(s, '30 s after the visits');
  console.log(
    `growth over the visits: ${mb(after.rss - idle.rss)} MB RSS; ratio idle / empty library ${(idle.rss / emptyMemory!.rss).toFixed(2)}`
  );
  console.log(
    `counted once (load ${loadAverage()}): engine alone ${mb(floor.onceKb)} MB, empty library ${mb(emptyMemory!.once)}, ${TRACK_COUNT} tracks idle ${mb(idle.once)}, after the visits ${mb(after.once)}, 30 s later ${mb(rested.once)} MB; ratio idle / engine alone ${(idle.once / floor.onceKb).toFixed(2)} (goal 1.6), after the visits / engine alone ${(after.once / floor.onceKb).toFixed(2)} (goal 1.8); above the empty library ${((idle.once - emptyMemory!.once) / (ALBUMS * PER_ALBUM)).toFixed(2)} KB per track idle (goal 3 KB at 100,000 tracks)`
  );
  return { subjectsFromPage, albumIds, nav, record, scrolled, after, rested, libraryPath, firstGridPage, cards };
}

/**
 * `MEMORY_ONLY=1` with `KORVEL_BINARY_BEFORE` (one build, or several separated by commas, each then
 * named by its folder): the memory figures of the earlier builds and this one by turns, `MEMORY_ROUNDS` rounds (default 2), each build from its own copy of the kept profile.
 * Each turn measures the engine alone, the empty library, the launch, idle, the visits and 30 s
 * later; the medians per build follow, with the page changes' times.
 */
async function memoryRounds(): Promise<void> {
  const rounds = Number(process.env.MEMORY_ROUNDS ?? 2);
  // several earlier builds, separated by commas, are named by their folders
  const earlier = BINARY_BEFORE!.split(',');
  const builds: { name: string; binary?: string; profile: Profile }[] = earlier.map((binary) => {
    const name = earlier.length === 1 ? 'before' : basename(join(binary, '..'));
    const home = join(cache, `profile-${name}`);
    rmSync(home, { recursive: true, force: true });
    execFileSync('cp', ['-a', profileHome, home]);
    return { name, binary, profile: new Profile(home) };
  });
  builds.push({ name: 'now', profile: keptProfile() });
  for (const { binary, profile } of builds) await keepIndex(profile, binary);
  type Figures = Record<string, number[]>;
  const figures = new Map<string, Figures>(builds.map((b) => [b.name, {}]));
  const note = (name: string, key: string, value: number) => (figures.get(name)![key] ??= []).push(value);
  for (let round = 0; round < rounds; round++)
    for (const { name, binary, profile } of builds) {
      console.log(`memory round ${round + 1}, ${name} (load ${loadAverage()})`);
      const floor = (await engineFloor(3000)).account;
      const empty = new Profile();
      let emptyMemory: { rss: number; once: number };
      try {
        const e = await Session.start(empty, { binary });
        await new Promise((r) => setTimeout(r, 3000));
        emptyMemory = describeMemory(`${name}, with an empty library, idle`, empty);
        await e.close();
      } finally {
        empty.remove();
      }
      const bare = (await engineFloor(0)).firstFrameMs;
      const run = await launch(profile, binary);
      try {
        console.log(`launch ${name} (load ${loadAverage()}): ${launchFigures(run, bare)}`);
        await run.s.call('POST', '/timeouts', { script: 120_000 });
        await new Promise((r) => setTimeout(r, 5000));
        const idle = describeMemory(`${name}, with ${TRACK_COUNT} tracks, idle on home`, profile, true);
        const visits = await visitsAndMemory(run.s, profile, floor, emptyMemory!, idle);
        note(name, 'engine alone MB', floor.onceKb / 1024);
        note(name, 'empty library MB', emptyMemory!.once / 1024);
        note(name, 'idle MB', idle.once / 1024);
        note(name, 'after the visits MB', visits.after.once / 1024);
        note(name, '30 s later MB', visits.rested.once / 1024);
        note(name, 'idle / engine', idle.once / floor.onceKb);
        note(name, 'after / engine', visits.after.once / floor.onceKb);
        const heaps = heapsAfterFullCollection();
        if (heaps.page !== undefined) note(name, "page's script heap after its last full collection MB", heaps.page);
        if (heaps.worker !== undefined)
          note(name, "search worker's script heap after its last full collection MB", heaps.worker);
        note(name, 'first frame / bare', run.frame / bare);
        note(name, 'usable home ms', run.usable);
        for (const [page, times] of Object.entries(visits.nav)) note(name, `page change ${page} ms`, median(times));
        if (visits.scrolled.times.length) note(name, 'grid page by scrolling ms', median(visits.scrolled.times));
        note(name, 'load', Number(loadAverage()));
      } finally {
        await run.s.close();
        profile.endProcesses();
      }
    }
  const fixed = (x: number) => (x < 10 ? x.toFixed(2) : x.toFixed(0));
  for (const key of Object.keys(figures.get('now')!)) {
    const parts = builds.map(({ name }) => {
      const xs = figures.get(name)![key] ?? [];
      return `${name} ${xs.length ? fixed(median(xs)) : '-'} (${xs.map(fixed).join(', ')})`;
    });
    console.log(`memory rounds, ${key}: ${parts.join(', ')}`);
  }
  for (const { name, profile } of builds) if (name !== 'now') rmSync(profile.home, { recursive: true, force: true });
}

async function main() {
  mkdirSync(cache, { recursive: true });
  await ingestOnce();
  if (LAUNCH_ONLY) return launchesOnly();
  if (MEMORY_ONLY && BINARY_BEFORE) return memoryRounds();
  if (SEARCH_ONLY) return searchOnly();
  if (INGEST_FRAMES) return ingestionFramesOnly();
  if (process.env.FOLDER_WRITES === '1') return folderWriteFigures();
  if (process.env.INSIGHTS_ONLY === '1') return insightsFigures();

  // References in the same run: the engine alone (a bare web view showing an empty page), and an
  // empty profile's window, each idle.
  const engine = await engineFloor(3000);
  const floor = engine.account;
  console.log(describeAccount('of the engine alone: a bare web view on an empty page', floor));
  const empty = new Profile();
  let emptyMemory: { rss: number; pss: number; once: number };
  try {
    const s = await Session.start(empty);
    await new Promise((r) => setTimeout(r, 3000));
    emptyMemory = describeMemory('with an empty library, idle', empty, true);
    await s.close();
  } finally {
    empty.remove();
  }

  const profile = keptProfile();
  await keepIndex(profile);
  const quietBare = (await engineFloor(0)).firstFrameMs;
  const quiet = await launch(profile);
  const { s, usable, steps } = quiet;
  try {
    console.log(`launch quiet (load ${loadAverage()}): ${launchFigures(quiet, quietBare)}`);
    console.log(`launch quiet, steps in ms since process start: ${steps}`);
    await s.call('POST', '/timeouts', { script: 120_000 });
    await new Promise((r) => setTimeout(r, 5000));
    const idle = describeMemory(`with ${TRACK_COUNT} tracks, idle on home`, profile, true);
    console.log(`web process anonymous memory idle: ${webProcessAnonymous(profile)}`);
    await logLiveCounts(s, 'idle');
    if (PAGES_ONLY) return await pagesOnly(s, floor, emptyMemory!, idle);

    const visits = await visitsAndMemory(s, profile, floor, emptyMemory!, idle);
    if (MEMORY_ONLY) return;
    const { subjectsFromPage, albumIds, nav, record, scrolled } = visits;
    const bundleText = await buildPageBundle(
      fileURLToPath(new URL('./pageEntry.ts', import.meta.url)),
      'KorvelWindowBench'
    );

    // the queue page (a near-empty queue) beside a page that reads nothing of the library
    for (let round = 0; round < 4; round++) {
      record('queue', await navigate(s, '/app/queue', '[data-testid=queue-page]'));
      record('settings (reads no library)', await navigate(s, '/app/settings', '[data-testid=settings-page]'));
    }
    console.log(
      `queue page / settings page: ${(median(nav.queue) / median(nav['settings (reads no library)'])).toFixed(2)}`
    );

    for (const [name, times] of Object.entries(nav))
      console.log(
        `navigation to painted frame, ${name}: median ${median(times).toFixed(0)} ms of ${times.map((t) => t.toFixed(0)).join(', ')} (goal 100 ms)`
      );
    if (scrolled.times.length)
      console.log(
        `library albums by scrolling: page 2 ${scrolled.times[0].toFixed(0)} ms, page 30 ${scrolled.times[scrolled.times.length - 1].toFixed(0)} ms to painted frame, median of pages 2-30 ${median(scrolled.times).toFixed(0)} ms (goal 100 ms); ${scrolled.drawn} cards in the page of ${scrolled.loaded} albums read`
      );

    // the queries themselves, in the window and in Node over the same records
    await s.execute(`${bundleText}; return true;`);
    const subjects: QuerySubjects = {
      libraryId: LIBRARY_ID,
      albumId: albumIds[0],
      homeIds: subjectsFromPage.homeIds
    };
    const inWindow = await s.callPage<QueryTime[]>('korvelWindowBench', 'timeQueries', subjects);
    for (const w of inWindow)
      console.log(`query in the window, ${w.name}: first ${w.firstMs.toFixed(1)} ms, again ${w.ms.toFixed(1)} ms`);
    const records = await s.callPage<never>('korvelWindowBench', 'records');
    const titles = (records as { tracks: { title?: string }[] }).tracks.map((t) => t.title ?? '');
    const inNode = await nodeQueryTimes(records, subjects);
    for (const [i, w] of inWindow.entries()) {
      const n = inNode[i].ms;
      console.log(
        `query ${w.name}: window ${w.ms.toFixed(1)} ms, Node ${n.toFixed(1)} ms, ratio window / Node ${(w.ms / Math.max(n, 0.05)).toFixed(2)}; nothing kept: window ${w.firstMs.toFixed(1)} ms, Node ${inNode[i].firstMs.toFixed(1)} ms, ratio ${(w.firstMs / Math.max(inNode[i].firstMs, 0.05)).toFixed(2)} (goal 20 ms)`
      );
    }

    // the search index: built in its worker as the interface does it, and on the page as before
    const build = await s.callPage<
      Record<string, { ms: number; longestFrameMs: number }> & {
        workerBuilds: number;
      }
    >('korvelWindowBench', 'indexBuild', [LIBRARY_ID]);
    const timed = (t: { ms: number; longestFrameMs: number }) =>
      `${t.ms.toFixed(0)} ms (longest frame ${t.longestFrameMs.toFixed(0)} ms)`;
    console.log(
      `search index build: in the worker ${timed(build.worker)} (${build.workerBuilds} worker builds), on the page as before ${timed(build.onPage)}; ratio worker / page ${(build.worker.ms / build.onPage.ms).toFixed(2)}, longest frame ratio ${(build.worker.longestFrameMs / build.onPage.longestFrameMs).toFixed(2)}`
    );
    console.log(
      `all tracks read: backwards ${timed(build.backward)}, forwards and turned round ${timed(build.forward)} (ratio ${(build.forward.ms / build.backward.ms).toFixed(2)}); the index's reads ${timed(build.searchable)}`
    );

    await searchFigures(s, titles);
  } finally {
    await s.close();
  }

  // launch under load: a busy loop on every core
  const load = startLoad();
  try {
    const loadedBare = (await engineFloor(0)).firstFrameMs;
    const loaded = await launch(profile);
    console.log(
      `launch under load (${load.length} busy cores, load ${loadAverage()}): ${launchFigures(loaded, loadedBare)}; usable home ratio to quiet ${(loaded.usable / usable).toFixed(2)}`
    );
    console.log(`launch under load, steps in ms since process start: ${loaded.steps}`);
    await loaded.s.close();
  } finally {
    for (const child of load) child.kill('SIGKILL');
    profile.endProcesses();
    stopDisplay();
  }
}

/**
 * The profile this run's windows use: the ingestion frames' copies, which leave the kept profile
 * to a run beside them; else the kept one.
 */
const runProfile = () => (INGEST_FRAMES ? new Profile(scratchProfileHome) : keptProfile());

main().then(
  () => {
    // the memory figures alone end before the launch under load, which stops the display
    if (MEMORY_ONLY || LAUNCH_ONLY || SEARCH_ONLY || PAGES_ONLY || INGEST_FRAMES) {
      runProfile().endProcesses();
      stopDisplay();
    }
    process.exit(0);
  },
  (e) => {
    console.error(e);
    // a window left running would hold the kept profile's single-instance lock for the next run
    runProfile().endProcesses();
    stopDisplay();
    process.exit(1);
  }
);
