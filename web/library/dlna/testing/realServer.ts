// Test support for the tests against the real MiniDLNA: the shell's HTTP plugin stood in for by
// Node's HTTP client, the other native calls by the ingestion tests' folder stand-in, so a
// folder library and a media-server library of the same music can be ingested side by side.

import type { NodeHttpPlugin } from './nodeHttpPlugin';

export const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;

export function nativeRouter(plugin: NodeHttpPlugin, fallback: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) {
  return (cmd: string, args: Record<string, any> = {}) => (cmd.startsWith('plugin:http|') ? plugin.handle(cmd, args) : fallback(cmd, args));
}
