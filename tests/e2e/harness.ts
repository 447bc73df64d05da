// Drives the real Korvel window: Xvfb for the display, WebKitWebDriver for automation, and a
// fresh HOME (so fresh data, configuration and runtime folders) for every profile.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import {
  closeSync,
  cpSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  realpathSync,
  rmSync,
  writeFileSync
} from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort } from './network';

// Vitest refuses to be loaded outside its runner, and the benchmarks drive the window with this
// harness too: its hooks are loaded only where a test runs.
const vitest = process.env.VITEST ? await import('vitest') : undefined;

/**
 * Whether a test of this file has failed: the program's logs of the profiles removed after that
 * are kept under tests/e2e/artifacts/logs (kept by CI), since a window that stopped answering
 * leaves its reasons only there.
 */
let failedInFile = false;
vitest?.afterEach(({ task }) => {
  if (task.result?.state === 'fail') failedInFile = true;
});

export const root = resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');
export const korvelBinary = process.env.KORVEL_BINARY ?? join(root, 'build/src/app/korvel');

let xvfb: ChildProcess | undefined;
let display: string | undefined;

/** The size of every test display's screen. */
const SCREEN = { width: 1920, height: 1200 };

/** Displays below this are left to the desktop and to servers that run without a lock file. */
const FIRST_DISPLAY = 10;
/** The lock files of the displays this process holds, removed when it exits however it ends. */
const heldDisplayLocks = new Set<string>();
process.once('exit', () => heldDisplayLocks.forEach((lock) => rmSync(lock, { force: true })));

/**
 * Claims a display number machine-wide through its lock file (made exclusively, with the pid as X
 * servers write it); a lock whose process is gone is taken over.
 */
function claimDisplay(n: number): string | undefined {
  const lock = `/tmp/.X${n}-lock`;
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      writeFileSync(lock, `${String(process.pid).padStart(10)}\n`, { flag: 'wx', mode: 0o444 });
      heldDisplayLocks.add(lock);
      return lock;
    } catch {
      let holder = 0;
      try {
        holder = Number(readFileSync(lock, 'utf8').trim());
      } catch {
        // gone meanwhile: claim it again
      }
      if (holder > 0 && existsSync(`/proc/${holder}`)) return undefined;
      rmSync(lock, { force: true });
    }
  }
  return undefined;
}

/**
 * Starts an Xvfb of its own on a display number no other run on this machine holds. Xvfb's own
 * choice looks only at the sockets of its network namespace: runs in two namespaces both took :0,
 * and the later one replaced the earlier's socket file in /tmp/.X11-unix, through which windows in
 * other namespaces reach their display. So the number is claimed through its lock file first, and
 * a number whose socket file exists is passed over.
 */
