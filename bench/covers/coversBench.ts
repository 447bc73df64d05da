// Covers in the real window, each figure beside a reference measured in the same run:
// - the time until an artist page of 60 albums with stored covers has drawn every cover, beside
//   the floor: the same 60 files read through the same file route and drawn as plain images;
// - the web process's resident memory after each round of scrolling a browse grid of 500
//   albums with stored covers and leaving it, beside the same rounds with placeholders. Leaked
//   images would make the stored side grow from round to round.
// Run: bash bench/covers/run.sh
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Profile, Session, stopDisplay, waitFor } from '../../tests/e2e/harness';
import { buildPageBundle } from '../../tests/e2e/pageBundle';
import { ffmpegCached } from '../../tests/fixtures/audioLibrary';

const TOTAL = 500;
const ON_PAGE = 60;
const ROUNDS = Number(process.env.ROUNDS ?? 3);

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function residentMb(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
  return Number(line?.[1] ?? 0) / 1024;
}

/** One 250-pixel JPEG cover (made once, then copied) for every album. */
function writeCovers(profile: Profile): void {
  const folder = join(profile.localData, 'covers');
  for (let i = 0; i < TOTAL; i++)
    ffmpegCached(
      [],
      ['-f', 'lavfi', '-i', 'testsrc=size=250x250', '-frames:v', '1'],
      join(folder, `bench-album-${i}-cover.jpg`)
    );
}

async function main() {
  const bundle = await buildPageBundle(fileURLToPath(new URL('./pageEntry.ts', import.meta.url)), 'KorvelCoversBench');
  const profile = new Profile();
  const s = await Session.start(profile);
  // a full load of the page (the interface may do one by itself) drops the bundle: load it again
  const call = async <T>(name: string, ...args: unknown[]) => {
    await s.execute(`if (!window.korvelCoversBench) { ${bundle} } return true;`);
    return s.callPage<T>('korvelCoversBench', name, ...args);
  };
  /** Waits until the page has stayed at one address for 3 s (the boot may move on by itself), then loads the bundle. */
  const settle = async () => {
    let last = '';
    let since = Date.now();
    await waitFor(
      'the page to settle',
      async () => {
        const at = await s.execute<string>(
          "return window.__leaving ? '' : location.pathname + ' ' + document.readyState"
        );
        if (at !== last) [last, since] = [at, Date.now()];
        return at.endsWith(' complete') && Date.now() - since > 3000 ? true : undefined;
      },
      60_000
    );
    await s.execute(`${bundle}; return true;`);
  };
  const reload = async (path: string) => {
    await s.execute('window.__leaving = true; location.assign(arguments[0])', path);
    await settle();
  };
  try {
    writeCovers(profile);
    await settle();

    /** Milliseconds from the navigation until every cover box of the page shows a drawn picture. */
    const pageDraw = () =>
      s.executeAsync<number>(
        `const [path, count, done] = arguments;
         const started = performance.now();
         const a = document.createElement('a'); a.href = path; document.body.appendChild(a); a.click(); a.remove();
         const check = () => {
           const boxes = [...document.querySelectorAll('[data-testid="album-cover"]')];
           const drawn = boxes.filter((b) => b.dataset.state === 'stored' && b.querySelector('img')?.complete && b.querySelector('img').naturalWidth > 0);
           if (boxes.length >= count && drawn.length >= count) done(performance.now() - started);
           else requestAnimationFrame(check);
         };
         requestAnimationFrame(check);`,
        '/app/artist/bench-artist',
        ON_PAGE
      );

    await call<number>('fill', TOTAL, ON_PAGE, true);
    await reload('/app/settings');
    const own: number[] = [];
    const floor: number[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      floor.push(await call<number>('floorDraw', ON_PAGE));
      own.push(await pageDraw());
      console.log(`round ${round + 1}: page ${own.at(-1)!.toFixed(0)} ms, floor ${floor.at(-1)!.toFixed(0)} ms`);
      await s.goto('/app/settings');
    }

    /**
     * Scrolls the latest-albums grid until it has read every album (it draws only the cards in
     * view) and the covers drawn have settled, leaves it, and reads the memory.
     */
    const scrollRound = async () => {
      await s.goto('/app/browse/latest-albums');
      await waitFor(
        'every album read and the covers in view settled',
        async () =>
          (await s.execute<boolean>(
            `const grid = document.querySelector('[data-testid="browse-album-grid"]');
             const boxes = [...(grid?.querySelectorAll('[data-testid="album-cover"]') ?? [])];
             boxes.at(-1)?.scrollIntoView();
             return Number(grid?.dataset.loadedCount ?? 0) >= arguments[0] && boxes.length > 0 &&
               boxes.every((b) => b.dataset.state === 'stored' || b.dataset.state === 'missing');`,
            TOTAL
          )) || undefined,
        300_000
      );
      await s.goto('/app/settings');
      await new Promise((resolve) => setTimeout(resolve, 2000));
      return residentMb(profile.webProcess());
    };
    const memory: Record<'stored' | 'placeholder', number[]> = { stored: [], placeholder: [] };
    for (let round = 0; round < ROUNDS; round++) {
      // the two sides alternate, so a busy moment of the machine falls on both alike
      for (const side of ['stored', 'placeholder'] as const) {
        await call<number>('fill', TOTAL, ON_PAGE, side === 'stored');
        // without a record and without a release identifier the box writes "missing" and shows the placeholder
        await reload('/app/settings');
        memory[side].push(await scrollRound());
        console.log(`round ${round + 1} ${side}: ${memory[side].at(-1)!.toFixed(0)} MB`);
      }
    }

    console.log(`covers: ${ON_PAGE} stored covers drawn, median of ${ROUNDS} rounds`);
    console.log(
      `page draw ${median(own).toFixed(0)} ms (floor ${median(floor).toFixed(0)} ms, ratio ${(median(own) / median(floor)).toFixed(2)})`
    );
    console.log(`web process after scrolling ${TOTAL} albums, per round (MB):`);
    console.log(`  stored      ${memory.stored.map((m) => m.toFixed(0)).join(' ')}`);
    console.log(`  placeholder ${memory.placeholder.map((m) => m.toFixed(0)).join(' ')}`);
    console.log(
      `  ratio stored/placeholder, last round ${(memory.stored.at(-1)! / memory.placeholder.at(-1)!).toFixed(2)}; ` +
        `stored growth last/first round ${(memory.stored.at(-1)! / memory.stored[0]).toFixed(2)} ` +
        `(placeholder ${(memory.placeholder.at(-1)! / memory.placeholder[0]).toFixed(2)})`
    );
  } finally {
    await s.close();
    profile.remove();
    stopDisplay();
  }
}

await main();
