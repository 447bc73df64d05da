// The import of a 20,000-track library from Korvel A to Korvel B, each in a network namespace of
// its own: seconds from B's confirmation to the last record written (the end of the "Inserting"
// stage) and to the end of the import, and the bytes A sent, beside curl fetching the same
// document from A in the same run (A builds the document afresh for each request, for curl too).
// Run: bash bench/sync/run.sh
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Profile, Session, spawnDisplay, startDisplay, stopDisplay, waitFor } from '../../tests/e2e/harness';
import { clickShown } from '../../tests/e2e/libraryPages';
import { EngineHeapLog } from './engineHeap';
import { buildPageBundle } from '../../tests/e2e/pageBundle';
import { createPeerNamespace } from '../../tests/fixtures/upnp/namespace';

const ALBUMS = Number(process.env.ALBUMS ?? 2000);
const PER_ALBUM = 10;
const ROUNDS = Number(process.env.ROUNDS ?? 3);
// Imports one after another for the memory figure (0: none).
const MEMORY_ROUNDS = Number(process.env.MEMORY_ROUNDS ?? 10);
// How long the web process is left alone after an import before its memory is read, so that the
// work after the import's end (the search index kept for the next start) is over; the page then
// makes garbage until its heap is collected, so the figures tell what is still held from what the
// engine had not collected yet (SETTLE_MS to change it).
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 8_000);
// For the memory figure B runs again with its script engine logging every collection and the
// heap after it (on B's standard error), every collection a full one.
const ENGINE_LOGGING = { JSC_logGC: '1', JSC_useGenerationalGC: '0' };
// Garbage made on B's page until the engine collects: some hundreds of MB of small objects, none
// kept beyond its own turn of the loop.
const MAKE_GARBAGE = `let made = 0;
  for (let i = 0; i < 10_000_000; i++) { const garbage = { i, list: [i, i] }; made += garbage.list.length; }
  return made;`;
// The library A hands over (pageEntry.ts seeds it).
const LIBRARY_ID = 'bench-library';
const LONG = 300_000;

// The proportional set size of a process, in MB: its own pages and its share of the shared ones.
const pssMb = (pid: number) =>
  Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0) / 1024;
// The lowest of a few reads a second apart after the wait: work still going on then (the search
// index being saved, a collection) lifts a single read by tens of MB.
const SETTLED_READS = 5;
const settledPss = async (pid: number) => {
  let lowest = pssMb(pid);
  for (let read = 1; read < SETTLED_READS; read++) {
    await new Promise((resolve) => setTimeout(resolve, 1000));
    lowest = Math.min(lowest, pssMb(pid));
  }
  return lowest;
};

// Set up on B's page before the confirmation: the time of each stage the card shows first and of
// its end, from the confirmation on.
const STAGE_WATCH = `
  const seen = { confirmed: performance.now() };
  window.__korvelSyncStages = seen;
  const note = () => {
    const stage = document.querySelector('[data-testid="import-stage"]')?.textContent?.trim();
    if (stage && !(stage in seen)) seen[stage] = performance.now();
    if (!('ready' in seen) && document.querySelector('[data-testid="import-ready"]')) {
      seen.ready = performance.now();
      observer.disconnect();
    }
  };
  const observer = new MutationObserver(note);
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  return true;`;
// What the watch saw and the search worker's marks since the confirmation, in ms after it.
const STAGE_READ = `
  const seen = window.__korvelSyncStages;
  const out = {};
  for (const [name, at] of Object.entries(seen)) out['stage ' + name] = at - seen.confirmed;
  for (const mark of performance.getEntriesByType('mark'))
    if (mark.name.startsWith('korvel-search-') && mark.startTime >= seen.confirmed) {
      // a step seen again (a second build) is told apart by its count
      const name = mark.name.replace('korvel-search-', '');
      let key = name;
      for (let n = 2; key in out; n++) key = name + ' #' + n;
      out[key] = mark.startTime - seen.confirmed;
    }
  return out;`;

const median = (values: number[]) => [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)];

