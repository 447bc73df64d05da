// Where the search page's time from a typed word to its painted rows goes, in the real window over
// the window benchmark's kept profile (bench/window/run.sh ingests it once): for each word, the
// page's own marks, the moment the new rows are in the document, every frame drawn meanwhile and
// every stretch the page's main thread was held, in ms from the click; then the web process's CPU
// time per visit by thread, and the shown rows drawn again with no script run, as they are and
// with parts of them hidden by a style sheet, which tells style, layout and painting apart.
// FORCE_LAYOUT=1 forces style and layout as soon as new rows are in the document and times it;
// CPU_ONLY=1 leaves out the ping that finds held stretches (its own work would count as CPU);
// ROUNDS=n (default 4) rounds of redraws, 0 for none; WORDS="a b c" the words typed.
// Run: cd web && KORVEL_BENCH_CACHE=... KORVEL_BINARY=... npx vite-node --config vite.config.ts \
//   ../bench/window/rowProfile.ts
import { readFileSync } from 'node:fs';
import { stopDisplay } from '../../tests/e2e/harness';
import { searchReadyWindow } from './keptWindow';
import { threadCpuMs } from './threadCpu';

const WORDS = (process.env.WORDS ?? 'amber river night glass harbor silver morning echo velvet winter garden paper')
  .split(' ')
  .filter(Boolean);
/** The CPU time a process has used, user and system, in ms. */
function cpuMs(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];

interface Visit {
  marks: Record<string, number>;
  dom: number;
  layoutMs: number;
  frames: number[];
  busy: [number, number][];
  painted: number;
}

const VISIT = `
  const [path, force, ping, done] = arguments;
  for (const m of performance.getEntriesByType('mark')) if (m.name.startsWith('korvel-search-')) performance.clearMarks(m.name);
  const rows = () => [...document.querySelectorAll('[data-testid=track-card]')].map((row) => row.textContent).join('|');
  const before = rows();
  const frames = [], busy = [];
  let dom = -1, layoutMs = -1, painted = -1, ended = false;
  const started = performance.now();
  const since = () => performance.now() - started;
  const observer = new MutationObserver(() => {
    if (dom >= 0) return;
    const now = rows();
    if (!now || now === before) return;
    dom = since();
    if (force) { const t = performance.now(); document.body.getBoundingClientRect(); document.body.offsetHeight; layoutMs = performance.now() - t; }
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  const frame = () => { frames.push(since()); if (!ended) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  // a ping through the task queue: a gap between two pings is time the main thread was held
  const channel = new MessageChannel();
  let last = since();
  channel.port1.onmessage = () => { const now = since(); if (now - last > 4) busy.push([last, now]); last = now; if (!ended) channel.port2.postMessage(0); };
  if (ping) channel.port2.postMessage(0);
  const finish = () => {
    ended = true; observer.disconnect();
    const marks = {};
    for (const m of performance.getEntriesByType('mark')) if (m.name.startsWith('korvel-search-')) marks[m.name.slice(14)] = m.startTime - started;
    done({ marks, dom, layoutMs, frames, busy, painted });
  };
  const check = () => {
    const here = location.pathname + location.search === path;
    const now = here ? rows() : before;
    if (now && now !== before) requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => { painted = since(); setTimeout(finish, 150); }; c.port2.postMessage(0); });
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
  const a = document.createElement('a'); a.href = path; document.body.appendChild(a); a.click(); a.remove();
  setTimeout(finish, 20000);`;

