import { beforeEach, describe, expect, it, vi } from 'vitest';

// A shell that records the calls and keeps each sidecar's event channel, so a test can end it.
const calls: { cmd: string; args: Record<string, unknown> }[] = [];
const channels: { onmessage: (m: unknown) => void; close: () => void }[] = [];
let nextPid = 4000;
let failing: string | null = null;
vi.mock('$shell/native', () => ({
  Channel: class {
    onmessage: (m: unknown) => void;
    constructor(onmessage: (m: unknown) => void) {
      this.onmessage = onmessage;
      channels.push(this);
    }
    close() {}
  },
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    if (cmd === failing) throw 'Folder not allowed: /home/u/.ssh (a hidden folder of the home folder)';
    if (cmd === 'plugin:shell|start_media_server') return nextPid++;
    if (cmd === 'plugin:shell|stop_media_server') {
      // the shell answers once the server has ended, after its last event
      channels.at(-1)?.onmessage({ event: 'Terminated', payload: { code: null, signal: 15 } });
      return true;
    }
    return null;
  })
}));

import { addFolders, configureAndStartMinidlna, runningMinidlna, stopMinidlna } from './minidlna';

beforeEach(() => {
  calls.length = 0;
  failing = null;
  // end any server an earlier test left running
  for (const c of channels.splice(0)) c.onmessage({ event: 'Terminated', payload: { code: 1, signal: null } });
});

describe('addFolders', () => {
  it.each([
    [['/a'], null, ['/a']],
    [['/a'], '/b', ['/a', '/b']],
    [
      ['/a', '/b'],
      ['/c', '/a', '/d', '/c'],
      ['/a', '/b', '/c', '/d']
    ],
    [[], ['/x', '/x'], ['/x']]
  ])('%j + %j → %j', (before, chosen, after) => expect(addFolders(before, chosen)).toEqual(after));
});

describe('configureAndStartMinidlna', () => {
  it('hands the shell the folder list alone: no program, no arguments, no configuration text', async () => {
    const child = await configureAndStartMinidlna(['/music', '/more']);
    expect(child.pid).toBeGreaterThan(0);
    expect(calls.map((c) => c.cmd)).toEqual(['plugin:shell|start_media_server']);
    expect(Object.keys(calls[0].args).sort()).toEqual(['folders', 'onEvent']);
    expect(calls[0].args.folders).toEqual(['/music', '/more']);
  });

  it('a second start while the server runs starts no second server; after it ends a start works again', async () => {
    const first = await configureAndStartMinidlna(['/music']);
    await expect(configureAndStartMinidlna(['/music', '/more'])).rejects.toThrow(`already running (PID ${first.pid})`);
    expect(calls.filter((c) => c.cmd === 'plugin:shell|start_media_server')).toHaveLength(1);
    channels[0].onmessage({ event: 'Terminated', payload: { code: 0, signal: null } });
    await expect(configureAndStartMinidlna(['/music', '/more'])).resolves.toMatchObject({ pid: first.pid + 1 });
  });

  it("the shell's refusal of a folder is the start's failure, and no server is taken as running", async () => {
    failing = 'plugin:shell|start_media_server';
    await expect(configureAndStartMinidlna(['/home/u/.ssh'])).rejects.toMatch(/Folder not allowed/);
    expect(runningMinidlna()).toBeNull();
  });

  it('stop ends the server this run started, and a start works again after it', async () => {
    const first = await configureAndStartMinidlna(['/music']);
    expect(runningMinidlna()).toEqual(first);
    expect(await stopMinidlna()).toBe(true);
    expect(runningMinidlna()).toBeNull();
    await expect(configureAndStartMinidlna(['/music'])).resolves.toMatchObject({ pid: first.pid + 1 });
  });
});
