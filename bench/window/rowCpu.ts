// The CPU time of the web process's threads for one redraw of the search page's rows, in the real
// window over the window benchmark's kept profile (bench/window/run.sh ingests it once), measured
// from each thread's scheduler account (unlike the time on the clock, hardly swayed by the
// machine's load). Each variant is a change made to the shown rows with a style sheet applied:
// `none` (no change: the frames' own cost, the peer every other variant is read against), `one`
// (one title given a dot), `swap` (every row's texts changed in place, as two searches' rows are)
// or `reshow` (the list hidden for a frame and shown again); each change is followed by two frames.
// VARIANTS=file.json lists them as [name, css, change]; without it, the rows as they are against
// hidden, unpainted and contained rows. ROUNDS=n (default 3), N=n changes a round (default 20).
// Run: cd web && KORVEL_BENCH_CACHE=... KORVEL_BINARY=... npx vite-node --config vite.config.ts \
//   ../bench/window/rowCpu.ts
import { readFileSync } from 'node:fs';
import { stopDisplay, waitFor } from '../../tests/e2e/harness';
import { searchReadyWindow } from './keptWindow';
import { threadCpuMs } from './threadCpu';

const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];

const CHANGES = `
  const [change, n, done] = arguments;
  const list = document.querySelector('[data-testid=track-card]').parentElement;
  const frame = () => new Promise((next) => requestAnimationFrame(next));
  (async () => {
    await frame(); await frame();
    for (let i = 0; i < n; i++) {
      if (change === 'one') {
        const title = list.querySelector('[data-testid=track-title]');
        title.textContent = title.textContent.endsWith('.') ? title.textContent.slice(0, -1) : title.textContent + '.';
      }
      if (change === 'swap')
        for (const selector of ['[data-testid=track-title]', '[data-testid=track-card] a', '[data-testid=track-card] .text-sm > span']) {
          const nodes = [...list.querySelectorAll(selector)];
          const texts = nodes.map((node) => node.textContent);
          nodes.forEach((node, j) => { node.textContent = texts[(j + 1) % texts.length]; });
        }
      if (change === 'reshow') { list.style.display = 'none'; await frame(); list.style.display = ''; }
      await frame(); await frame();
    }
    done(true);
  })();`;

const DEFAULT_VARIANTS: [string, string, string][] = [
  ['no change', '', 'none'],
  ['one title', '', 'one'],
  ['every text', '', 'swap'],
  ['every text, rows laid out, not painted', '[data-testid=track-card] { visibility: hidden }', 'swap'],
  ['every text, rows contained', '[data-testid=track-card] { contain: strict; height: 57px }', 'swap'],
  ['the list shown again', '', 'reshow']
];

async function main() {
  const { profile, s } = await searchReadyWindow();
  try {
    await s.call('POST', '/timeouts', { script: 300_000 });
    await s.execute(
      `const a = document.createElement('a'); a.href = '/app/search?q=night'; document.body.appendChild(a); a.click(); a.remove(); return true;`
    );
    await waitFor(
      'the rows',
      () => s.execute<boolean>(`return document.querySelectorAll('[data-testid=track-card]').length > 0 || undefined`),
      30_000
    );
    const variants: [string, string, string][] = process.env.VARIANTS
      ? JSON.parse(readFileSync(process.env.VARIANTS, 'utf8'))
      : DEFAULT_VARIANTS;
    const n = Number(process.env.N ?? 20);
    const cpu = new Map<string, number[]>();
    for (let round = 0; round < Number(process.env.ROUNDS ?? 3); round++)
      for (const [name, css, change] of variants) {
        // the sheet applied (a whole restyle) before the count begins and removed after it ends
        await s.executeAsync(
          `const [css, done] = arguments; const sheet = document.createElement('style'); sheet.id = 'row-cpu'; sheet.textContent = css; document.head.appendChild(sheet); requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`,
          css
        );
        const before = threadCpuMs(profile.webProcess());
        await s.executeAsync(CHANGES, change, n);
        const after = threadCpuMs(profile.webProcess());
        await s.execute(`document.getElementById('row-cpu').remove(); return true;`);
        for (const [thread, ms] of after) {
          const key = `${name} | ${thread}`;
          cpu.set(key, [...(cpu.get(key) ?? []), (ms - (before.get(thread) ?? 0)) / n]);
        }
      }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const floor = median(cpu.get(`${variants[0][0]} | WebKitWebProces`) ?? [0]);
    for (const [key, xs] of cpu)
      if (median(xs) > 0.3)
        console.log(
          `CPU per change (load ${loadAverage()}), ${key}: median ${median(xs).toFixed(2)} ms${
            key.endsWith('| WebKitWebProces') ? `, ${(median(xs) / floor).toFixed(2)}x ${variants[0][0]}` : ''
          }`
        );
  } finally {
    await s.close();
    profile.endProcesses();
    stopDisplay();
  }
}

main().then(
  () => process.exit(0),
  (e) => {
    console.error(e);
    process.exit(1);
  }
);