export async function spawnDisplay(): Promise<{ display: string; server: ChildProcess }> {
  for (let n = FIRST_DISPLAY; ; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    const lock = claimDisplay(n);
    if (!lock) continue;
    const server = spawn(
      'Xvfb',
      [`:${n}`, '-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] }
    );
    server.once('exit', () => {
      rmSync(lock, { force: true });
      heldDisplayLocks.delete(lock);
    });
    const fd3 = server.stdio[3] as NodeJS.ReadableStream;
    const number = await new Promise<string>((done, fail) => {
      let text = '';
      fd3.on('data', (d) => {
        text += d.toString();
        if (text.includes('\n')) done(':' + text.trim());
      });
      server.once('exit', () => fail(new Error('Xvfb ended')));
    });
    return { display: number, server };
  }
}

/** Starts one Xvfb for the test file. */
export async function startDisplay(): Promise<string> {
  if (display) return display;
  const started = await spawnDisplay();
  xvfb = started.server;
  display = started.display;
  return display;
}

export function stopDisplay(): void {
  xvfb?.kill();
  xvfb = undefined;
  display = undefined;
}

/** A user profile: its own HOME with the XDG folders inside (a fresh one, or a kept `home`). */
export class Profile {
  readonly home: string;
  readonly dataHome: string;
  readonly configHome: string;
  readonly runtimeDir: string;
  readonly localData: string;
  readonly configDir: string;
  constructor(home?: string) {
    this.home = home ?? mkdtempSync(join(tmpdir(), 'korvel-e2e-'));
    this.dataHome = join(this.home, '.local/share');
    this.configHome = join(this.home, '.config');
    this.runtimeDir = join(this.home, 'run');
    this.localData = join(this.dataHome, 'org.korvel');
    this.configDir = join(this.configHome, 'org.korvel');
    mkdirSync(this.runtimeDir, { mode: 0o700, recursive: true });
    // The user of a test profile has chosen the scratch folder in the folder dialog: the tests'
    // music lives there (Korvel's own and the home's hidden folders stay refused all the same).
    const chosen = join(this.configDir, 'chosen-folders.json');
    if (!existsSync(chosen)) {
      mkdirSync(this.configDir, { recursive: true });
      writeFileSync(chosen, JSON.stringify([realpathSync(tmpdir())]), { mode: 0o600 });
    }
  }
  env(display: string, extra: Record<string, string> = {}): NodeJS.ProcessEnv {
    const env: NodeJS.ProcessEnv = {
      PATH: process.env.PATH,
      HOME: this.home,
      DISPLAY: display,
      XDG_DATA_HOME: this.dataHome,
      XDG_CONFIG_HOME: this.configHome,
      XDG_CACHE_HOME: join(this.home, '.cache'),
      XDG_RUNTIME_DIR: this.runtimeDir,
      NO_AT_BRIDGE: '1',
      LANG: 'C.UTF-8',
      ...extra
    };
    return env;
  }
  /**
   * Ends whatever still runs with this profile's HOME (the session bus that the toolkit starts on
   * its own and the accessibility bus it activates outlive the window), then deletes the folders.
   */
  remove(): void {
    this.endProcesses();
    if (failedInFile) this.keepLogs();
    rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
  /** Copies the program's logs to tests/e2e/artifacts/logs/<profile folder>/ and says where. */
  keepLogs(): void {
    const logs = join(this.localData, 'logs');
    if (!existsSync(logs)) return;
    const kept = join(root, 'tests/e2e/artifacts/logs', basename(this.home));
    cpSync(logs, kept, { recursive: true });
    console.warn(`The program's logs of the profile ${this.home} are kept in ${kept}`);
  }
  /** Ends whatever still runs with this profile's HOME, and keeps the folders. */
  endProcesses(): void {
    for (const pid of this.pids(() => true)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }
  /** The last lines of Korvel's log in this profile, or why there are none. */
  logTail(lines = 40): string {
    try {
      return readFileSync(join(this.localData, 'logs/Korvel.log'), 'utf8').split('\n').slice(-lines).join('\n');
    } catch (error) {
      return `(no log: ${String(error)})`;
    }
  }
  /** PIDs of Korvel processes that run with this profile's HOME. */
  korvelPids(): number[] {
    return this.pids((exe) => exe.endsWith('/korvel'));
  }
  /** PIDs of Korvel and of the web engine's helper processes that run with this profile. */
  windowPids(): number[] {
    return this.pids((exe) => /\/(korvel|WebKit\w*Process)$/.test(exe));
  }
  /** The PID of the one web process of this profile's window. */
  webProcess(): number {
    const pids = this.windowPids().filter((pid) =>
      readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')
    );
    if (pids.length !== 1) throw new Error(`expected one web process, found ${pids.length}`);
    return pids[0];
  }
  /** PIDs of the programs of that file name that run with this profile's HOME. */
  programPids(name: string): number[] {
    return this.pids((exe) => exe.endsWith(`/${name}`) || exe === name);
  }
  private pids(match: (exe: string) => boolean): number[] {
    const pids: number[] = [];
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const exe = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0];
        if (!match(exe)) continue;
        const env = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
        if (env.includes(`HOME=${this.home}`)) pids.push(Number(entry));
      } catch {
        // the process ended meanwhile
      }
    }
    return pids;
  }
}

/**
 * The end of a test file's window: closes it, ends what still runs with its profile, removes the
 * profile and the test's scratch folders, and ends the display.
 */
export async function endWindow(
  session: Session | undefined,
  profile: Profile | undefined,
  ...scratch: (string | undefined)[]
): Promise<void> {
  await session?.close();
  profile?.remove();
  stopDisplay();
  for (const folder of scratch) if (folder) rmSync(folder, { recursive: true, force: true });
}

/**
 * Fresh profiles for the tests of one file, each profile removed after the test that made it and
 * the display ended after the file. Call once at the top of the file; it answers the maker.
 */