const REDRAW = `
  const [css, force, done] = arguments;
  const sheet = document.createElement('style'); sheet.textContent = css; document.head.appendChild(sheet);
  const list = document.querySelector('[data-testid=track-card]').parentElement;
  const results = [];
  const frame = () => new Promise((next) => requestAnimationFrame(next));
  const once = async () => {
    if (css !== 'swap' && css !== 'one') list.style.display = 'none';
    await frame(); await frame();
    let held = 0, last = performance.now(), on = true;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { const now = performance.now(); held = Math.max(held, now - last); last = now; if (on) channel.port2.postMessage(0); };
    const shown = performance.now();
    if (css === 'one') {
      // one word of one title: the smallest change a frame can draw
      const title = list.querySelector('[data-testid=track-title]');
      title.textContent = title.textContent.endsWith('.') ? title.textContent.slice(0, -1) : title.textContent + '.';
    }
    if (css === 'swap') {
      // the same rows given other texts, as rows kept between two searches would be
      for (const selector of ['[data-testid=track-title]', '[data-testid=track-card] a', '[data-testid=track-card] .text-sm > span']) {
        const nodes = [...list.querySelectorAll(selector)];
        const texts = nodes.map((n) => n.textContent);
        nodes.forEach((n, i) => { n.textContent = texts[(i + 1) % texts.length]; });
      }
    }
    list.style.display = '';
    let forcedMs = -1;
    if (force) { const t = performance.now(); document.body.getBoundingClientRect(); forcedMs = performance.now() - t; }
    channel.port2.postMessage(0);
    await frame(); await frame();
    const drawn = performance.now() - shown;
    on = false;
    results.push({ frame: drawn, busy: held, forcedMs });
  };
  (async () => { for (let i = 0; i < 6; i++) await once(); sheet.remove(); done(results); })();`;

const round = (xs: number[]) => xs.map((x) => x.toFixed(0)).join(' ');

