// The network of the welcome search tests: the namespace that run-welcome-netns.sh creates, with
// loopback and, on demand, a default route. Without a route the window is offline; a route into
// a veth pair whose both ends lie in the namespace makes it online with nothing that answers; a
// route to a peer namespace (MiniDLNA) puts a server on its home network. Routes are changed
// only after checking that this process runs in that namespace.
import { execFileSync } from 'node:child_process';

const NAMESPACE = process.env.KORVEL_E2E_WELCOME_NETNS;
const HOME_SIDE = 'home0';

function ip(...args: string[]): string {
  return execFileSync('ip', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

/** True only inside the namespace the runner made (by name, as `ip netns identify` tells). */
export function inWelcomeNamespace(): boolean {
  if (!NAMESPACE) return false;
  try {
    return ip('netns', 'identify', String(process.pid)).trim() === NAMESPACE;
  } catch {
    return false;
  }
}

/** No default route (`undefined`), one into the silent veth pair (`'silent'`), or via a peer's address. */
export function setDefaultRoute(via: 'silent' | string | undefined): void {
  if (!inWelcomeNamespace()) throw new Error('the welcome network tests run only in their own namespace');
  try {
    ip('route', 'del', 'default');
  } catch {
    // there was none
  }
  if (via === undefined) return;
  if (via === 'silent') {
    if (!ip('-o', 'link', 'show').includes(`${HOME_SIDE}@`)) {
      ip('link', 'add', HOME_SIDE, 'type', 'veth', 'peer', 'name', 'peer0');
      ip('link', 'set', 'peer0', 'up');
      ip('addr', 'add', '192.168.79.1/24', 'dev', HOME_SIDE);
      ip('link', 'set', HOME_SIDE, 'up');
    }
    ip('route', 'add', 'default', 'via', '192.168.79.2', 'dev', HOME_SIDE);
    return;
  }
  ip('route', 'add', 'default', 'via', via);
}
