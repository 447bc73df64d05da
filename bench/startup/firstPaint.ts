// Time from launching Korvel to the first frame of its interface, what the run command adds
// before it on a built checkout, and the command bridge's round trips from the page.
// Run: bash bench/startup/run.sh
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Profile, Session, root, stopDisplay, waitFor } from '../../tests/e2e/harness';

/** When a process started, in ms since 1970 (10 ms resolution: the kernel counts clock ticks). */
function processStartEpoch(pid: number): number {
  const ticksPerSecond = 100;
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - startTicks / ticksPerSecond) * 1000;
}

const runs = Number(process.env.RUNS ?? 5);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function firstPaint(): Promise<number> {
  const profile = new Profile();
  const s = await Session.start(profile);
  const launched = processStartEpoch(profile.korvelPids()[0]);
  try {
    const paint = await waitFor('the first frame', async () => {
      const t = await s.execute<number>(`
        const frame = performance.getEntriesByName('korvel-first-frame')[0];
        return frame ? performance.timeOrigin + frame.startTime : -1;`);
      return t > 0 ? t : undefined;
    });
    return Math.round(paint - launched);
  } finally {
    await s.close();
    profile.remove();
  }
}

/** Mean round trip of `count` calls of a command, measured inside the page. */
async function roundTrip(s: Session, cmd: string, args: object, count: number): Promise<number> {
  return s.executeAsync<number>(
    `const [cmd, args, count, done] = arguments;
     const call = () => window.webkit.messageHandlers.korvel.postMessage({ cmd, key: window.__korvelKey, args });
     (async () => {
       // The page's clock is coarse, so the mean over many calls is taken.
       const t = performance.now();
       for (let i = 0; i < count; i++) await call();
       done((performance.now() - t) / count);
     })();`,
    cmd,
    args,
    count
  );
}

/** The run command's own work before it starts the program: the set-up and build checks. */
function runCommandChecks(): number {
  const t = performance.now();
  execFileSync('bash', ['-c', 'bash scripts/setup.sh >/dev/null && bash scripts/build.sh korvel >/dev/null'], {
    cwd: root,
    stdio: 'inherit'
  });
  return Math.round(performance.now() - t);
}

async function main() {
  const paints: number[] = [];
  const checks: number[] = [];
  for (let i = 0; i < runs; i++) {
    checks.push(runCommandChecks());
    paints.push(await firstPaint());
  }
  console.log(
    `first frame of the interface after the process started: median ${median(paints)} ms over ${runs} runs (${paints.join(', ')})`
  );
  console.log(
    `run command on a built checkout: its checks ${median(checks)} ms (${checks.join(', ')}); to the first frame ` +
      `${((median(checks) + median(paints)) / median(paints)).toFixed(2)}x a plain start of the binary (goal: within 2,000 ms of it)`
  );

  const profile = new Profile();
  const s = await Session.start(profile);
  try {
    const noop = await roundTrip(s, 'is_sandboxed', {}, 2000);
    // Reference measured in the same run: an empty promise turn in the page.
    const reference = await s.executeAsync<number>(`const done = arguments[0];
      (async () => { const t = performance.now(); for (let i = 0; i < 500; i++) await Promise.resolve(); done((performance.now() - t) / 500); })();`);
    console.log(
      `bridge round trip, no-op command: mean ${noop.toFixed(3)} ms (goal 0.3 ms; page promise turn ${reference.toFixed(4)} ms)`
    );
    // Raw bytes answers through the byte route: a file read of 64 KiB and of 1 MiB (WebKit drains
    // a plain stream answer in 8 KiB reads, about 30 ms per MiB).
    mkdirSync(profile.localData, { recursive: true });
    for (const [name, size] of [
      ['64k.bin', 64 * 1024],
      ['1m.bin', 1024 * 1024]
    ] as const) {
      writeFileSync(join(profile.localData, name), Buffer.alloc(size, 7));
      const ms = await s.executeAsync<number>(
        `const [path, size, done] = arguments;
         (async () => {
           const read = async () => {
             const r = await fetch('/__ipc/' + encodeURIComponent('plugin:fs|read_file'), { method: 'POST',
               headers: { 'X-Korvel-Key': window.__korvelKey, 'X-Korvel-Args': encodeURIComponent(JSON.stringify({ path })) } });
             const b = new Uint8Array(await r.arrayBuffer());
             if (b.length !== size) throw new Error('short read ' + b.length);
           };
           await read();
           const times = [];
           for (let i = 0; i < 30; i++) { const t = performance.now(); await read(); times.push(performance.now() - t); }
           times.sort((a, b) => a - b);
           done(times[15]);
         })().catch((e) => done(-1));`,
        join(profile.localData, name),
        size
      );
      console.log(`bridge bytes answer, ${name}: median ${ms.toFixed(1)} ms`);
    }
  } finally {
    await s.close();
    profile.remove();
    stopDisplay();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