async function main() {
  const { profile, s } = await searchReadyWindow();
  try {
    await s.call('POST', '/timeouts', { script: 60_000 });
    const force = process.env.FORCE_LAYOUT === '1';
    // CPU_ONLY=1: no ping loop, whose own work would count in the CPU time
    const ping = process.env.CPU_ONLY !== '1';
    // the page's script and styles are in once the page has been shown
    await s.executeAsync<Visit>(VISIT, `/app/search?q=${WORDS.at(-1)}`, force, ping);
    const visits: Visit[] = [];
    const cpuBefore = cpuMs(profile.webProcess());
    const threadsBefore = threadCpuMs(profile.webProcess());
    for (const word of WORDS) {
      const v = await s.executeAsync<Visit>(VISIT, `/app/search?q=${word}`, force, ping);
      visits.push(v);
      const marks = Object.entries(v.marks)
        .map(([n, t]) => `${n} ${t.toFixed(0)}`)
        .join(', ');
      const framesAfter = v.frames.filter((f) => f >= v.dom - 1 && f <= v.painted + 1);
      console.log(
        `${word}: ${marks}; rows in the document ${v.dom.toFixed(0)}${force ? ` (style and layout forced ${v.layoutMs.toFixed(1)} ms)` : ''}; painted ${v.painted.toFixed(0)}; frames ${round(v.frames.filter((f) => f <= v.painted + 1))}; busy ${v.busy
          .filter(([, b]) => b <= v.painted + 1)
          .map(([a, b]) => `${a.toFixed(0)}-${b.toFixed(0)}`)
          .join(' ')}; frames from rows to painted ${framesAfter.length}`
      );
    }
    // CPU time is far less swayed by the machine's load than the time on the clock
    const cpu = (cpuMs(profile.webProcess()) - cpuBefore) / WORDS.length;
    const threads = [...threadCpuMs(profile.webProcess())]
      .map(([name, ms]) => [name, (ms - (threadsBefore.get(name) ?? 0)) / WORDS.length] as const)
      .filter(([, ms]) => ms > 0)
      .sort((a, b) => b[1] - a[1])
      .map(([name, ms]) => `${name} ${ms.toFixed(1)}`)
      .join(', ');
    console.log(
      `web process CPU per visit: ${cpu.toFixed(1)} ms (${WORDS.length} visits, load ${loadAverage()}); by thread: ${threads}`
    );
    // the rows drawn again with no script run: hidden for two frames, then shown
    const filtered = await s.execute<string[]>(
      `return [...document.querySelectorAll('*')].filter((e) => { const c = getComputedStyle(e); return c.backdropFilter !== 'none' && c.backdropFilter || c.filter !== 'none' || c.boxShadow !== 'none'; }).map((e) => e.tagName + '.' + e.className + ' ' + getComputedStyle(e).boxShadow.slice(0, 40) + ' ' + getComputedStyle(e).backdropFilter)`
    );
    const ancestors = await s.execute<string[]>(
      `const out = [\`viewport \${innerWidth}x\${innerHeight}, dpr \${devicePixelRatio}\`];
       for (let e = document.querySelector('[data-testid=track-card]'); e; e = e.parentElement) {
         const c = getComputedStyle(e); const r = e.getBoundingClientRect();
         out.push(\`\${e.tagName}.\${String(e.className).slice(0, 60)} \${r.width.toFixed(0)}x\${r.height.toFixed(0)} bg \${c.backgroundColor} \${c.backgroundImage.slice(0, 60)} opacity \${c.opacity} transform \${c.transform} will-change \${c.willChange} overflow \${c.overflow} position \${c.position} filter \${c.filter} backdrop \${c.backdropFilter} font \${c.fontFamily.slice(0, 60)}\`);
       }
       return out;`
    );
    console.log(ancestors.join('\n'));
    console.log(`elements with a filter or a shadow: ${filtered.length}: ${filtered.slice(0, 12).join(' | ')}`);
    const variants: [string, string][] = [
      ['as shown', ''],
      ['rows kept, their texts changed', 'swap'],
      ['one title changed by a dot', 'one'],
      ['rows invisible (laid out, not painted)', '[data-testid=track-card] { visibility: hidden }'],
      [
        'no shadows',
        '[data-testid=track-card], [data-testid=track-card] * { text-shadow: none !important; box-shadow: none !important }'
      ],
      [
        'no background images',
        '[data-testid=track-card], [data-testid=track-card] * { background-image: none !important }'
      ],
      ['no border line', '[data-testid=track-card]::after { display: none }'],
      ['text transparent', '[data-testid=track-card] * { color: transparent !important }'],
      ['rows contained', '[data-testid=track-card] { contain: strict; height: 57px }'],
      ['no rows', '[data-testid=track-card] { display: none }']
    ];
    const held = new Map<string, number[]>();
    const drawn = new Map<string, number[]>();
    const forced = new Map<string, number[]>();
    for (let round = 0; round < Number(process.env.ROUNDS ?? 4); round++)
      for (const [name, css] of variants) {
        const redraws = await s.executeAsync<{ frame: number; busy: number; forcedMs: number }[]>(REDRAW, css, force);
        forced.set(name, [...(forced.get(name) ?? []), ...redraws.map((r) => r.forcedMs)]);
        held.set(name, [...(held.get(name) ?? []), ...redraws.map((r) => r.busy)]);
        drawn.set(name, [...(drawn.get(name) ?? []), ...redraws.map((r) => r.frame)]);
      }
    const middle = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    for (const [name, xs] of held)
      console.log(
        `the shown rows drawn again without script, ${name}: main thread held median ${middle(xs).toFixed(0)} ms, shown to the second frame ${middle(drawn.get(name)!).toFixed(0)} ms${force ? `, forced style and layout ${middle(forced.get(name)!).toFixed(0)} ms` : ''} (${xs.length} draws)`
      );
    const med = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const m = (name: string) => med(visits.map((v) => v.marks[name] ?? NaN).filter((x) => !Number.isNaN(x)));
    console.log(
      `medians (load ${loadAverage()}): asked ${m('asked')?.toFixed(0)}, answered ${m('answered')?.toFixed(0)}, rows ${m('rows')?.toFixed(0)}, in the document ${med(visits.map((v) => v.dom)).toFixed(0)}, painted ${med(visits.map((v) => v.painted)).toFixed(0)}${force ? `, forced style and layout ${med(visits.map((v) => v.layoutMs)).toFixed(1)} ms` : ''}`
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