async function main(): Promise<void> {
  if (!process.env.KORVEL_SYNC_BENCH_NETNS) throw new Error('run through bench/sync/run.sh');
  const bundle = await buildPageBundle(fileURLToPath(new URL('./pageEntry.ts', import.meta.url)), 'KorvelSyncBench');
  const peer = createPeerNamespace('sbench');
  execFileSync('ip', ['route', 'replace', 'default', 'via', peer.ip]);
  const displayA = await spawnDisplay();
  // B's standard error: its script engine logs every collection there (JSC_logGC)
  const scratch = mkdtempSync(join(tmpdir(), 'korvel-syncbench-'));
  const engineLog = join(scratch, 'b-stderr.log');
  const profileA = new Profile();
  const profileB = new Profile();
  let a: Session | undefined;
  let b: Session | undefined;
  const call = async <T>(s: Session, name: string, ...args: unknown[]) => {
    await s.execute(`if (!window.korvelSyncBench) { ${bundle}; } return true;`);
    return s.callPage<T>('korvelSyncBench', name, ...args);
  };
  try {
    [a, b] = await Promise.all([
      Session.start(profileA, {
        display: displayA.display,
        netns: { name: peer.name, host: peer.ip }
      }),
      Session.start(profileB, { display: await startDisplay() })
    ]);
    const tracks = await call<number>(a, 'seed', ALBUMS, PER_ALBUM);
    await a.execute('location.reload()');
    await waitFor(
      'A to load',
      async () => (await a!.execute<string>('return document.readyState')) === 'complete',
      LONG
    );
    await a.goto('/app/libraries/devices');
    const code = await waitFor(
      'the pairing code',
      async () => (await a!.text('[data-testid="sync-code"]')) ?? undefined,
      LONG
    );
    const src = `http://${peer.ip}:41235/download/db?code=${code}`;

    // B emptied as a user would before importing the library again: the imported library deleted
    // on its own page (its albums and tracks with it, written through the page's own database
    // object, so the page knows the library as stored), then what the index does not read
    // (artists, playlists) cleared by the bench. A clear of tracks through the bench's own
    // database object would be a write the page never heard of: the index could then only read
    // every track again, never take the records the import wrote.
    const emptyB = async () => {
      if ((await call<number>(b!, 'tracks')) > 0) {
        await b!.goto(`/app/library/${LIBRARY_ID}`);
        await clickShown(b!, '[data-testid="library-delete"]', LONG);
        await clickShown(b!, '[data-testid="library-confirm-delete"]', LONG);
        await waitFor(
          'the library to be deleted',
          async () => (await b!.execute<string>('return location.pathname')) === '/app/libraries' || undefined,
          LONG
        );
        const left = await call<number>(b!, 'tracks');
        if (left !== 0) throw new Error(`B holds ${left} tracks after deleting the library`);
      }
      await call(b!, 'clearUnsearched');
    };

    // One import by B from its confirmation on: seconds to the last record written and to the end,
    // on the page's own clock (the card's stages as they were drawn). The polls that notice the end
    // go through WebDriver, which a loaded machine holds up by tens of seconds.
    const importOnce = async (): Promise<{ written: number; done: number }> => {
      await emptyB();
      await b!.goto('/app/libraries');
      await b!.goto(`/app/import?src=${encodeURIComponent(src)}`);
      await waitFor(
        'the confirmation',
        async () => (await b!.text('[data-testid="import-confirm"]')) ?? undefined,
        LONG
      );
      // each stage's start and the card's end on the page's own clock, and the search worker's
      // steps (its marks), so the import's time can be split where it goes
      await b!.execute(STAGE_WATCH);
      await b!.click('[data-testid="import-confirm"]');
      await waitFor(
        'the import to end',
        async () => {
          const state = await b!.execute<{
            stage: string | null;
            ready: boolean;
            error: string | null;
          }>(
            `return { stage: document.querySelector('[data-testid="import-stage"]')?.textContent ?? null,
                      ready: !!document.querySelector('[data-testid="import-ready"]'),
                      error: document.querySelector('[data-testid="import-error"]')?.textContent ?? null }`
          );
          if (state.error) throw new Error(`import failed: ${state.error}; B's log ends:\n${profileB.logTail(80)}`);
          return state.ready || undefined;
        },
        LONG
      );
      const imported = await call<number>(b!, 'tracks');
      if (imported !== tracks) throw new Error(`B holds ${imported} tracks, A ${tracks}`);
      const stages = await b!.execute<Record<string, number>>(STAGE_READ);
      stageTimes.push(stages);
      const written = stages['stage Indexing'] ?? stages['stage Complete'] ?? stages['stage ready'];
      // as it comes, for a run cut short
      console.log(
        `  an import: ${(stages['stage ready'] / 1000).toFixed(2)} s, ` +
          Object.keys(stages)
            .filter((mark) => mark.startsWith('asked-'))
            .join('+')
      );
      return { written: written / 1000, done: stages['stage ready'] / 1000 };
    };
    const stageTimes: Record<string, number>[] = [];

    const curlSeconds: number[] = [];
    const writtenSeconds: number[] = [];
    const importSeconds: number[] = [];
    let bytes = 0;
    for (let round = 0; round < ROUNDS; round++) {
      const [seconds, size] = execFileSync(
        'curl',
        ['-s', '-o', '/dev/null', '-w', '%{time_total} %{size_download}', src],
        {
          encoding: 'utf8'
        }
      )
        .trim()
        .split(' ')
        .map(Number);
      curlSeconds.push(seconds);
      bytes = size;

      const { written, done } = await importOnce();
      importSeconds.push(done);
      writtenSeconds.push(written);
    }
    // which way an import asked the index to be made: an update given the written records
    // (asked-update-written), one that reads them back (asked-update), a rebuild reading every track
    const askedIn = (rounds: Record<string, number>[]) =>
      rounds
        .map((round) =>
          Object.keys(round)
            .filter((mark) => mark.startsWith('asked-'))
            .join('+')
        )
        .join(', ');
    const timedStages = stageTimes.slice(0, ROUNDS);
    // B's memory, started again with its engine logging, after one import (its code compiled, its
    // caches warm), then after each further import: the page's script heap after full collections
    // (what the page still holds), the workers' heaps at their last full collection, and the web
    // process's memory after them. Run before the profile below, whose steps start a search worker
    // of their own on B's page.
    const memory: string[] = [];
    if (MEMORY_ROUNDS > 0) {
      await b.close();
      // with a keyring: started again, B cannot read its SMB library's password without one, and
      // the password removal when the library is deleted fails the next import's library step
      b = await Session.start(profileB, {
        display: await startDisplay(),
        env: ENGINE_LOGGING,
        stderr: engineLog,
        secretService: true
      });
      await importOnce();
      const engine = new EngineHeapLog(engineLog);
      const webProcess = profileB.webProcess();
      const measure = async () => {
        await b!.goto('/app/libraries');
        await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
        const heapKb = await engine.pageHeapAfterCollections(() => b!.execute(MAKE_GARBAGE));
        return { heap: heapKb / 1024, pss: await settledPss(webProcess), workers: engine.workerHeaps() };
      };
      const rounds: Awaited<ReturnType<typeof measure>>[] = [];
      for (let round = 0; round <= MEMORY_ROUNDS; round++) {
        if (round > 0) await importOnce();
        const { heap, pss, workers } = await measure();
        rounds.push({ heap, pss, workers });
        memory.push(
          `    ${round === 0 ? 'before' : `after import ${round}`}: page script heap ${heap.toFixed(1)} MB, ` +
            `web process ${pss.toFixed(1)} MB; workers' full collections: ` +
            (workers.map(([address, kb]) => `${address} ${(kb / 1024).toFixed(1)} MB`).join(', ') || 'none')
        );
        // as it comes, for a run cut short
        console.log(memory[memory.length - 1]);
      }
      const [start, end] = [rounds[0], rounds[rounds.length - 1]];
      memory.unshift(
        `  B after ${MEMORY_ROUNDS} imports: page script heap after a full collection grew ${(end.heap - start.heap).toFixed(1)} MB, ` +
          `web process (PSS) ${(end.pss - start.pss).toFixed(1)} MB (goal within 20)`
      );
      memory.push(`  asked for in the memory rounds: ${askedIn(stageTimes.slice(ROUNDS + 1))}`);
    }
    // where B's time goes: each step of the import alone, the same number of rounds
    const steps: Record<string, number[]> = {};
    const stepNames = await call<string[]>(b, 'profileStepNames');
    for (let round = 0; round < ROUNDS; round++) {
      for (const step of stepNames) {
        (steps[step] ??= []).push(await call<number>(b, 'profileStep', step, src));
        if (step !== 'search index rebuild') continue;
        // the rebuild alone, split as the import's indexing stage is
        for (const [name, ms] of Object.entries(await call<Record<string, number>>(b, 'lastWorkerSteps')))
          (steps[`  rebuild's ${name} (after its start)`] ??= []).push(ms);
      }
    }
    const curlMedian = median(curlSeconds);
    console.log(`sync import of ${tracks} tracks, ${ROUNDS} rounds, medians:`);
    console.log(`  bytes sent by A          ${bytes}`);
    console.log(`  curl fetch (reference)   ${curlMedian.toFixed(2)} s`);
    console.log(
      `  confirm to last record   ${median(writtenSeconds).toFixed(2)} s  ratio ${(median(writtenSeconds) / curlMedian).toFixed(2)}`
    );
    console.log(
      `  confirm to import end    ${median(importSeconds).toFixed(2)} s  ratio ${(median(importSeconds) / curlMedian).toFixed(2)}`
    );
    console.log("  B's import from the confirmation (median ms; worker-* are the search worker's steps):");
    const marks = [...new Set(timedStages.flatMap((round) => Object.keys(round)))].sort(
      (x, y) => median(timedStages.map((r) => r[x] ?? Infinity)) - median(timedStages.map((r) => r[y] ?? Infinity))
    );
    for (const mark of marks)
      console.log(`    ${mark.padEnd(36)} ${median(timedStages.map((round) => round[mark] ?? NaN)).toFixed(0)}`);
    console.log("  profile of B's steps (median ms):");
    for (const [step, values] of Object.entries(steps)) console.log(`    ${step.padEnd(36)} ${median(values)}`);
    // the goal: B's whole import against fetching the document, writing its records in plain
    // bulk puts and building the index once, all measured in this run
    const floor =
      curlMedian +
      (median(steps['plain bulk puts, one transaction'] ?? [0]) + median(steps['search index rebuild'] ?? [0])) / 1000;
    console.log(
      `  fetch + bulk write + index ${floor.toFixed(2)} s  import ratio ${(median(importSeconds) / floor).toFixed(2)} (goal 1.5)`
    );
    console.log(`  asked for in the timed imports: ${askedIn(timedStages)}`);
    for (const line of memory) console.log(line);
  } finally {
    await Promise.allSettled([a?.close(), b?.close()]);
    profileA.remove();
    profileB.remove();
    rmSync(scratch, { recursive: true, force: true });
    displayA.server.kill();
    stopDisplay();
    peer.remove();
  }
}

await main();
