// Whether the window's engine itself is what makes the same JavaScript slower there: one bundle
// of engineProbe.ts (the tag reader's parse of windows in memory, and three small loops) timed in
// Node, in JavaScriptCore's own command-line shell of the same WebKitGTK release (Debian's
// libjavascriptcoregtk-4.0-bin, /usr/bin/jsc), and in the real window on its main thread and in a
// worker; the shell and the window also with the engine's JIT tiers turned off one by one through
// its JSC_* environment options, which shows whether those tiers run at all where the figures are
// taken. The window is measured fresh and again after a whole ingestion of the bench library
// (the state in which bench/ingest's own parse timing is taken).
// Run: bash bench/ingest/run.sh engine   (JSC=/path/to/jsc for another shell)
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runInThisContext } from 'node:vm';
import { Profile, Session, stopDisplay } from '../../tests/e2e/harness';
import { buildPageBundle } from '../../tests/e2e/pageBundle';
import { extensionOf, files, makeHarderLibrary } from './harderLibrary';
import type { ProbeFileText } from './engineProbe';

const here = fileURLToPath(new URL('.', import.meta.url));
const jsc = process.env.JSC ?? '/usr/bin/jsc';
const times = Number(process.env.TIMES ?? 100);
const HEAD = 64 * 1024;
const TAIL = 16 * 1024;
const MIME: Record<string, string> = {
  mp3: 'audio/mpeg',
  flac: 'audio/flac',
  ogg: 'audio/ogg',
  opus: 'audio/opus',
  m4a: 'audio/mp4',
  aac: 'audio/aac',
  wma: 'audio/x-ms-wma'
};

/**
 * The engine's option sets compared: all tiers, then the optimising tiers off, then every JIT
 * off; and its own allocator swapped for the system's.
 */
const VARIANTS: [string, Record<string, string>][] = [
  ['all tiers', {}],
  ['no FTL', { JSC_useFTLJIT: 'false' }],
  ['no DFG', { JSC_useDFGJIT: 'false' }],
  ['no JIT', { JSC_useJIT: 'false' }],
  // the engine's allocator replaced by the system's malloc (its debugging switch)
  ['system malloc', { Malloc: '1' }]
];

function samples(root: string): ProbeFileText[] {
  const byExtension = new Map<string, string>();
  for (const path of files(root))
    if (MIME[extensionOf(path)] && !byExtension.has(extensionOf(path))) byExtension.set(extensionOf(path), path);
  return [...byExtension].map(([extension, path]) => {
    const bytes = readFileSync(path);
    const head = bytes.subarray(0, Math.min(HEAD, bytes.length));
    const tail = bytes.subarray(Math.max(head.length, bytes.length - TAIL));
    return {
      name: extension,
      mimeType: MIME[extension],
      size: bytes.length,
      head: Buffer.from(head).toString('base64'),
      tail: Buffer.from(tail).toString('base64')
    };
  });
}

type Figures = Record<string, number>;
interface Probe {
  probeFromText(files: ProbeFileText[], times?: number): Promise<Figures>;
}

/**
 * The shell has no TextDecoder or TextEncoder either (a library of the parser makes them when it
 * loads): plain ones for UTF-8, UTF-16LE and single-byte text, enough for these files' tags.
 */
const SHELL_TEXT_DECODER = `globalThis.TextDecoder = class {
  constructor(encoding = 'utf-8') { this.encoding = encoding.toLowerCase(); }
  decode(bytes = new Uint8Array()) {
    let out = '';
    if (this.encoding === 'utf-16le') {
      for (let at = 0; at + 1 < bytes.length; at += 2) out += String.fromCharCode(bytes[at] | (bytes[at + 1] << 8));
      return out;
    }
    if (this.encoding !== 'utf-8' && this.encoding !== 'utf8') {
      for (let at = 0; at < bytes.length; at++) out += String.fromCharCode(bytes[at]);
      return out;
    }
    for (let at = 0; at < bytes.length; ) {
      const b = bytes[at++];
      let cp = b;
      if (b >= 0xf0) cp = ((b & 7) << 18) | ((bytes[at++] & 63) << 12) | ((bytes[at++] & 63) << 6) | (bytes[at++] & 63);
      else if (b >= 0xe0) cp = ((b & 15) << 12) | ((bytes[at++] & 63) << 6) | (bytes[at++] & 63);
      else if (b >= 0xc0) cp = ((b & 31) << 6) | (bytes[at++] & 63);
      out += String.fromCodePoint(cp);
    }
    return out;
  }
};
globalThis.TextEncoder = class {
  encode(text = '') {
    const out = [];
    for (const char of text) {
      const cp = char.codePointAt(0);
      if (cp < 0x80) out.push(cp);
      else if (cp < 0x800) out.push(0xc0 | (cp >> 6), 0x80 | (cp & 63));
      else if (cp < 0x10000) out.push(0xe0 | (cp >> 12), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63));
      else out.push(0xf0 | (cp >> 18), 0x80 | ((cp >> 12) & 63), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63));
    }
    return new Uint8Array(out);
  }
};`;

