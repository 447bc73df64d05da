// The engine's floor: the bare web view of bare_webview (built beside Korvel) on the benchmark's
// display, idle on an empty page, measured as Korvel's window is; and its launch to first frame,
// taken as Korvel's is (the page's clock at the start of its first frame, from the process start).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Profile, root, startDisplay, waitFor } from '../../tests/e2e/harness';
import { accountOf, type ProgramAccount } from './memoryAccount';

const bareWebview = join(root, 'build/tests/shell/bare_webview');

/** When a process started, in ms since 1970 (10 ms resolution: the kernel counts clock ticks). */
export function processStartEpoch(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - startTicks / 100) * 1000;
}

export interface EngineFloor {
  account: ProgramAccount;
  /** Launch to the start of the first frame, in ms since the process started. */
  firstFrameMs: number;
}

/**
 * Starts the bare web view, waits for its first frame, leaves it idle for `idleMs` once its page
 * is shown, accounts for it (with `idleMs` 0 only the first frame is wanted) and ends it.
 */
export async function engineFloor(idleMs: number): Promise<EngineFloor> {
  const profile = new Profile();
  const display = await startDisplay();
  const child = spawn(bareWebview, [join(profile.home, 'webview')], {
    env: profile.env(display),
    stdio: ['ignore', 'pipe', 'ignore']
  });
  const started = processStartEpoch(child.pid!);
  let output = '';
  child.stdout.on('data', (d: Buffer) => (output += d.toString()));
  try {
    const frame = await waitFor('the bare web view to draw its page', async () => {
      const match = /first frame ([\d.]+)/.exec(output);
      return match ? Number(match[1]) : undefined;
    });
    if (idleMs > 0) await new Promise((r) => setTimeout(r, idleMs));
    const account = accountOf([child.pid!, ...profile.windowPids()]);
    return { account, firstFrameMs: Math.round(frame - started) };
  } finally {
    child.kill('SIGKILL');
    profile.remove();
  }
}
