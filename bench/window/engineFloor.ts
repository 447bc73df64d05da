// The engine's floor: the bare web view of bare_webview (built beside Korvel) on the benchmark's
// display, idle on an empty page, measured as Korvel's window is.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { Profile, root, startDisplay, waitFor } from '../../tests/e2e/harness';
import { accountOf, type ProgramAccount } from './memoryAccount';

const bareWebview = join(root, 'build/tests/shell/bare_webview');

/** Starts the bare web view, leaves it idle for `idleMs` once its page is shown, accounts for it and ends it. */
export async function engineFloor(idleMs: number): Promise<ProgramAccount> {
  const profile = new Profile();
  const display = await startDisplay();
  const child = spawn(bareWebview, [join(profile.home, 'webview')], {
    env: profile.env(display),
    stdio: ['ignore', 'pipe', 'ignore']
  });
  let loaded = false;
  child.stdout.on('data', (d: Buffer) => (loaded ||= d.toString().includes('loaded')));
  try {
    await waitFor('the bare web view to show its page', async () => loaded || undefined);
    await new Promise((r) => setTimeout(r, idleMs));
    return accountOf([child.pid!, ...profile.windowPids()]);
  } finally {
    child.kill('SIGKILL');
    profile.remove();
  }
}