function inShell(bundle: string, input: ProbeFileText[], env: Record<string, string>): Figures {
  const dir = mkdtempSync(join(tmpdir(), 'korvel-engine-'));
  try {
    const script = process.env.KEEP_SHELL_SCRIPT ?? join(dir, 'probe.js');
    writeFileSync(
      script,
      // the shell has print() but no console, which the parser's debug logger looks up
      `var console = { log: print, debug() {}, info() {}, warn: print, error: print };\n${SHELL_TEXT_DECODER}\n` +
        `${bundle}\nkorvelEngineProbe.probeFromText(${JSON.stringify(input)}, ${times})` +
        `.then((r) => print('RESULT ' + JSON.stringify(r)), (e) => print('FAILED ' + e));\n`
    );
    // the whole process's CPU time beside the wall-clock figures: on a loaded machine it is the
    // steadier one, and it counts the engine's own threads (collector, compilers, allocator)
    const run = spawnSync('/usr/bin/time', ['-f', 'CPU %U %S', jsc, script], {
      env: { ...process.env, ...env },
      encoding: 'utf8'
    });
    const line = run.stdout.split('\n').find((text) => text.startsWith('RESULT ') || text.startsWith('FAILED '));
    if (!line?.startsWith('RESULT ')) throw new Error(`jsc: ${line ?? run.stdout} ${run.stderr}`);
    const cpu = /CPU ([\d.]+) ([\d.]+)/.exec(run.stderr);
    const figures: Figures = JSON.parse(line.slice('RESULT '.length));
    if (cpu) figures['process CPU s'] = Number(cpu[1]) + Number(cpu[2]);
    return figures;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The probe on the window's main thread and in a worker started from the same bundle. */
async function inWindow(
  s: Session,
  bundle: string,
  input: ProbeFileText[]
): Promise<{ main: Figures; worker: Figures }> {
  await s.execute(`${bundle}; return true;`);
  const main = await s.callPage<Figures>('korvelEngineProbe', 'probeFromText', input, times);
  const worker = await s.executeAsync<{
    ok: boolean;
    value?: Figures;
    error?: string;
  }>(
    `const done = arguments[arguments.length - 1];
     const source = arguments[0] + "\\nonmessage = ({ data }) => korvelEngineProbe.probeFromText(data.files, data.times)" +
       ".then((value) => postMessage({ ok: true, value }), (e) => postMessage({ ok: false, error: String(e) }));";
     const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
     worker.onmessage = ({ data }) => { worker.terminate(); done(data); };
     worker.onerror = (e) => done({ ok: false, error: e.message });
     worker.postMessage({ files: arguments[1], times: arguments[2] });`,
    bundle,
    input,
    times
  );
  if (!worker.ok) throw new Error(`worker: ${worker.error}`);
  return { main, worker: worker.value! };
}

const format = (figures: Figures, base: Figures) =>
  Object.entries(figures)
    .map(([name, ms]) => `${name} ${ms.toFixed(3)} (${(ms / base[name]).toFixed(1)}x)`)
    .join(', ');

async function main() {
  const root = process.env.LIBRARY ?? resolve(here, '../../.cache/bench-ingest-harder-200x10');
  if (!existsSync(join(root, '.complete')) && !process.env.LIBRARY) await makeHarderLibrary(root, 200, 10);
  const input = samples(root);
  // the parser's engine-neutral entry, the one the interface's build takes
  const bundle = await buildPageBundle(join(here, 'engineProbe.ts'), 'KorvelEngineProbeBundle', {
    aliases: [
      {
        find: /^music-metadata$/,
        replacement: resolve(here, '../../web/node_modules/music-metadata/lib/core.js')
      }
    ]
  });
  runInThisContext(bundle);
  const probe = (globalThis as unknown as { korvelEngineProbe: Probe }).korvelEngineProbe;
  const cpu0 = process.cpuUsage();
  const node = await probe.probeFromText(input, times);
  const cpu = process.cpuUsage(cpu0);
  node['process CPU s'] = (cpu.user + cpu.system) / 1e6;
  console.log(`ms per run, (x Node's); load ${loadavg()[0].toFixed(1)}`);
  console.log(`Node: ${format(node, node)}`);
  if (existsSync(jsc)) {
    for (const [name, env] of VARIANTS) console.log(`jsc shell, ${name}: ${format(inShell(bundle, input, env), node)}`);
  } else console.log(`no ${jsc}: the engine's shell is not installed (Debian libjavascriptcoregtk-4.0-bin)`);

  // WINDOW=0: Node and the shell only
  for (const [name, env] of process.env.WINDOW === '0' ? [] : VARIANTS) {
    const profile = new Profile();
    writeFileSync(
      join(profile.configDir, 'chosen-folders.json'),
      JSON.stringify([realpathSync(tmpdir()), realpathSync(root)]),
      {
        mode: 0o600
      }
    );
    let s: Session | undefined;
    try {
      s = await Session.start(profile, { env });
      await s.call('POST', '/timeouts', { script: 600_000 });
      const fresh = await inWindow(s, bundle, input);
      console.log(`window, ${name}, main thread: ${format(fresh.main, node)}`);
      console.log(`window, ${name}, worker: ${format(fresh.worker, node)}`);
      if (name !== 'all tiers') continue;
      // after an ingestion, as bench/ingest times its parses
      const ingest = await buildPageBundle(join(here, '../../tests/e2e/ingest/pageEntry.ts'), 'KorvelIngestBundle');
      await s.execute(`${ingest}; return true;`);
      await s.callPage('korvelIngest', 'addFolderLibrary', 'bench', root);
      const run = await s.callPage<{ ms: number }>('korvelIngest', 'scanAndIngest', 'bench');
      const after = await inWindow(s, bundle, input);
      console.log(
        `window after an ingestion (${(run.ms / 1000).toFixed(1)} s), main thread: ${format(after.main, node)}`
      );
      console.log(`window after an ingestion, worker: ${format(after.worker, node)}`);
    } finally {
      await s?.close();
      profile.remove();
    }
  }
  console.log(`load at the end ${loadavg()[0].toFixed(1)}`);
  stopDisplay();
}

await main();
