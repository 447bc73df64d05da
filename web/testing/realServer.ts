// Test support for the tests against real media servers: one stand-in of the shell's HTTP plugin
// over Node's HTTP client per test file, the other native calls answered by the ingestion tests'
// folder stand-in, so a folder library and a media-server library of the same music can be
// ingested side by side. A test file routes `$shell/native` here with
//   vi.mock('$shell/native', ...) answering invoke by `route`, then calls `installByteRoute()`.

import { stubByteRoute } from './byteRoute';
import { fakeInvoke, fakeInvokeBytes } from './folderNative';
import { nodeHttpPlugin } from './nodeHttpPlugin';
import type { CommandArgs } from './commandArgs';

export const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;

export const http = nodeHttpPlugin();

const router =
  (fallback: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) =>
  (cmd: string, args: CommandArgs = {}) =>
    cmd.startsWith('plugin:http|') ? http.handle(cmd, args) : fallback(cmd, args);

/** Script-message calls. */
export const route = router(fakeInvoke);

/** Calls that travel over the byte route. */
export function installByteRoute(): void {
  stubByteRoute(router(fakeInvokeBytes));
}