export function profilePerTest(): () => Profile {
  const made: Profile[] = [];
  if (!vitest) throw new Error('profilePerTest is for test files');
  // this runs before the harness's own look at the test's result
  vitest.afterEach(({ task }) => {
    if (task.result?.state === 'fail') failedInFile = true;
    for (const profile of made.splice(0)) profile.remove();
  });
  vitest.afterAll(stopDisplay);
  return () => {
    const profile = new Profile();
    made.push(profile);
    return profile;
  };
}

/**
 * Every wait's bound is stretched by this much: the bounds in the tests are what a quiet machine
 * needs, and CI may run the suite on two busy cores. A wait ends as soon as its condition holds,
 * so only a failing run takes longer.
 */
export const WAIT_SCALE = 4;

export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | undefined | null> | T | undefined | null,
  ms = 15_000
): Promise<T> {
  const end = Date.now() + ms * WAIT_SCALE;
  for (;;) {
    let v: T | undefined | null;
    try {
      v = await probe();
    } catch (e) {
      // a script that ran while the page was being replaced says nothing of the new page: ask again
      if (!isPageChange(e)) throw e;
      if (Date.now() > end) throw e;
    }
    // WebDriver hands a script's undefined back as null: neither is an answer yet
    if (v !== undefined && v !== null && v !== false) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Whether the driver answered a script with a bare "unknown error": it could not run it (seen while
 * a loaded machine's web process was busy with the page), which says nothing of the page.
 */
function isBareUnknownError(e: unknown): boolean {
  return e instanceof Error && /: unknown error\s*$/.test(e.message);
}

/** Whether WebDriver refused a script because the page it ran in was unloaded under it. */
function isPageChange(e: unknown): boolean {
  return e instanceof Error && /unload event|no such frame/.test(e.message);
}

/**
 * The drivers of sessions not yet closed, each in a process group of its own that nothing else
 * ends: they go, with the display, when this process exits.
 */
const drivers = new Set<ChildProcess>();
process.once('exit', () => {
  drivers.forEach(killGroup);
  stopDisplay();
});

function killGroup(child: ChildProcess): void {
  drivers.delete(child);
  try {
    if (child.pid) process.kill(-child.pid, 'SIGKILL');
  } catch {
    // already gone
  }
}

interface SessionOptions {
  args?: string[];
  env?: Record<string, string>;
  secretService?: boolean;
  /** Another display than the file's one. */
  display?: string;
  /** A network namespace to run in, and the address of it on which the driver listens. */
  netns?: { name: string; host: string };
  /** A file that takes the standard error of the driver, Korvel and its web engine (appended to). */
  stderr?: string;
  /** Another program than `korvelBinary` (a benchmark's build of an earlier commit); named `korvel`. */
  binary?: string;
}

const SESSION_START_MS = 180_000;
class SessionNotMade extends Error {}

/** One WebDriver session on the real Korvel window. */
export class Session {
  private constructor(
    private readonly driver: ChildProcess,
    private readonly base: string,
    readonly id: string,
    readonly profile: Profile,
    private readonly display: string
  ) {}

  /**
   * Starts Korvel under WebKitWebDriver. A session that is still not made after three minutes
   * (seen once on a loaded machine: the driver never answered) is given up with what the
   * profile's log says, its processes are ended, and it is asked for once more.
   */
  static async start(profile: Profile, options: SessionOptions = {}): Promise<Session> {
    try {
      return await Session.startOnce(profile, options);
    } catch (error) {
      if (!(error instanceof SessionNotMade)) throw error;
      console.warn(`${error.message}; starting it once more. The profile's log ends:\n${profile.logTail()}`);
      profile.endProcesses();
      return Session.startOnce(profile, options);
    }
  }

  private static async startOnce(profile: Profile, options: SessionOptions): Promise<Session> {
    const d = options.display ?? (await startDisplay());
    const port = await freePort();
    const host = options.netns?.host ?? '127.0.0.1';
    const driverArgs = [`--port=${port}`, `--host=${host}`];
    // With a secret service: a private D-Bus session holding an unlocked keyring of the profile.
    const [command, args]: [string, string[]] = options.secretService
      ? [
          'dbus-run-session',
          [
            '--',
            'sh',
            '-c',
            'echo korvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec WebKitWebDriver "$@"',
            'sh',
            ...driverArgs
          ]
        ]
      : ['WebKitWebDriver', driverArgs];
    const [program, programArgs]: [string, string[]] = options.netns
      ? ['ip', ['netns', 'exec', options.netns.name, command, ...args]]
      : [command, args];
    // A process group of its own, so ending the session ends everything the driver started
    // (the D-Bus session and its keyring and accessibility buses included).
    const errors = options.stderr === undefined ? undefined : openSync(options.stderr, 'a');
    const driver = spawn(program, programArgs, {
      detached: true,
      env: profile.env(d, options.env),
      stdio: ['ignore', 'ignore', errors ?? (process.env.KORVEL_E2E_VERBOSE ? 'inherit' : 'ignore')]
    });
    if (errors !== undefined) closeSync(errors);
    drivers.add(driver);
    const base = `http://${host}:${port}`;
    let ended = false;
    driver.once('exit', () => (ended = true));
    await waitFor('WebKitWebDriver', async () => {
      // the free port it was given may have been taken by another program in the meantime
      if (ended) throw new SessionNotMade(`WebKitWebDriver ended before it answered on port ${port}`);
      try {
        return (await fetch(`${base}/status`)).ok || undefined;
      } catch {
        return undefined;
      }
    });
    let res: Response;
    try {
      res = await fetch(`${base}/session`, {
        signal: AbortSignal.timeout(SESSION_START_MS),
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({
          capabilities: {
            alwaysMatch: {
              'webkitgtk:browserOptions': {
                binary: options.binary ?? korvelBinary,
                args: ['--automation', ...(options.args ?? [])]
              }
            }
          }
        })
      });
    } catch (error) {
      killGroup(driver);
      if (error instanceof DOMException && error.name === 'TimeoutError')
        throw new SessionNotMade(`no WebDriver session after ${SESSION_START_MS / 1000} s`);
      throw error;
    }
    const body = (await res.json()) as { value: { sessionId?: string; message?: string } };
    if (!body.value.sessionId) {
      killGroup(driver);
      throw new Error(`no session: ${JSON.stringify(body.value)}`);
    }
    const s = new Session(driver, base, body.value.sessionId, profile, d);
    // While the window loads its first page the driver may answer a script with a bare "unknown
    // error" (seen on a loaded machine): the page is not there yet, so it is asked again.
    await waitFor('the page', async () => {
      try {
        return (await s.execute<string>('return document.readyState')) === 'complete' || undefined;
      } catch (error) {
        if (isBareUnknownError(error)) return undefined;
        throw error;
      }
    });
    return s;
  }

  async call<T>(method: string, path: string, body?: unknown): Promise<T> {
    let res: Response;
    try {
      res = await fetch(`${this.base}/session/${this.id}${path}`, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body)
      });
    } catch (error) {
      // Node's "fetch failed" says why only in its cause: the driver gone, or its answer cut off
      const cause = (error as { cause?: { code?: string; message?: string } }).cause;
      throw new Error(`${method} ${path}: ${String(error)} (${cause?.code ?? cause?.message ?? 'no cause'})`, {
        cause: error
      });
    }
    const json = (await res.json()) as { value: T & { error?: string; message?: string } };
    if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error} ${json.value?.message}`);
    return json.value;
  }

  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.call<T>('POST', '/execute/sync', { script, args });
  }

  /** Runs an async function body; `done` is the last argument, as WebDriver gives it. */
  executeAsync<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.call<T>('POST', '/execute/async', { script, args });
  }

  /** Calls a native command from the page; answers {ok, value} or {ok:false, error}. */
  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<{ ok: boolean; value?: unknown; error?: unknown }> {
    return this.executeAsync(
      `const [cmd, args, done] = arguments;
       window.webkit.messageHandlers.korvel
         .postMessage({ cmd, key: window.__korvelKey, args })
         .then(done, (e) => done({ ok: false, error: String(e) }));`,
      cmd,
      args
    );
  }

  /**
   * Evaluates a test's page bundle (a script that defines the global its tests call); with `guard`,
   * only while the page lacks that global. A bare "unknown error" is asked again: the bundle only
   * defines its global, so evaluating it once more is what a fresh page would get.
   */
  async addBundle(bundle: string, guard?: string): Promise<void> {
    const script = guard ? `if (!window[arguments[0]]) { ${bundle}; } return true;` : `${bundle}; return true;`;
    await waitFor('the page bundle', async () => {
      try {
        return await this.execute<boolean>(script, guard);
      } catch (error) {
        if (isBareUnknownError(error)) return undefined;
        throw error;
      }
    });
  }

  /**
   * Calls `window[object][name](...args)` in the page (a function of a test's page bundle) and
   * answers its value, or throws its error's message.
   */
  async callPage<T>(object: string, name: string, ...args: unknown[]): Promise<T> {
    const answer = await this.executeAsync<{ ok: boolean; value?: T; error?: string }>(
      `const done = arguments[arguments.length - 1];
       const [object, name, ...rest] = Array.from(arguments).slice(0, -1);
       const text = (e) => e?.message ?? (typeof e === 'string' ? e : JSON.stringify(e));
       Promise.resolve().then(() => window[object][name](...rest))
         .then((value) => done({ ok: true, value: value ?? null }), (e) => done({ ok: false, error: String(text(e)) }));`,
      object,
      name,
      ...args
    );
    if (!answer.ok) throw new Error(answer.error);
    return answer.value as T;
  }

  /**
   * Finds the first element matching the selector and acts on it. When the page replaced the
   * element between the two calls (a re-render as its state changed), the driver answers "stale
   * element reference" without acting, and the element is looked up again: what a user sees there
   * now is what they act on.
   */
  private async onElement(selector: string, action: (element: string) => Promise<unknown>): Promise<void> {
    for (let attempt = 1; ; attempt++) {
      const found = await this.call<Record<string, string>>('POST', '/element', {
        using: 'css selector',
        value: selector
      });
      try {
        await action(Object.values(found)[0]);
        return;
      } catch (error) {
        if (attempt >= 10 || !String(error).includes('stale element reference')) throw error;
      }
    }
  }

  /** Clicks the first element matching the selector, as a user would. */
  click(selector: string): Promise<void> {
    return this.onElement(selector, (element) => this.call('POST', `/element/${element}/click`, {}));
  }

  text(selector: string): Promise<string> {
    return this.execute<string>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
  }

  /** Waits until an element matching the selector has text, and answers it. */
  waitText(selector: string): Promise<string> {
    return waitFor(`text of ${selector}`, async () => (await this.text(selector)) ?? undefined);
  }

  /** Opens an address of the interface the way the page's own links do (client-side routing). */
  async goto(path: string): Promise<void> {
    await this.execute(
      `const a = document.createElement('a'); a.href = arguments[0]; document.body.appendChild(a); a.click(); a.remove();`,
      path
    );
    await waitFor(`the address ${path}`, async () =>
      (await this.execute<string>('return location.pathname + location.search')) === path ? true : undefined
    );
  }

  /** Types text into the first element matching the selector, as keystrokes. */
  type(selector: string, text: string): Promise<void> {
    return this.onElement(selector, (element) => this.call('POST', `/element/${element}/value`, { text }));
  }

  /**
   * Saves a PNG of the window under tests/e2e/artifacts/screenshots/<name>.png (kept by CI). The
   * picture is taken from the X display, not through WebDriver, whose snapshot can hang for minutes
   * on a loaded machine; it is a record for people to look at, so a failure to take it is only
   * logged.
   */
  async screenshot(name: string): Promise<string> {
    const folder = join(root, 'tests/e2e/artifacts/screenshots');
    mkdirSync(folder, { recursive: true });
    const file = join(folder, `${name}.png`);
    try {
      const rect = await this.rect();
      // the part of the window on the screen
      const x = Math.max(0, Math.round(rect.x));
      const y = Math.max(0, Math.round(rect.y));
      const width = Math.min(Math.round(rect.width), SCREEN.width - x);
      const height = Math.min(Math.round(rect.height), SCREEN.height - y);
      const grab = ['-f', 'x11grab', '-video_size', `${width}x${height}`, '-i', `${this.display}+${x},${y}`];
      execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...grab, '-frames:v', '1', file], {
        stdio: 'pipe',
        timeout: 60_000
      });
    } catch (e) {
      console.warn(`screenshot ${name} not taken: ${String(e)}`);
    }
    return file;
  }

  rect(): Promise<{ x: number; y: number; width: number; height: number }> {
    return this.call('GET', '/window/rect');
  }

  setRect(rect: Partial<{ x: number; y: number; width: number; height: number }>): Promise<unknown> {
    return this.call('POST', '/window/rect', rect);
  }

  /** Ends the session (which closes the window) and waits for the Korvel process to end. */
  async close(): Promise<void> {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' });
    } finally {
      await waitFor('Korvel to exit', () => (this.profile.windowPids().length === 0 ? true : undefined)).catch(() => {
        for (const pid of this.profile.windowPids()) process.kill(pid, 'SIGKILL');
      });
      killGroup(this.driver);
    }
  }
}
